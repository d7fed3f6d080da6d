#include "failedrows.h"

#include <algorithm>

#include <xlsxwriter.h>

#include "common/recordset.h"

namespace talvex {

const char* const kFailureColumn = "失败原因";

namespace {

// A cell holds at most 32,767 UTF-16 units; a longer text is cut at a character boundary.
std::string FitCell(std::string text) {
    constexpr size_t kCellUnits = 32767;
    if (text.size() <= kCellUnits)
        return text;
    size_t units = 0, i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const size_t cost = length == 4 ? 2 : 1;
        if (units + cost > kCellUnits)
            break;
        units += cost;
        i += length;
    }
    text.resize(std::min(i, text.size()));
    return text;
}

} // namespace

std::vector<TFailedRow> RowsLeft(const std::vector<std::string>& reasons) {
    std::vector<TFailedRow> rows;
    for (size_t i = 0; i < reasons.size(); ++i)
        rows.push_back({static_cast<int>(i), reasons[i]});
    return rows;
}

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A text that looks like the format's own escape ("_x0041_") would read back as what it
// stands for: its "_" is written as the escape of "_" itself, as Excel does.
std::string ProtectEscapes(const std::string& value) {
    if (value.find("_x") == std::string::npos)
        return value;
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value.compare(i, 2, "_x") == 0 && i + 7 <= value.size() && value[i + 6] == '_' &&
            IsHex(value[i + 2]) && IsHex(value[i + 3]) && IsHex(value[i + 4]) && IsHex(value[i + 5]))
            out += "_x005F";
        out += value[i];
    }
    return out;
}

} // namespace

bool WriteFailedRows(const TRecordSet& rows, const std::vector<TFailedRow>& failed, const std::string& path,
                     std::string& error) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows are written in order: memory stays flat for any count
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book) {
        error = "无法创建文件：" + path;
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "失败行");
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@"); // what a clerk types into a fixed cell stays text too
    int reasonColumn = rows.FieldIndex(kFailureColumn);
    const int columns = reasonColumn >= 0 ? rows.FieldCount() : rows.FieldCount() + 1;
    if (reasonColumn < 0)
        reasonColumn = rows.FieldCount();
    lxw_error status = LXW_NO_ERROR;
    const auto put = [&](int row, int column, const std::string& value) {
        if (status == LXW_NO_ERROR && !value.empty())
            status =
                worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                       ProtectEscapes(FitCell(value)).c_str(), text);
    };
    for (int c = 0; c < columns; ++c)
        put(0, c, c == reasonColumn ? kFailureColumn : rows.Field(c).name);
    int line = 1;
    for (const TFailedRow& f : failed) {
        if (f.row < 0 || f.row >= rows.RecordCount() || status != LXW_NO_ERROR)
            continue;
        for (int c = 0; c < columns; ++c)
            put(line, c, c == reasonColumn ? f.reason : rows.GetValueAt(f.row, c).AsString());
        ++line;
    }
    const lxw_error closed = workbook_close(book);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR) {
        error = "写入失败行文件 " + path + " 失败：" + lxw_strerror(status);
        return false;
    }
    return true;
}

} // namespace talvex
