#pragma once

#include <string>
#include <vector>

namespace talvex {

class TRecordSet;

// The title of the column that tells why a row did not go in.
extern const char* const kFailureColumn; // "失败原因"

struct TFailedRow {
    int row = 0; // its place in the rows in view, from 0
    std::string reason;
};

// Writes the given rows to an .xlsx: every column of the set as text under its title, then
// kFailureColumn with the row's reason (a column of that title already in the set takes the
// new reasons instead). The import opens the file again as it was.
bool WriteFailedRows(const TRecordSet& rows, const std::vector<TFailedRow>& failed, const std::string& path,
                     std::string& error);
// Every row in view, reasons[i] for row i: what an upload run leaves.
std::vector<TFailedRow> RowsLeft(const std::vector<std::string>& reasons);

} // namespace talvex
