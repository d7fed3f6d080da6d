/*
 * Runs SQL on one SQLite connection held by TDb: Exec, Query and Scalar each take the lock, build
 * a TStatement, bind parameters and step. TStatement borrows a prepared statement from TDb's
 * cache, keyed by exact SQL text, or prepares its own, and its destructor returns or finalizes it.
 * Open must succeed first; it switches the connection to WAL with foreign keys enforced.
 */
#include "db.h"

#include <sqlite3.h>

namespace talvex::service {

// Most requests run the same few statements: each is prepared once and reused.
constexpr size_t kMostCached = 256;

// A statement for one call: a cached one, reset and unbound when the call is done,
// or one of its own, finalized then.
class TStatement {
public:
    explicit TStatement(TDb& db) : FDb(db) {}
    // A cached statement is reset and unbound before it is marked free, so the next call with the
    // same SQL starts at its first row with no stale values.
    ~TStatement() {
        if (!stmt)
            return;
        if (FCached) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            FCached->inUse = false;
        } else {
            sqlite3_finalize(stmt);
        }
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Prepare(const std::string& sql, const std::vector<TParam>& params, std::string& error);

    sqlite3_stmt* stmt = nullptr;

private:
    TDb& FDb;
    // The cache entry this call borrowed, or null for a statement of its own.
    TDb::TCached* FCached = nullptr;
};

bool TStatement::Prepare(const std::string& sql, const std::vector<TParam>& params, std::string& error) {
    sqlite3* db = FDb.FDb;
    const auto it = FDb.FCache.find(sql);
    // A cached statement still marked in use, as when a call on the same SQL is already running,
    // is not shared; that call prepares its own.
    if (it != FDb.FCache.end() && !it->second.inUse) {
        FCached = &it->second;
        FCached->inUse = true;
        stmt = FCached->stmt;
    } else {
        // Only new SQL is kept, and only while fewer than 256 are cached: the 257th distinct text,
        // or a second concurrent use, is prepared without the persistent flag and finalized after
        // the call.
        const bool keep = it == FDb.FCache.end() && FDb.FCache.size() < kMostCached;
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                               keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return false;
        }
        if (keep) {
            FCached = &FDb.FCache[sql];
            FCached->stmt = stmt;
            FCached->inUse = true;
        }
    }
    // SQLite numbers parameters from 1, in the order params lists them.
    int index = 1;
    for (const TParam& p : params) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(p))
            rc = sqlite3_bind_null(stmt, index);
        else if (const auto* i = std::get_if<int64_t>(&p))
            rc = sqlite3_bind_int64(stmt, index, *i);
        else if (const auto* d = std::get_if<double>(&p))
            rc = sqlite3_bind_double(stmt, index, *d);
        else {
            const std::string& t = std::get<std::string>(p);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go before the
            // statement steps.
            rc = sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return false;
        }
        ++index;
    }
    return true;
}

namespace {

nlohmann::json ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_NULL:
        return nullptr;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        // Text and blobs both arrive here; the string is built from the byte count, so embedded
        // zero bytes are kept.
        return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    }
    }
}

} // namespace

// Only cached statements remain to finalize; any others were finalized by their TStatement.
TDb::~TDb() {
    for (auto& [sql, cached] : FCache)
        sqlite3_finalize(cached.stmt);
    if (FDb)
        sqlite3_close(FDb);
}

bool TDb::Open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &FDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = FDb ? sqlite3_errmsg(FDb) : "cannot open the database";
        return false;
    }
    // Waits up to 5 seconds for another connection's lock before failing as busy.
    sqlite3_busy_timeout(FDb, 5000);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA foreign_keys=ON") ||
        !Exec("PRAGMA synchronous=NORMAL")) {
        error = FError;
        return false;
    }
    return true;
}

bool TDb::Exec(const std::string& sql, const std::vector<TParam>& params) {
    // The lock is declared before the statement, so the statement is reset or finalized while the
    // lock is still held.
    auto lock = Lock();
    TStatement s(*this);
    if (!s.Prepare(sql, params, FError))
        return false;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        FError = sqlite3_errmsg(FDb);
        return false;
    }
    return true;
}

nlohmann::json TDb::Query(const std::string& sql, const std::vector<TParam>& params) {
    auto lock = Lock();
    nlohmann::json rows = nlohmann::json::array();
    TStatement s(*this);
    if (!s.Prepare(sql, params, FError))
        return rows;
    const int columns = sqlite3_column_count(s.stmt);
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
        nlohmann::json row = nlohmann::json::object();
        // An unset column is left out of the reply rather than sent as null.
        for (int c = 0; c < columns; ++c)
            if (sqlite3_column_type(s.stmt, c) != SQLITE_NULL)
                row[sqlite3_column_name(s.stmt, c)] = ColumnValue(s.stmt, c);
        rows.push_back(std::move(row));
    }
    return rows;
}

nlohmann::json TDb::Scalar(const std::string& sql, const std::vector<TParam>& params) {
    auto lock = Lock();
    TStatement s(*this);
    if (!s.Prepare(sql, params, FError))
        return nullptr;
    // Null comes back alike for a failed prepare, for no row and for a NULL first column; only the
    // first row is read.
    if (sqlite3_step(s.stmt) != SQLITE_ROW)
        return nullptr;
    return ColumnValue(s.stmt, 0);
}

int64_t TDb::LastInsertId() const {
    return sqlite3_last_insert_rowid(FDb);
}

int TDb::Changes() const {
    return sqlite3_changes(FDb);
}

} // namespace talvex::service
