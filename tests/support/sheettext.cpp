/*
 * Turns sheets read by the workbook reader into plain string grids for assertions, with each data
 * row made as wide as the header by the row's Strings call.
 */
#include "support/sheettext.h"

#include "workbook/workbook.h"
#include "workbook/xlsxreader.h"

namespace talvex::test {

std::vector<std::vector<std::string>> Grid(const TSheetText& sheet) {
    std::vector<std::vector<std::string>> out;
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        out.push_back(Row(sheet, r));
    return out;
}

std::vector<std::string> Row(const TSheetText& sheet, size_t row) {
    // The row index must be below sheet.rows.size(); it is not checked here.
    return sheet.rows[row].Strings(sheet.header.size());
}

std::vector<std::vector<std::string>> ReadBackFirstSheet(const std::string& path) {
    TWorkbookError error;
    const auto book = OpenXlsx(path, error);
    TSheetText sheet;
    // A file that cannot be opened, or whose first sheet cannot be read, gives an empty grid with
    // no header row.
    if (!book || !book->ReadSheet(0, sheet, error))
        return {};
    std::vector<std::vector<std::string>> out{sheet.header};
    for (const auto& row : Grid(sheet))
        out.push_back(row);
    return out;
}

} // namespace talvex::test
