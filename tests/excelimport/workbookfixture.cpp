/*
 * Builds an .xlsx test workbook with libxlsxwriter. Each named sheet is added in the order given,
 * and each cell is written according to the kind its variant holds: text, number, date-formatted
 * number, boolean, or a formula with its cached result. Empty cells (the monostate) match no
 * branch and stay blank. Nothing reaches the disk until the workbook is closed, so the close
 * result alone decides success.
 */
#include "excelimport/workbookfixture.h"

#include <xlsxwriter.h>
#include <zip.h>

namespace talvex::test {

bool WriteXlsx(const std::string& path, const std::vector<std::pair<std::string, TSheetRows>>& sheets) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (!workbook)
        return false;
    for (const auto& [name, rows] : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                // Indices are zero-based, so rows[0] fills the sheet's first row, the header, and
                // each inner vector runs left to right from column A.
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                const TCell& cell = rows[r][c];
                if (const auto* text = std::get_if<std::string>(&cell)) {
                    worksheet_write_string(sheet, row, col, text->c_str(), nullptr);
                } else if (const auto* number = std::get_if<double>(&cell)) {
                    worksheet_write_number(sheet, row, col, *number, nullptr);
                } else if (const auto* date = std::get_if<TDateCell>(&cell)) {
                    // A new format is added for every date cell; cells that share a pattern do not
                    // share a format.
                    lxw_format* format = workbook_add_format(workbook);
                    format_set_num_format(format, date->format);
                    worksheet_write_number(sheet, row, col, date->serial, format);
                } else if (const auto* flag = std::get_if<TBoolCell>(&cell)) {
                    worksheet_write_boolean(sheet, row, col, flag->value, nullptr);
                } else if (const auto* formula = std::get_if<TFormulaCell>(&cell)) {
                    // The cached number is stored beside the formula, so a reader that does not
                    // recalculate sees it as the cell's value.
                    worksheet_write_formula_num(sheet, row, col, formula->formula, nullptr, formula->cached);
                }
            }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

} // namespace talvex::test
