#include "support/sheettext.h"

#include "workbook/workbook.h"
#include "workbook/xlsxreader.h"

namespace talvex::test {

std::vector<std::vector<std::string>> ReadBackFirstSheet(const std::string& path) {
    TWorkbookError error;
    const auto book = OpenXlsx(path, error);
    TSheetText sheet;
    if (!book || !book->ReadSheet(0, sheet, error))
        return {};
    std::vector<std::vector<std::string>> out{sheet.header};
    out.insert(out.end(), sheet.rows.begin(), sheet.rows.end());
    return out;
}

} // namespace talvex::test
