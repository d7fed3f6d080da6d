// Comma-separated text exported by other systems, read as a one-sheet workbook.
#include "csvreader.h"

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <cstring>
#include <new>

#include "common/fileutil.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

// The separator that splits the first lines most often and most evenly: comma, semicolon or tab.
char SniffSeparator(std::string_view text) {
    const std::array<char, 3> candidates = {',', ';', '\t'};
    std::array<size_t, 3> counts{};
    bool quoted = false;
    int lines = 0;
    for (size_t i = 0; i < text.size() && lines < 20; ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n')
            ++lines;
        else if (!quoted)
            for (size_t k = 0; k < candidates.size(); ++k)
                if (c == candidates[k])
                    ++counts[k];
    }
    size_t best = 0;
    for (size_t k = 1; k < candidates.size(); ++k)
        if (counts[k] > counts[best])
            best = k;
    return candidates[best];
}

class TCsvWorkbook : public TWorkbook {
public:
    TCsvWorkbook(std::string name, std::string text, const TWorkbookLimits& limits)
        : FSheetNames{std::move(name)}, FText(std::move(text)), FLimits(limits) {}

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }

    bool ReadSheet(size_t index, TSheetText& sheet, TWorkbookError& error) override {
        sheet = TSheetText{};
        if (index != 0) {
            error = WorkbookError(TWorkbookStatus::NoSuchSheet, "no such sheet");
            return false;
        }
        try {
            return Parse(sheet, error);
        } catch (const std::bad_alloc&) {
            sheet = TSheetText{};
            error = OutOfMemory();
            return false;
        }
    }

