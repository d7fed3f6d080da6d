// Excel 97-2003 workbooks through FreeXL.
#include "workbook.h"

#include <freexl.h>

namespace talvex {

namespace {

// Holds a FreeXL handle from OpenXls until destruction. Load gathers the sheet names once, and
// ReadSheet selects one sheet and copies every cell into text.
class TXlsWorkbook : public TWorkbook {
public:
    TXlsWorkbook(const void* handle, const TWorkbookLimits& limits) : FHandle(handle), FLimits(limits) {}
    ~TXlsWorkbook() override { freexl_close(FHandle); }

    bool Load(std::string& error) {
        unsigned int sheets = 0;
        if (freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
            error = "the workbook is damaged";
            return false;
        }
        // A sheet whose name cannot be read is called "Sheet" plus its 1-based index.
        for (unsigned short i = 0; i < sheets; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(FHandle, i, &name) == FREEXL_OK && name)
                FSheetNames.push_back(name);
            else
                FSheetNames.push_back("Sheet" + std::to_string(i + 1));
        }
        return true;
    }

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }

    bool ReadSheet(size_t index, TSheetText& sheet, std::string& error) override {
        // Resets the sheet first, so a failure leaves an empty sheet behind.
        sheet = TSheetText{};
        if (index >= FSheetNames.size() ||
            freexl_select_active_worksheet(FHandle, static_cast<unsigned short>(index)) != FREEXL_OK) {
            error = "no such sheet";
            return false;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(FHandle, &rows, &columns) != FREEXL_OK) {
            error = "the sheet is damaged";
            return false;
        }
        // The limits are checked before the grid is allocated. The product is taken in size_t, so
        // the row count times the column count cannot wrap in unsigned int.
        if (columns > FLimits.maxColumns || static_cast<size_t>(rows) * columns > FLimits.maxCells) {
            error = "the sheet is larger than allowed";
            return false;
        }
        std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns));
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                // A cell that cannot be read stays empty rather than failing the sheet.
                if (freexl_get_cell_value(FHandle, r, c, &cell) != FREEXL_OK)
                    continue;
                cells[r][c] = CellText(cell);
            }
        // The header is the first row with any text, and the rows above it are dropped. An
        // all-blank sheet succeeds with no header and no rows.
        size_t headerRow = 0;
        auto blank = [](const std::vector<std::string>& row) {
            for (const std::string& cell : row)
                if (!cell.empty())
                    return false;
            return true;
        };
        while (headerRow < cells.size() && blank(cells[headerRow]))
            ++headerRow;
        if (headerRow == cells.size())
            return true;
        // Finds the leftmost column holding text in the header or any row below it, and drops the
        // columns left of it from every row. Each later row is scanned only left of the best
        // column found so far.
        size_t firstColumn = columns;
        for (size_t r = headerRow; r < cells.size(); ++r)
            for (size_t c = 0; c < firstColumn; ++c)
                if (!cells[r][c].empty()) {
                    firstColumn = c;
                    break;
                }
        // Moves the cells out, so the grid's strings are left moved-from and must not be read
        // again.
        auto take = [&](std::vector<std::string>& row) {
            return std::vector<std::string>(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(firstColumn)),
                                            std::make_move_iterator(row.end()));
        };
        sheet.header = take(cells[headerRow]);
        for (size_t r = headerRow + 1; r < cells.size(); ++r)
            sheet.rows.push_back(take(cells[r]));
        TrimSheet(sheet);
        return true;
    }

private:
    // Integers go through to_string and doubles through the General format. Text and the date and
    // time kinds use the text FreeXL supplies, and any other cell type becomes empty.
    static std::string CellText(const FreeXL_CellValue& cell) {
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return std::to_string(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberCellText(cell.value.double_value, TCellFormat::General);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return cell.value.text_value ? cell.value.text_value : "";
        default:
            return {};
        }
    }

    const void* FHandle;
    TWorkbookLimits FLimits;
    std::vector<std::string> FSheetNames;
};

} // namespace

std::unique_ptr<TWorkbook> TWorkbook::OpenXls(const std::string& path, std::string& error,
                                              const TWorkbookLimits& limits) {
    const void* handle = nullptr;
    // FreeXL may set a handle even when opening fails, so it is closed before returning.
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK || !handle) {
        if (handle)
            freexl_close(handle);
        error = "not an Excel 97-2003 workbook";
        return nullptr;
    }
    unsigned int password = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        error = "the workbook is protected by a password";
        return nullptr;
    }
    // From here the workbook owns the handle, so a Load failure closes it through the destructor.
    auto workbook = std::make_unique<TXlsWorkbook>(handle, limits);
    if (!workbook->Load(error))
        return nullptr;
    return workbook;
}

} // namespace talvex
