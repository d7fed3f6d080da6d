/*
 * Wraps a read-only SQLite connection and turns query results into strings: Rows does the
 * querying, and One and Joined reshape its result.
 */
#include "support/storereader.h"

namespace talvex::test {

TStoreReader::TStoreReader(const std::string& path) {
    // If opening fails, queries on this connection fail at prepare and give no rows; the busy
    // timeout is set only on success.
    if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_busy_timeout(FDb, 2000);
}

std::vector<std::vector<std::string>> TStoreReader::Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // sqlite3_finalize accepts a null statement, so this call also covers the case where
        // prepare made none.
        sqlite3_finalize(stmt);
        return rows;
    }
    // Stepping stops at the first result that is not a row, so an error midway leaves the rows
    // read before it.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // NULL becomes "<null>", so a stored text "<null>" reads the same as NULL here and in
            // Joined.
            row.push_back(t ? t : "<null>");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::string TStoreReader::One(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

std::string TStoreReader::Joined(const std::string& sql) {
    std::string out;
    for (const auto& row : Rows(sql)) {
        if (!out.empty())
            out += "|";
        for (size_t c = 0; c < row.size(); ++c)
            out += (c ? "," : "") + (row[c] == "<null>" ? std::string() : row[c]);
    }
    return out;
}

} // namespace talvex::test
