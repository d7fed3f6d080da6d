#pragma once

#include <gtest/gtest.h>

#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "support/scriptedserver.h"
#include "support/tempdir.h"

namespace talvex::test {

// Opens the client's internal steps to the tests.
class TTestDataSync : public TDataSync {
public:
    using TDataSync::CheckResponse;
    using TDataSync::PostRequest;
    using TDataSync::SendRequest;
    using TDataSync::SetLastErr;
    using TDataSync::TDataSync;
};

// A temporary application directory, a scripted service and a clean cookie store.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSWSystem::SetAppPath(appDir.Path());
        ClearHttpCookies();
    }
    void TearDown() override { TSWSystem::SetAppPath(""); }

    std::unique_ptr<TTestDataSync> Client() {
        return std::make_unique<TTestDataSync>(nullptr, server.BaseUrl(), server.BaseUrl() + "/dic");
    }
    // The path and query of the last request, with the server's address cut off.
    std::string LastTarget() const { return server.Last().target; }

    TTempDir appDir;
    TScriptedServer server;
};

} // namespace talvex::test
