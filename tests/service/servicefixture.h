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
#include "support/tempdir.h"

namespace talvex::test {

// Reads the service's store directly, to see what an upload left there.
class TStoreReader {
public:
    explicit TStoreReader(const std::string& path) { sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr); }
    ~TStoreReader() { sqlite3_close(FDb); }
    // One owner of the connection: moved, never copied.
    TStoreReader(TStoreReader&& other) noexcept : FDb(std::exchange(other.FDb, nullptr)) {}
    TStoreReader(const TStoreReader&) = delete;
    TStoreReader& operator=(const TStoreReader&) = delete;
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.push_back(t ? t : "<null>");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    std::string One(const std::string& sql) {
        auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? "" : rows[0][0];
    }

private:
    sqlite3* FDb = nullptr;
};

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
    std::unique_ptr<TDataSync> Client() { return std::make_unique<TDataSync>(nullptr, service->Url(), service->Url()); }
    void SignIn() {
        TWebUser user;
        auto client = Client();
        ASSERT_TRUE(client->UserLogin("demo", MD5Hex("talvex123"), 0, user)) << client->GetLastError();
    }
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