private:
    // Fields separated by the sniffed separator, quoted ones with "" for a quote and
    // line breaks inside; a line ends at LF, CR LF or CR. A field is a slice of the text
    // until it is stored; only a quoted one with a quote inside or text after its closing
    // quote is copied.
    bool Parse(TSheetText& sheet, TWorkbookError& error) {
        const std::string_view text = FText;
        const char separator = SniffSeparator(text);
        if (!WithinBudget(text, separator, error))
            return false;
        std::array<bool, 256> special{};
        special[static_cast<unsigned char>(separator)] = special['\n'] = special['\r'] = true;

        TCellRows rows;
        std::vector<std::string_view> fields;
        std::deque<std::string> owned; // texts of the line's fields that are not slices
        size_t ownedUsed = 0;
        const size_t n = text.size();
        size_t i = 0;
        bool lineOpen = false; // whether the line being read has begun
        const auto endLine = [&] {
            // The lines count as Excel's rows do, the header's among them.
            if (rows.size() >= FLimits.maxRows) {
                error = SheetBeyond(FLimits.maxRows, TWorkbookStatus::TooManyRows);
                return false;
            }
            rows.push_back(fields);
            fields.clear();
            ownedUsed = 0;
            lineOpen = false;
            if (const size_t needed = ProjectedSheetBytes(rows); needed > FLimits.memoryBudget) {
                error = SheetOverBudget(needed, FLimits.memoryBudget);
                return false;
            }
            return true;
        };
        while (i < n) {
            lineOpen = true;
            std::string_view field;
            if (text[i] == '"') {
                // Quoted: up to the quote that is not doubled, then any text up to the separator.
                size_t from = i + 1;
                std::string* copy = nullptr;
                for (;;) {
                    const size_t quote = text.find('"', from);
                    const size_t stop = quote == std::string_view::npos ? n : quote;
                    if (quote != std::string_view::npos && quote + 1 < n && text[quote + 1] == '"') {
                        if (!copy)
                            copy = &Owned(owned, ownedUsed);
                        copy->append(text.substr(from, stop + 1 - from));
                        from = quote + 2;
                        continue;
                    }
                    i = stop == n ? n : stop + 1;
                    size_t tail = i;
                    while (tail < n && !special[static_cast<unsigned char>(text[tail])])
                        ++tail;
                    if (!copy && tail == i) {
                        field = text.substr(from, stop - from);
                    } else {
                        if (!copy)
                            copy = &Owned(owned, ownedUsed);
                        copy->append(text.substr(from, stop - from));
                        copy->append(text.substr(i, tail - i));
                        field = *copy;
                    }
                    i = tail;
                    break;
                }
            } else {
                const size_t from = i;
                while (i < n && !special[static_cast<unsigned char>(text[i])])
                    ++i;
                field = text.substr(from, i - from);
            }
            if (field.size() > FLimits.maxCellChars && Utf16Length(field) > FLimits.maxCellChars) {
                error =
                    WorkbookError(TWorkbookStatus::CellTooLong, "a cell holds more than 32,767 characters");
                return false;
            }
            fields.push_back(field);
            if (fields.size() > FLimits.maxColumns) {
                error = SheetBeyond(FLimits.maxColumns, TWorkbookStatus::TooManyColumns);
                return false;
            }
            if (i == n)
                break;
            const char c = text[i++];
            if (c == separator) {
                if (i == n) // a separator ends the text: one more, empty field
                    fields.emplace_back();
                continue;
            }
            if (c == '\r' && i < n && text[i] == '\n')
                ++i;
            if (!endLine())
                return false;
        }
        if (lineOpen && !fields.empty() && !endLine())
            return false;
        // The header is the first row holding anything.
        size_t header = 0;
        while (header < rows.size() && rows[header].Blank())
            ++header;
        if (header == rows.size())
            return true;
        sheet.header = rows[header].Strings();
        rows.EraseFront(header + 1);
        sheet.rows = std::move(rows);
        TrimSheet(sheet);
        return true;
    }

    static std::string& Owned(std::deque<std::string>& owned, size_t& used) {
        if (owned.size() <= used)
            owned.emplace_back();
        std::string& s = owned[used++];
        s.clear();
        return s;
    }

    // The lines times the fields of the first, against the budget before a cell is read.
    bool WithinBudget(std::string_view text, char separator, TWorkbookError& error) const {
        size_t lines = 1;
        for (const char *p = text.data(), *end = p + text.size();
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
             ++p)
            ++lines;
        const std::string_view first = text.substr(0, text.find('\n'));
        const size_t width = static_cast<size_t>(std::count(first.begin(), first.end(), separator)) + 1;
        const size_t needed = EstimatedSheetBytes(lines, lines * width);
        if (needed <= FLimits.memoryBudget)
            return true;
        error = SheetOverBudget(needed, FLimits.memoryBudget);
        return false;
    }

    std::vector<std::string> FSheetNames;
    std::string FText;
    TWorkbookLimits FLimits;
};

} // namespace

std::unique_ptr<TWorkbook> OpenCsv(const std::string& path, TWorkbookError& error,
                                   const TWorkbookLimits& limits) {
    try {
        // The text itself has to fit in the budget, with room for its cells: the size says so
        // before a byte is read.
        std::error_code sizeError;
        const uintmax_t size = std::filesystem::file_size(path, sizeError);
        if (!sizeError && size > limits.memoryBudget / 2) {
            error = SheetOverBudget(static_cast<size_t>(std::min<uintmax_t>(size, SIZE_MAX / 4)) * 2,
                                    limits.memoryBudget);
            return nullptr;
        }
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            error = WorkbookError(TWorkbookStatus::Unreadable, "the file cannot be read");
            return nullptr;
        }
        if (bytes.find('\0') != std::string::npos) {
            error = WorkbookError(TWorkbookStatus::NotWorkbook, "not a text file");
            return nullptr;
        }
        // UTF-8 with or without its mark, else the workstation's GBK.
        size_t mark = 0;
        const bool marked = DetectBom(bytes, &mark) == TByteOrderMark::Utf8;
        if (marked)
            bytes.erase(0, mark); // in place: the text may be most of the budget
        std::string text = marked || IsValidUtf8(bytes) ? std::move(bytes) : GbkToUtf8(bytes);
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.resize(dot);
        return std::make_unique<TCsvWorkbook>(name.empty() ? "Sheet1" : name, std::move(text), limits);
    } catch (const std::bad_alloc&) {
        error = OutOfMemory();
        return nullptr;
    }
}

} // namespace talvex
