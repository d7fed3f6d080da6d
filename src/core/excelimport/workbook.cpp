/*
 * Provides the pieces shared by the workbook readers. Sniff tells the format from the first bytes,
 * and NumberCellText renders a numeric cell as text. A read sheet, a header plus rows of text, is
 * tidied by TrimSheet and turned by SheetToRecordSet into an in-memory record set of wide-string
 * fields. Its names are first made distinct by MakeUniqueHeader.
 */
#include "workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

#include "common/datetime.h"
#include "common/textcodec.h"

namespace talvex {

// Only the first four or eight bytes are compared, and a file shorter than four bytes is Unknown.
TWorkbook::TFormat TWorkbook::Sniff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    if (in.gcount() >= 4 && std::string(magic, 4) == std::string("PK\x03\x04", 4))
        return TFormat::Xlsx;
    if (in.gcount() == 8 && std::string(magic, 8) == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return TFormat::Xls;
    return TFormat::Unknown;
}

std::string NumberCellText(double value, TCellFormat format) {
    if (!std::isfinite(value))
        return "#NUM!";
    // The value counts days, with the fraction as the time of day. Rounding to whole seconds first
    // lets a fraction just below the next day become that day's midnight, not 23:59:59.
    if (format != TCellFormat::General) {
        // Rounded to the second, as Excel shows it.
        const double seconds = std::nearbyint(value * 86400.0);
        const TDateTime t = seconds / 86400.0;
        switch (format) {
        case TCellFormat::Date:
            return FormatDate(std::floor(t));
        case TCellFormat::DateTime:
            return FormatDate(std::floor(t)) + " " + FormatTime(t - std::floor(t));
        case TCellFormat::Time:
            return FormatTime(t - std::floor(t));
        case TCellFormat::General:
            break;
        }
    }
    char buf[64];
    // Whole numbers below 1e15 are written without decimals: 8000.0 gives "8000". Others take the
    // shortest round-trip form with an upper-case exponent, e.g. 1e20 gives "1E+20".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
        return std::string(buf, end);
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, end);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

// Names are compared with ASCII case ignored. A blank name becomes F plus its 1-based column, and
// a repeated name gets the first free number appended: "Name", "name", "" gives "Name", "name1",
// "F3".
void MakeUniqueHeader(std::vector<std::string>& header) {
    std::set<std::string> used;
    for (size_t i = 0; i < header.size(); ++i) {
        std::string name = Trim(header[i]);
        if (name.empty())
            name = "F" + std::to_string(i + 1);
        std::string candidate = name;
        for (int n = 1; used.count(LowerAscii(candidate)); ++n)
            candidate = name + std::to_string(n);
        used.insert(LowerAscii(candidate));
        header[i] = candidate;
    }
}

// Trailing all-blank rows go first. The width is then the last column with text in the header or
// in any row, and every row is cut or padded to it. Each row checks only cells beyond the width
// found so far.
void TrimSheet(TSheetText& sheet) {
    auto blank = [](const std::string& s) { return s.empty(); };
    while (!sheet.rows.empty() && std::all_of(sheet.rows.back().begin(), sheet.rows.back().end(), blank))
        sheet.rows.pop_back();
    size_t width = 0;
    for (size_t c = 0; c < sheet.header.size(); ++c)
        if (!sheet.header[c].empty())
            width = c + 1;
    for (const auto& row : sheet.rows)
        for (size_t c = row.size(); c > width; --c)
            if (!row[c - 1].empty()) {
                width = c;
                break;
            }
    sheet.header.resize(width);
    for (auto& row : sheet.rows)
        row.resize(width);
}

// The sheet is consumed, and each field is a 255-wide string with empty cells stored as Null. On
// failure, data may be left partly filled.
bool SheetToRecordSet(TSheetText&& sheet, TRecordSet& data, std::string& error) {
    MakeUniqueHeader(sheet.header);
    data.Reset();
    if (sheet.header.empty()) {
        error = "the sheet has no columns";
        return false;
    }
    data.SetLockType(TLockType::ltBatchOptimistic);
    for (const std::string& name : sheet.header)
        if (!data.AddField(name, TFieldType::ftWideString, 255)) {
            error = data.GetLastError();
            return false;
        }
    if (!data.CreateDataSet()) {
        error = data.GetLastError();
        return false;
    }
    for (auto& row : sheet.rows) {
        std::vector<TVariant> values;
        values.reserve(row.size());
        for (std::string& cell : row)
            values.push_back(cell.empty() ? TVariant::Null() : TVariant(std::move(cell)));
        if (!data.AppendRecord(std::move(values))) {
            error = data.GetLastError();
            return false;
        }
        // Swapping with an empty vector frees the row's memory at once, so the sheet's text and
        // the record set are not held in full together.
        std::vector<std::string>().swap(row);
    }
    // Leaves the cursor on the first record for the caller.
    data.First();
    return true;
}

} // namespace talvex
