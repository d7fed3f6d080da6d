#pragma once

// What the service tests share: a fresh talvex-service per test, clients of it, and its store.
#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/httpclient.h"
#include "support/serviceprocess.h"
#include "support/storereader.h"
#include "support/tempdir.h"
#include "support/demosignin.h"

namespace talvex::test {

// Reads the service's store directly, to see what an upload left there.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSWSystem::SetAppPath(appDir.Path());
        ClearHttpCookies();
        Start();
    }
    void TearDown() override { TSWSystem::SetAppPath(""); }

    void Start(const std::vector<std::string>& args = {}) {
        service.reset();
        service = std::make_unique<TServiceProcess>(dataDir.Path() + "data", args);
        ASSERT_TRUE(service->Running()) << service->Output();
    }
    std::unique_ptr<TDataSync> Client() {
        return std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
    }
    void SignIn() { ASSERT_TRUE(SignInAsDemo(*Client())); }
    TStoreReader Store() { return TStoreReader(dataDir.Path() + "data/talvex-service.db"); }

    TTempDir appDir, dataDir;
    std::unique_ptr<TServiceProcess> service;
};

inline std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace talvex::test
