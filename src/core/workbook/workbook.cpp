#include "workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

#include "common/datetime.h"
#include "common/textcodec.h"
#include "workbook/csvreader.h"
#include "workbook/xlsreader.h"
#include "workbook/xlsxreader.h"

namespace talvex {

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

std::unique_ptr<TWorkbook> TWorkbook::Open(const std::string& path, TWorkbookError& error,
                                           const TWorkbookLimits& limits) {
    error = {};
    // The first attempt reads every workbook Excel 2007 reads: .xlsx and, by its content, .xls too.
    const TFormat format = Sniff(path);
    if (format == TFormat::Unknown) {
        // Text exported by other systems has no magic number; its name says what it is.
        const std::string lowerPath = LowerAscii(path);
        if (lowerPath.ends_with(".csv") || lowerPath.ends_with(".txt") || lowerPath.ends_with(".tsv"))
            return OpenCsv(path, error, limits);
        return OpenXls(path, error, limits);
    }
    std::unique_ptr<TWorkbook> workbook =
        format == TFormat::Xlsx ? OpenXlsx(path, error, limits) : OpenXls(path, error, limits);
    if (workbook)
        return workbook;
    // The reader that fits the content knows best what is wrong with it.
    const TWorkbookError firstError = error;
    TWorkbookError otherError;
    workbook =
        format == TFormat::Xls ? OpenXlsx(path, otherError, limits) : OpenXls(path, otherError, limits);
    if (!workbook)
        error = firstError;
    return workbook;
}

TWorkbookError SheetBeyond(size_t limit, TWorkbookStatus status) {
    const char* what = status == TWorkbookStatus::TooManyRows ? "rows" : "columns";
    return WorkbookError(status, "the sheet has more than " + std::to_string(limit) + " " + what);
}

namespace {

// What a cell of a typical sheet takes: its text once in the sheet as read and once in
// the record set, about eight bytes, with a byte of length in each; and what a row
// takes besides its cells (its pointer in the sheet, its node, allocation and place
// in the record set's view).
constexpr size_t kTypicalCellBytes = 2 * (8 + 1);
constexpr size_t kRowBytes = 8 + 64;

} // namespace

size_t EstimatedSheetBytes(size_t rows, size_t cells) {
    const size_t most = SIZE_MAX / 2 / kTypicalCellBytes;
    return std::min(cells, most) * kTypicalCellBytes + std::min(rows, most) * kRowBytes;
}

size_t ProjectedSheetBytes(const TCellRows& rows) {
    // The record set holds the same text with about the same overhead a cell.
    return 2 * rows.MemoryBytes() + rows.size() * kRowBytes;
}

std::string MemoryFigure(size_t bytes) {
    constexpr double kGb = 1024.0 * 1024.0 * 1024.0;
    if (bytes < (size_t{1} << 30))
        return std::to_string((bytes + (size_t{1} << 20) - 1) >> 20) + " MB";
    const double tenths = std::ceil(static_cast<double>(bytes) / kGb * 10.0);
    std::string figure = std::to_string(static_cast<uint64_t>(tenths) / 10);
    if (const uint64_t rest = static_cast<uint64_t>(tenths) % 10; rest != 0)
        figure += "." + std::to_string(rest);
    return figure + " GB";
}

TWorkbookError SheetOverBudget(size_t needed, size_t budget) {
    return WorkbookError(TWorkbookStatus::OverBudget,
                         "the sheet needs about " + MemoryFigure(needed) + " of memory, over the budget of " +
                             MemoryFigure(budget),
                         needed);
}

TWorkbookError OutOfMemory() {
    return WorkbookError(TWorkbookStatus::OutOfMemory, "the workbook needs more memory than there is");
}

std::string NumberCellText(double value, TCellFormat format) {
    if (!std::isfinite(value))
        return "#NUM!";
    if (IsZeroPadded(format)) {
        const size_t width = static_cast<size_t>(format) - static_cast<size_t>(TCellFormat::ZeroPadded);
        std::string digits = NumberCellText(value, TCellFormat::General);
        // Only whole numbers that are not negative take the padding; others show as they are.
        if (value >= 0 && value == std::trunc(value) && digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        return digits;
    }
    // Excel shows days from 1900-01-00 to 9999-12-31; any other number under a date format reads as a number.
    if (format != TCellFormat::General && !(value >= 0 && value < kFirstSerialPastExcel))
        format = TCellFormat::General;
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
        case TCellFormat::ZeroPadded:
            break;
        }
    }
    char buf[64];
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

// Built-in number formats that show dates or times.
TCellFormat BuiltInNumberFormat(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return TCellFormat::Date;
    if (id == 22)
        return TCellFormat::DateTime;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return TCellFormat::Time;
    return TCellFormat::General;
}

// A custom code shows a date when y/m/d/h/s appear outside quotes; an elapsed
// time in brackets ([h], [mm], [ss]) is a time. "m" next to h, ":" or s means minutes.
TCellFormat CustomNumberFormat(const std::string& code) {
    // 00000: a job number or a postcode kept with its leading zeros.
    if (!code.empty() && code.size() <= kMaxZeroPad && code.find_first_not_of('0') == std::string::npos)
        return static_cast<TCellFormat>(static_cast<int>(TCellFormat::ZeroPadded) +
                                        static_cast<int>(code.size()));
    bool date = false, time = false;
    char lastLetter = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            i = end == std::string::npos ? code.size() : end;
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            const std::string inside =
                LowerAscii(code.substr(i + 1, end == std::string::npos ? 0 : end - i - 1));
            if (!inside.empty() && inside.find_first_not_of("hms") == std::string::npos) {
                time = true;
                lastLetter = inside[0];
            }
            i = end == std::string::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == ';') {
            break; // the first section decides
        } else if (LowerAscii(code.substr(i, 5)) == "am/pm") {
            time = true;
            i += 4;
        } else if (LowerAscii(code.substr(i, 3)) == "a/p") {
            time = true;
            i += 2;
        } else {
            const char l = static_cast<char>(c | 0x20);
            if (l == 'y' || l == 'd') {
                date = true;
                lastLetter = l;
            } else if (l == 'h' || l == 's') {
                time = true;
                lastLetter = l;
            } else if (l == 'm') {
                size_t next = i;
                while (next < code.size() && (code[next] | 0x20) == 'm')
                    ++next;
                const bool minutes = lastLetter == 'h' || (next < code.size() &&
                                                           (code[next] == ':' || (code[next] | 0x20) == 's'));
                (minutes ? time : date) = true;
                lastLetter = minutes ? 'n' : 'm';
                i = next - 1;
            }
        }
    }
    if (date && time)
        return TCellFormat::DateTime;
    if (date)
        return TCellFormat::Date;
    if (time)
        return TCellFormat::Time;
    return TCellFormat::General;
}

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

