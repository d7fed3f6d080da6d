#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "workbook/sheetscanner.h"
#include "workbook/workbook.h"

namespace talvex {

// What a worksheet's cells need from the rest of the workbook to become text: the shared
// strings, the number format of each style and the date system. Owned by the workbook reader.
struct TXlsxCells {
    std::vector<std::string> sharedStrings;
    std::vector<TCellFormat> styleFormats; // by the cell's style index
    double dateOffset = 0;                 // 1462 in the 1904 date system

    // The text of one cell, by its type letter (s, i, t, b, e, d, n) and its style: a view of
    // value (which may be changed), of a shared string or of scratch.
    std::string_view CellText(char type, std::string& value, size_t style, std::string& scratch) const;
};

// Streams one worksheet through the sheet scanner into rows of text, within the limits:
// this is the hot path of a large sheet.
class TXlsxSheetParser : private TSheetScanner::THandler {
public:
    TXlsxSheetParser(const TXlsxCells& cells, const TWorkbookLimits& limits)
        : FCells(cells), FLimits(limits), FScanner(*this) {}
    TXlsxSheetParser(const TXlsxSheetParser&) = delete;
    TXlsxSheetParser& operator=(const TXlsxSheetParser&) = delete;

    // False when the part cannot be read or is damaged, with the reason; a sheet over a
    // limit returns true with tooLarge set and the limit met in reason.
    bool Parse(zip_t* zip, const std::string& entry, TWorkbookError& error);

    TCellRows rows;         // rows[0] is sheet row 1
    size_t firstColumn = 0; // the first column holding anything, once parsed
    bool tooLarge = false;
    TWorkbookError reason;

private:
    void Start(const char* name, const char** atts) override;
    void End(const char* name) override;
    void Text(const char* text, size_t length) override;
    void EndCell();
    void Refuse(TWorkbookError why);
    // The used range the sheet states, against the budget, before any cell is read.
    void CheckDimension(const char* ref);

    const TXlsxCells& FCells;
    const TWorkbookLimits& FLimits;
    TSheetScanner FScanner;
    TCellRowsBuilder FBuilder{rows};
    size_t FNextColumn = 0, FRow = 0, FColumn = 0;
    size_t FPartBytes = 0; // the part's size inflated: no more cells than it can hold
    bool FInRow = false, FInCell = false, FInValue = false, FInInline = false;
    int FPhonetic = 0;
    char FType = 'n'; // s, i (inlineStr), t (str), b, e, d, n
    size_t FStyle = 0;
    std::string FValue, FScratch;
};

} // namespace talvex
