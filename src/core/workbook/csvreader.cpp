// Comma-separated text exported by other systems, read as a one-sheet workbook.
#include "csvreader.h"

#include <array>
#include <new>

#include "common/fileutil.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

constexpr size_t kMaxFileBytes = size_t{256} << 20;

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
    // line breaks inside; a line ends at LF, CR LF or CR.
    bool Parse(TSheetText& sheet, TWorkbookError& error) {
        const char separator = SniffSeparator(FText);
        std::vector<std::vector<std::string>> rows(1);
        std::string field;
        size_t bytes = 0;
        bool quoted = false, wasQuoted = false;
        const auto endField = [&] {
            if (field.size() > FLimits.maxCellChars && Utf16Length(field) > FLimits.maxCellChars) {
                error =
                    WorkbookError(TWorkbookStatus::CellTooLong, "a cell holds more than 32,767 characters");
                return false;
            }
            bytes += sizeof(std::string) + (field.size() > 15 ? field.size() + 1 : 0);
            rows.back().push_back(std::move(field));
            field.clear();
            wasQuoted = false;
            if (rows.back().size() > FLimits.maxColumns) {
                error = SheetBeyond(FLimits.maxColumns, TWorkbookStatus::TooManyColumns);
                return false;
            }
            if (bytes > FLimits.maxResultBytes) {
                error = SheetOverBudget(FLimits.maxResultBytes);
                return false;
            }
            return true;
        };
        const auto endRow = [&] {
            if (!endField())
                return false;
            if (rows.size() > FLimits.maxRows) {
                error = SheetBeyond(FLimits.maxRows, TWorkbookStatus::TooManyRows);
                return false;
            }
            rows.emplace_back();
            return true;
        };
        for (size_t i = 0; i < FText.size(); ++i) {
            const char c = FText[i];
            if (quoted) {
                if (c != '"')
                    field += c;
                else if (i + 1 < FText.size() && FText[i + 1] == '"')
                    field += FText[++i];
                else
                    quoted = false;
            } else if (c == '"' && field.empty() && !wasQuoted) {
                quoted = wasQuoted = true;
            } else if (c == separator) {
                if (!endField())
                    return false;
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && i + 1 < FText.size() && FText[i + 1] == '\n')
                    ++i;
                if (!endRow())
                    return false;
            } else {
                field += c;
            }
        }
        if (!field.empty() || wasQuoted || !rows.back().empty()) {
            if (!endField())
                return false;
        }
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        // The header is the first row holding anything.
        size_t header = 0;
        const auto blank = [](const std::vector<std::string>& row) {
            for (const std::string& cell : row)
                if (!Trim(cell).empty())
                    return false;
            return true;
        };
        while (header < rows.size() && blank(rows[header]))
            ++header;
        if (header == rows.size())
            return true;
        size_t width = 0;
        for (size_t r = header; r < rows.size(); ++r)
            width = std::max(width, rows[r].size());
        if (rows.size() - header > FLimits.maxCells / std::max<size_t>(width, 1)) {
            error = SheetBeyond(FLimits.maxCells, TWorkbookStatus::TooManyCells);
            return false;
        }
        sheet.header = std::move(rows[header]);
        sheet.header.resize(width);
        for (size_t r = header + 1; r < rows.size(); ++r) {
            rows[r].resize(width);
            sheet.rows.push_back(std::move(rows[r]));
        }
        TrimSheet(sheet);
        return true;
    }

    std::vector<std::string> FSheetNames;
    std::string FText;
    TWorkbookLimits FLimits;
};

} // namespace

std::unique_ptr<TWorkbook> OpenCsv(const std::string& path, TWorkbookError& error,
                                   const TWorkbookLimits& limits) {
    try {
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            error = WorkbookError(TWorkbookStatus::Unreadable, "the file cannot be read");
            return nullptr;
        }
        if (bytes.size() > kMaxFileBytes) {
            error =
                WorkbookError(TWorkbookStatus::TooLarge, "the file is larger than allowed (" +
                                                             std::to_string(kMaxFileBytes >> 20) + " MB)");
            return nullptr;
        }
        if (bytes.find('\0') != std::string::npos) {
            error = WorkbookError(TWorkbookStatus::NotWorkbook, "not a text file");
            return nullptr;
        }
        // UTF-8 with or without its mark, else the workstation's GBK.
        size_t mark = 0;
        std::string text = DetectBom(bytes, &mark) == TByteOrderMark::Utf8 ? bytes.substr(mark)
                           : IsValidUtf8(bytes)                            ? std::move(bytes)
                                                                           : GbkToUtf8(bytes);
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
