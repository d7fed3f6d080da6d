#pragma once

#include "support/zipfile.h"

#include <string>
#include <variant>
#include <vector>

namespace talvex::test {

// A cell of a test workbook: text, a number, or a number shown with a date format.
struct TDateCell {
    double serial;
    const char* format; // e.g. "yyyy-mm-dd"
};
struct TBoolCell {
    bool value;
};
struct TFormulaCell {
    const char* formula;
    double cached;
};
using TCell = std::variant<std::monostate, std::string, double, TDateCell, TBoolCell, TFormulaCell>;
using TSheetRows = std::vector<std::vector<TCell>>;

// Writes an .xlsx with libxlsxwriter: one sheet per (name, rows), the first row being the header.
bool WriteXlsx(const std::string& path, const std::vector<std::pair<std::string, TSheetRows>>& sheets);

} // namespace talvex::test