void TrimSheet(TSheetText& sheet) {
    // A stored row ends at its last cell holding text.
    while (!sheet.rows.empty() && sheet.rows.back().empty())
        sheet.rows.pop_back();
    size_t width = 0;
    for (size_t c = 0; c < sheet.header.size(); ++c)
        if (!sheet.header[c].empty())
            width = c + 1;
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        width = std::max(width, sheet.rows[r].size());
    sheet.header.resize(width);
}

void ShapeSheet(TCellRows&& cells, size_t firstColumn, TSheetText& sheet) {
    sheet = TSheetText{};
    size_t headerRow = 0;
    while (headerRow < cells.size() && cells[headerRow].empty())
        ++headerRow;
    if (headerRow == cells.size())
        return; // an empty sheet
    if (firstColumn > 0) {
        // Rare: the sheet starts right of column A, and every row moves left.
        TCellRows shifted;
        std::vector<std::string_view> row;
        for (size_t r = headerRow; r < cells.size(); ++r) {
            row.clear();
            size_t c = 0;
            for (const std::string_view cell : cells[r])
                if (c++ >= firstColumn)
                    row.push_back(cell);
            shifted.push_back(row);
        }
        cells = std::move(shifted);
        headerRow = 0;
    }
    sheet.header = cells[headerRow].Strings();
    cells.EraseFront(headerRow + 1);
    sheet.rows = std::move(cells);
    TrimSheet(sheet);
}

bool SheetToRecordSet(TSheetText&& sheet, TRecordSet& data, TWorkbookError& error) {
    MakeUniqueHeader(sheet.header);
    data.Reset();
    if (sheet.header.empty()) {
        error = WorkbookError(TWorkbookStatus::NoColumns, "the sheet has no columns");
        return false;
    }
    data.SetLockType(TLockType::ltBatchOptimistic);
    for (const std::string& name : sheet.header)
        if (!data.AddField(name, TFieldType::ftWideString, 255)) {
            error = WorkbookError(TWorkbookStatus::RecordSetFailed, data.GetLastError());
            return false;
        }
    if (!data.CreateDataSet()) {
        error = WorkbookError(TWorkbookStatus::RecordSetFailed, data.GetLastError());
        return false;
    }
    std::vector<std::string_view> values;
    const size_t width = sheet.header.size();
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        values.clear();
        for (const std::string_view cell : sheet.rows[r])
            if (values.size() < width)
                values.push_back(cell);
        if (!data.AppendTextRecord(values)) {
            error = WorkbookError(TWorkbookStatus::RecordSetFailed, data.GetLastError());
            return false;
        }
    }
    sheet.rows.clear();
    data.First();
    return true;
}

} // namespace talvex
