#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/recordset.h"
#include "common/result.h"
#include "workbook/cellrows.h"

namespace talvex {

// A sheet as text: every cell as a clerk sees it in Excel.
struct TSheetText {
    std::vector<std::string> header; // column names
    TCellRows rows;                  // data rows; a cell past a row's end or the header's is empty
};

// Limits that keep a hostile workbook from exhausting memory. A sheet within Excel's own
// limits is refused only by the memory budget.
struct TWorkbookLimits {
    size_t maxEntryBytes = size_t{1} << 31;          // uncompressed bytes read from one part of a workbook
    size_t maxSharedStringBytes = size_t{256} << 20; // memory of the shared-string table
    size_t maxColumns = 16'384;                      // as many as Excel has
    size_t maxRows = 1'048'576;                      // as many as Excel has
    size_t maxCellChars = 32'767;                    // as many as an Excel cell holds
    // What a sheet may take once read, its cells and the record set made of them; checked
    // from the cell count before the cells are read where the file tells it, and while they are.
    size_t memoryBudget = size_t{2} << 30;
};

// What a sheet of that many rows and cells is expected to need, read and made a record
// set, before its text is known: a guess from the bytes a cell of a typical sheet takes.
size_t EstimatedSheetBytes(size_t rows, size_t cells);
// What a sheet read so far will need once it is a record set as well.
size_t ProjectedSheetBytes(const TCellRows& rows);

// Why a workbook did not open or a sheet was not read.
enum class TWorkbookStatus : uint8_t {
    Ok,
    Unreadable,     // the file cannot be read at all
    NotWorkbook,    // not a workbook or text: another kind of file, or another kind of Office file
    Damaged,        // a workbook, but broken (offset: where its XML broke, when it is XML)
    Encrypted,      // protected by a password to open
    TooOld,         // Excel 5.0/95 or older
    TooLarge,       // the file, a part of it or its shared strings are larger than allowed
    CellTooLong,    // a cell holds more than Excel's 32,767 characters
    TooManyRows,    // beyond the rows allowed
    TooManyColumns, // beyond the columns allowed
    OverBudget,     // the sheet would need more memory than the reading budget
    OutOfMemory,    // memory ran out
    NoSuchSheet,
    NoColumns,       // a record set cannot be made of a sheet without columns
    RecordSetFailed, // the record set refused the sheet's columns or rows
};
using TWorkbookError = TResult<TWorkbookStatus>;
// An error of that status and text; offset as the reader knows it.
inline TWorkbookError WorkbookError(TWorkbookStatus status, std::string text, uint64_t offset = 0) {
    return {status, offset, std::move(text)};
}

// A workbook opened read-only: its sheet names and each sheet's cells as text.
// The file is never written.
class TWorkbook {
public:
    virtual ~TWorkbook() = default;
    virtual const std::vector<std::string>& SheetNames() const = 0;
    virtual bool ReadSheet(size_t index, TSheetText& sheet, TWorkbookError& error) = 0;

    // By content, not by extension.
    enum class TFormat { Unknown, Xlsx, Xls };
    static TFormat Sniff(const std::string& path);
    // Opens a workbook by its content: an .xlsx package or an .xls compound file, and, for
    // content of neither kind, CSV when the name ends in .csv, .txt or .tsv. A file that
    // fails its own reader is tried with the other one. Null with the reason of the reader
    // that fits the content; "not an Excel workbook: ..." for another kind of Office file.
    static std::unique_ptr<TWorkbook> Open(const std::string& path, TWorkbookError& error,
                                           const TWorkbookLimits& limits = {});
};

// Shared by both readers: the text of a number cell under its format. A code of zeros
// alone ("00000") pads whole numbers to its width, as Excel shows them: ZeroPadded + width.
enum class TCellFormat : uint8_t { General, Date, DateTime, Time, ZeroPadded = 16 };
constexpr int kMaxZeroPad = 15;
inline bool IsZeroPadded(TCellFormat format) {
    return format > TCellFormat::ZeroPadded;
}
// Whether a number under the format is a date serial (offset by the workbook's date system).
inline bool ShowsDate(TCellFormat format) {
    return format != TCellFormat::General && !IsZeroPadded(format);
}
constexpr double kFirstSerialPastExcel = 2958466; // 10000-01-01, the first day Excel cannot show
std::string NumberCellText(double value, TCellFormat format);

// Why a sheet is refused for its size: the limit it met, with its figure.
// "the sheet has more than 16384 columns"; status is TooManyRows or TooManyColumns.
TWorkbookError SheetBeyond(size_t limit, TWorkbookStatus status);
// "the sheet needs about 3.1 GB of memory, over the budget of 2 GB": over the reading
// budget, not out of memory. offset carries the bytes needed, for the caller's own words.
TWorkbookError SheetOverBudget(size_t needed, size_t budget);
// "3.1 GB", "2 GB", "512 MB": a size as a clerk reads it.
std::string MemoryFigure(size_t bytes);
TWorkbookError OutOfMemory();
// What a number format shows: by its built-in id, or by its code when the workbook defines it.
TCellFormat BuiltInNumberFormat(int id);
TCellFormat CustomNumberFormat(const std::string& code);
// Header rules: an empty title becomes "F" + its column number, a repeated one gets a number appended.
void MakeUniqueHeader(std::vector<std::string>& header);
// Drops the trailing rows and columns that are entirely empty.
void TrimSheet(TSheetText& sheet);
// Makes a sheet of cells read at their places in the sheet: the header is the first row
// holding anything, the columns start at the first used one (firstColumn).
void ShapeSheet(TCellRows&& cells, size_t firstColumn, TSheetText& sheet);
// Fills a record set of text columns named by the header with the rows.
bool SheetToRecordSet(TSheetText&& sheet, TRecordSet& data, TWorkbookError& error);

} // namespace talvex
