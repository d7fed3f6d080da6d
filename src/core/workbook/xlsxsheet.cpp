// A worksheet of an .xlsx package, streamed cell by cell into rows of text.
#include "xlsxsheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/textcodec.h"
#include "workbook/xlsxpart.h"

namespace talvex {

// A 'd' cell or a number fills scratch, and an 'i' cell is decoded in place in value. The returned
// view is valid only while value, scratch and sharedStrings are left unchanged.
std::string_view TXlsxCells::CellText(char type, std::string& value, size_t style,
                                      std::string& scratch) const {
    // A style index past the table falls back to General; this covers every index when the
    // workbook had no styles.
    const TCellFormat format = style < styleFormats.size() ? styleFormats[style] : TCellFormat::General;
    switch (type) {
    case 's': {
        size_t index = 0;
        // from_chars stops at the first non-digit, so the value need not be all digits. Only a
        // failed parse or an index past the table gives empty text.
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        return ec == std::errc() && ptr != value.data() && index < sharedStrings.size()
                   ? std::string_view(sharedStrings[index])
                   : std::string_view();
    }
    case 'i':
        XlsxDecodeEscapes(value);
        return value;
    case 't':
    case 'e':
        return value;
    case 'b':
        // Any other boolean text is shown as written.
        return value == "1" ? "TRUE" : value == "0" ? "FALSE" : std::string_view(value);
    case 'd': // an ISO date written as text
        // Keeps the first 10 characters and, unless the rest is exactly "T00:00:00", a space and
        // the 8 characters after the T. A value of 10 characters or fewer is kept whole.
        scratch = value.size() > 10 && value.substr(10) != "T00:00:00"
                      ? value.substr(0, 10) + " " + value.substr(11, 8)
                      : value.substr(0, 10);
        return scratch;
    // Plain numbers ('n') and any unknown type letter fall through to number formatting.
    default:
        break;
    }
    if (value.empty())
        return {};
    double number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Text that is not entirely one number, such as "12abc", is returned unchanged.
    if (ec != std::errc() || ptr != value.data() + value.size())
        return value;
    // Date formats are shifted by dateOffset, so in the 1904 system serial 0 becomes 1462 before
    // formatting.
    if (ShowsDate(format))
        number += dateOffset;
    scratch = NumberCellText(number, format);
    return scratch;
}

namespace {

// The name without its prefix: called for every element of the sheet, so no library call.
const char* Local(const char* name) {
    // Keeps what follows the last colon; a name without a colon is returned whole.
    const char* local = name;
    for (const char* p = name; *p; ++p)
        if (*p == ':')
            local = p + 1;
    return local;
}

// N counts the literal's NUL, so "v" matches only "v" and never "val".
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
    // Letters count in base 26 with A as 1, in either case: B=2 and C=3 give 2*26+3 = 55, stored
    // as column 54. The caps stop overflow on very long references.
    size_t c = 0, i = 0;
    while ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')) {
        c = c * 26 + static_cast<size_t>((ref[i] | 0x20) - 'a' + 1);
        if (c > 1000000)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    // A reference with letters but no digits still parses, with row 0.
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
    // The inflated size, when the archive states it, bounds the number of cells CheckDimension
    // assumes; a size of 0 leaves it unbounded.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, entry.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        FPartBytes = static_cast<size_t>(st.size);
    // Inflating runs on a second thread, a few chunks ahead of the parser.
    const bool parsed = ForEachPartChunk(
        zip, entry, FLimits.maxEntryBytes, true, error,
        [&](const char* data, size_t size, bool last) {
            if (FScanner.Parse(data, size, last))
                return true;
            // After Refuse, the scanner stops by itself. Accepting the chunk here keeps a limit
            // from being reported as damage, and the done callback then ends the stream.
            if (tooLarge)
                return true; // reported by the caller as a sheet larger than allowed
            error = XlsxScanError(FScanner, entry);
            return false;
        },
        [this] { return tooLarge; });
    // Flushes the builder on every outcome, before firstColumn is read from it.
    FBuilder.Flush();
    // An empty sheet, where no column was filled, reports first column 0.
    firstColumn = FBuilder.FirstColumn() < FBuilder.EndColumn() ? FBuilder.FirstColumn() : 0;
    return parsed;
}

void TXlsxSheetParser::CheckDimension(const char* ref) {
    if (!ref)
        return;
    const char* colon = std::strchr(ref, ':');
    size_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    // A missing colon, an unparsable end or a reversed range skips the check; cells are still
    // limited one by one as they arrive.
    if (!colon || !ParseRef(ref, firstColumn, firstRow) || !ParseRef(colon + 1, lastColumn, lastRow) ||
        lastColumn < firstColumn || lastRow < firstRow)
        return;
    // A stated range may be wider than what is there (formatting counts in it); the part
    // cannot hold more cells than it has bytes for the smallest one, "<c><v>0</v></c>".
    const size_t most = FPartBytes > 0 ? FPartBytes / 15 : SIZE_MAX;
    const size_t rowCount = std::min(lastRow - firstRow + 1, most);
    const size_t cells = std::min(rowCount * (lastColumn - firstColumn + 1), most);
    const size_t needed = EstimatedSheetBytes(rowCount, cells);
    if (needed > FLimits.memoryBudget)
        Refuse(SheetOverBudget(needed, FLimits.memoryBudget));
}

void TXlsxSheetParser::Start(const char* qualified, const char** atts) {
    const char* name = Local(qualified);
    // Inside a cell only value-bearing children matter; a c element met there does not start a new
    // cell.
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
        // Cells outside a row element are ignored. A cell without r takes the next column, and the
        // row always comes from the enclosing row element, not from r.
        size_t column = FNextColumn, row = FRow;
        FType = 'n';
        FStyle = 0;
        for (int i = 0; atts[i]; i += 2) {
            const char* a = atts[i];
            if (a[0] == 'r' && a[1] == 0) {
                // An unreadable r falls back to the next column in sequence.
                if (!ParseRef(atts[i + 1], column, row))
                    column = FNextColumn;
            } else if (a[0] == 't' && a[1] == 0) {
                const char* t = atts[i + 1];
                // "str" would otherwise read as 's', a shared-string index. Every other type uses
                // its first letter.
                FType = std::strcmp(t, "inlineStr") == 0 ? 'i' : std::strcmp(t, "str") == 0 ? 't' : t[0];
            } else if (a[0] == 's' && a[1] == 0) {
                FStyle = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
            }
        }
        FColumn = column;
        // The next cell without r lands just to the right of this one.
        FNextColumn = column + 1;
        FValue.clear();
        FInCell = true;
    } else if (Is(name, "dimension")) {
        for (int i = 0; atts[i]; i += 2)
            if (std::strcmp(atts[i], "ref") == 0)
                CheckDimension(atts[i + 1]);
    } else if (Is(name, "row")) {
        size_t r = 0;
        for (int i = 0; atts[i]; i += 2)
            if (atts[i][0] == 'r' && atts[i][1] == 0)
                r = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
        // A row without r, or with r=0, follows the previous row.
        FRow = r > 0 ? r : FRow + 1;
        FNextColumn = 0;
        FInRow = true;
    }
}

