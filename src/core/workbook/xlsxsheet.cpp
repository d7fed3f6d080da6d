// A worksheet of an .xlsx package, streamed cell by cell into rows of text.
#include "xlsxsheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/textcodec.h"
#include "workbook/xlsxpart.h"

namespace talvex {

std::string TXlsxCells::CellText(char type, std::string& value, size_t style) const {
    const TCellFormat format = style < styleFormats.size() ? styleFormats[style] : TCellFormat::General;
    switch (type) {
    case 's': {
        size_t index = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        return ec == std::errc() && ptr != value.data() && index < sharedStrings.size() ? sharedStrings[index]
                                                                                        : std::string();
    }
    case 'i':
        XlsxDecodeEscapes(value);
        return std::move(value);
    case 't':
    case 'e':
        return std::move(value);
    case 'b':
        return value == "1" ? "TRUE" : value == "0" ? "FALSE" : std::move(value);
    case 'd': // an ISO date written as text
        return value.size() > 10 && value.substr(10) != "T00:00:00"
                   ? value.substr(0, 10) + " " + value.substr(11, 8)
                   : value.substr(0, 10);
    default:
        break;
    }
    if (value.empty())
        return {};
    double number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || ptr != value.data() + value.size())
        return std::move(value);
    if (ShowsDate(format))
        number += dateOffset;
    return NumberCellText(number, format);
}

namespace {

// The name without its prefix: called for every element of the sheet, so no library call.
const char* Local(const char* name) {
    const char* local = name;
    for (const char* p = name; *p; ++p)
        if (*p == ':')
            local = p + 1;
    return local;
}

template <size_t N> bool Is(const char* local, const char (&literal)[N]) {
    for (size_t i = 0; i < N; ++i) // up to the first difference: never past the name's NUL
        if (local[i] != literal[i])
            return false;
    return true;
}

// "BC12" → column 54 (0-based), row 12.
bool ParseRef(const char* ref, size_t& column, size_t& row) {
    if (!ref)
        return false;
    size_t c = 0, i = 0;
    while ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')) {
        c = c * 26 + static_cast<size_t>((ref[i] | 0x20) - 'a' + 1);
        if (c > 1000000)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    size_t r = 0;
    while (ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + static_cast<size_t>(ref[i] - '0');
        if (r > 100000000)
            return false;
        ++i;
    }
    column = c - 1;
    row = r;
    return true;
}

} // namespace

bool TXlsxSheetParser::Parse(zip_t* zip, const std::string& entry, TWorkbookError& error) {
    // Inflating runs on a second thread, a few chunks ahead of the parser.
    return ForEachPartChunk(
        zip, entry, FLimits.maxEntryBytes, true, error,
        [&](const char* data, size_t size, bool last) {
            if (FScanner.Parse(data, size, last))
                return true;
            if (tooLarge)
                return true; // reported by the caller as a sheet larger than allowed
            error = XlsxScanError(FScanner, entry);
            return false;
        },
        [this] { return tooLarge; });
}

void TXlsxSheetParser::Start(const char* qualified, const char** atts) {
    const char* name = Local(qualified);
    if (FInCell) {
        if (Is(name, "v")) {
            FInValue = true;
        } else if (Is(name, "is")) {
            FInInline = true;
        } else if (FInInline && Is(name, "rPh")) {
            ++FPhonetic;
        } else if (FInInline && FPhonetic == 0 && Is(name, "t")) {
            FInValue = true;
        }
    } else if (Is(name, "c") && FInRow) {
        size_t column = FNextColumn, row = FRow;
        FType = 'n';
        FStyle = 0;
        for (int i = 0; atts[i]; i += 2) {
            const char* a = atts[i];
            if (a[0] == 'r' && a[1] == 0) {
                if (!ParseRef(atts[i + 1], column, row))
                    column = FNextColumn;
            } else if (a[0] == 't' && a[1] == 0) {
                const char* t = atts[i + 1];
                FType = std::strcmp(t, "inlineStr") == 0 ? 'i' : std::strcmp(t, "str") == 0 ? 't' : t[0];
            } else if (a[0] == 's' && a[1] == 0) {
                FStyle = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
            }
        }
        FColumn = column;
        FNextColumn = column + 1;
        FValue.clear();
        FInCell = true;
    } else if (Is(name, "row")) {
        size_t r = 0;
        for (int i = 0; atts[i]; i += 2)
            if (atts[i][0] == 'r' && atts[i][1] == 0)
                r = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
        FRow = r > 0 ? r : FRow + 1;
        FNextColumn = 0;
        FInRow = true;
    }
}

void TXlsxSheetParser::Text(const char* text, size_t length) {
    if (!FInValue || tooLarge)
        return;
    if (FValue.size() + length > 4 * FLimits.maxCellChars)
        return Refuse(WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong));
    try {
        FValue.append(text, length);
    } catch (const std::bad_alloc&) {
        Refuse(OutOfMemory());
    }
}

void TXlsxSheetParser::Refuse(TWorkbookError why) {
    tooLarge = true;
    reason = std::move(why);
    FScanner.Stop();
}

void TXlsxSheetParser::EndCell() {
    FInCell = false;
    // Any failure here stops the parse with a reason instead of escaping the scanner.
    try {
        std::string text = FCells.CellText(FType, FValue, FStyle);
        if (text.empty() || tooLarge)
            return;
        if (text.size() > FLimits.maxCellChars && Utf16Length(text) > FLimits.maxCellChars)
            return Refuse(WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong));
        // The sheet becomes dense (rows × columns): its size, not its cell count, is what memory pays.
        FMaxRow = std::max(FMaxRow, FRow);
        const size_t width = std::max(FWidth, FColumn + 1);
        if (text.size() > 15)
            FTextBytes += text.size() + 1;
        if (FRow == 0)
            return Refuse(
                WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (a cell in row 0)"));
        if (FColumn >= FLimits.maxColumns)
            return Refuse(SheetBeyond(FLimits.maxColumns, TWorkbookStatus::TooManyColumns));
        if (FRow > FLimits.maxRows)
            return Refuse(SheetBeyond(FLimits.maxRows, TWorkbookStatus::TooManyRows));
        if (++FCellCount > FLimits.maxCells || FMaxRow > FLimits.maxCells / width)
            return Refuse(SheetBeyond(FLimits.maxCells, TWorkbookStatus::TooManyCells));
        if (FTextBytes + FMaxRow * (width * sizeof(std::string) + sizeof(std::vector<std::string>)) >
            FLimits.maxResultBytes)
            return Refuse(SheetOverBudget(FLimits.maxResultBytes));
        FWidth = width;
        if (rows.size() < FRow)
            rows.resize(FRow);
        auto& row = rows[FRow - 1];
        if (row.empty())
            row.reserve(FWidth); // rows are mostly as wide as the ones before
        if (row.size() <= FColumn)
            row.resize(FColumn + 1);
        row[FColumn] = std::move(text);
    } catch (const std::exception&) {
        Refuse(OutOfMemory());
    }
}

void TXlsxSheetParser::End(const char* qualified) {
    const char* name = Local(qualified);
    if (FInCell) {
        if (Is(name, "v") || Is(name, "t")) {
            FInValue = false;
        } else if (Is(name, "rPh")) {
            --FPhonetic;
        } else if (Is(name, "is")) {
            FInInline = false;
        } else if (Is(name, "c")) {
            EndCell();
        }
    } else if (Is(name, "row")) {
        FInRow = false;
    }
}

} // namespace talvex
