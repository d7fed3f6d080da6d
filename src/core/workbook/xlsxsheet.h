#pragma once

#include <cstddef>
#include <string>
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

    // The text of one cell, by its type letter (s, i, t, b, e, d, n) and its style; value may be taken.
    std::string CellText(char type, std::string& value, size_t style) const;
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

    std::vector<std::vector<std::string>> rows; // rows[0] is sheet row 1
    bool tooLarge = false;
    TWorkbookError reason;

private:
    void Start(const char* name, const char** atts) override;
    void End(const char* name) override;
    void Text(const char* text, size_t length) override;
    void EndCell();
    void Refuse(TWorkbookError why);

    const TXlsxCells& FCells;
    const TWorkbookLimits& FLimits;
    TSheetScanner FScanner;
    size_t FCellCount = 0, FNextColumn = 0, FRow = 0, FColumn = 0, FWidth = 0, FMaxRow = 0;
    size_t FTextBytes = 0; // text beyond what a string holds in place
    bool FInRow = false, FInCell = false, FInValue = false, FInInline = false;
    int FPhonetic = 0;
    char FType = 'n'; // s, i (inlineStr), t (str), b, e, d, n
    size_t FStyle = 0;
    std::string FValue;
};

} // namespace talvex