void TXlsxSheetParser::Text(const char* text, size_t length) {
    // Only text inside a v or an inline t is kept, and none after a refusal.
    if (!FInValue || tooLarge)
        return;
    // The same coarse byte cap as for shared strings, four bytes per allowed character; the exact
    // count comes in EndCell.
    if (FValue.size() + length > 4 * FLimits.maxCellChars)
        return Refuse(WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong));
    // An allocation failure becomes a refusal with an out-of-memory reason.
    try {
        FValue.append(text, length);
    } catch (const std::bad_alloc&) {
        Refuse(OutOfMemory());
    }
}

// Every stop for a limit, for damage or for memory goes through here: tooLarge marks all of them,
// and reason tells which.
void TXlsxSheetParser::Refuse(TWorkbookError why) {
    tooLarge = true;
    reason = std::move(why);
    FScanner.Stop();
}

void TXlsxSheetParser::EndCell() {
    FInCell = false;
    // Any failure here stops the parse with a reason instead of escaping the scanner.
    try {
        const std::string_view text = FCells.CellText(FType, FValue, FStyle, FScratch);
        // An empty text places nothing in the builder.
        if (text.empty() || tooLarge)
            return;
        // Byte count first: UTF-8 never uses fewer bytes than UTF-16 units, so short text skips
        // the count.
        if (text.size() > FLimits.maxCellChars && Utf16Length(text) > FLimits.maxCellChars)
            return Refuse(WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong));
        // Sheet rows are 1-based and builder rows 0-based, so row 0 is refused here, since FRow -
        // 1 would wrap.
        if (FRow == 0)
            return Refuse(
                WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (a cell in row 0)"));
        if (FColumn >= FLimits.maxColumns)
            return Refuse(SheetBeyond(FLimits.maxColumns, TWorkbookStatus::TooManyColumns));
        if (FRow > FLimits.maxRows)
            return Refuse(SheetBeyond(FLimits.maxRows, TWorkbookStatus::TooManyRows));
        FBuilder.Put(FRow - 1, FColumn, text);
        // The builder's projected size is checked after each placed cell, so a sheet stops as soon
        // as it would outgrow the budget.
        if (const size_t needed = FBuilder.ProjectedBytes(); needed > FLimits.memoryBudget)
            return Refuse(SheetOverBudget(needed, FLimits.memoryBudget));
    } catch (const std::exception&) {
        // Any standard exception, not only bad_alloc, is reported as out of memory.
        Refuse(OutOfMemory());
    }
}

void TXlsxSheetParser::End(const char* qualified) {
    const char* name = Local(qualified);
    if (FInCell) {
        // A closing v or an inline t ends the value text.
        if (Is(name, "v") || Is(name, "t")) {
            FInValue = false;
        } else if (Is(name, "rPh")) {
            --FPhonetic;
        } else if (Is(name, "is")) {
            FInInline = false;
        } else if (Is(name, "c")) {
            // The cell is converted and placed only when c closes, once all its value text has
            // arrived.
            EndCell();
        }
    } else if (Is(name, "row")) {
        // Cells between this close and the next row's open are ignored.
        FInRow = false;
    }
}

} // namespace talvex
