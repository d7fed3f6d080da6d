#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace talvex::service {

using TParam = std::variant<std::nullptr_t, int64_t, double, std::string>;

// One SQLite connection. Every statement binds its values; callers hold Lock()
// around a request's statements so that a request sees and leaves a consistent store.
class TDb {
public:
    TDb() = default;
    ~TDb();
    TDb(const TDb&) = delete;
    TDb& operator=(const TDb&) = delete;

    bool Open(const std::string& path, std::string& error);
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(FMutex); }

    // Runs one statement; false (and Error()) when it fails.
    bool Exec(const std::string& sql, const std::vector<TParam>& params = {});
    // Rows as JSON objects named by the result columns; integers and reals as numbers.
    nlohmann::json Query(const std::string& sql, const std::vector<TParam>& params = {});
    // The first column of the first row, or null.
    nlohmann::json Scalar(const std::string& sql, const std::vector<TParam>& params = {});
    int64_t LastInsertId() const;
    int Changes() const;
    const std::string& Error() const { return FError; }

    // A statement prepared once and kept for the next request with the same SQL.
    struct TCached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false; // a nested call with the same SQL prepares one of its own
    };

private:
    friend class TStatement;

    sqlite3* FDb = nullptr;
    std::recursive_mutex FMutex;
    std::string FError;
    std::unordered_map<std::string, TCached> FCache; // guarded by FMutex
};

} // namespace talvex::service
