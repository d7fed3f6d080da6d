#pragma once

#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace talvex::test {

// A SQLite file read the way the tests check what was stored: the stand-in service's store,
// the import ledger. Read-only; waits for a writer for up to two seconds.
class TStoreReader {
public:
    explicit TStoreReader(const std::string& path);
    ~TStoreReader() { sqlite3_close(FDb); }
    // One owner of the connection: moved, never copied.
    TStoreReader(TStoreReader&& other) noexcept : FDb(std::exchange(other.FDb, nullptr)) {}
    TStoreReader(const TStoreReader&) = delete;
    TStoreReader& operator=(const TStoreReader&) = delete;

    // Every row, NULL as "<null>"; none when the query fails.
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    // The first column of the first row, or "".
    std::string One(const std::string& sql);
    // The rows as one text: columns joined by ",", rows by "|", NULL as "".
    std::string Joined(const std::string& sql);

private:
    sqlite3* FDb = nullptr;
};

} // namespace talvex::test
