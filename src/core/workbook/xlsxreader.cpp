// .xlsx workbooks: libzip for the package, the sheet scanner for its parts; sheets are streamed.
#include "xlsxreader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>

#include <zip.h>

#include "common/cpointer.h"
#include "common/textcodec.h"
#include "workbook/sheetscanner.h"
#include "workbook/zippart.h"

namespace talvex {

namespace {

using TZipPtr = TCPtr<zip_t, zip_discard>;

std::string_view LocalName(const char* name) {
    // Namespaces are not processed: "x:c" and "c" are the same element.
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

const char* Attr(const char** atts, std::string_view name) {
    for (int i = 0; atts[i]; i += 2)
        if (LocalName(atts[i]) == name)
            return atts[i + 1];
    return nullptr;
}

// Hands each chunk of a part to feed (last: the part's end) until the part ends, feed
// refuses one (false: feed has said why in error) or done says enough; false also when the
// part cannot be read, with the stream's reason.
bool ForEachChunk(zip_t* zip, const std::string& entry, size_t maxBytes, bool readAhead, std::string& error,
                  const std::function<bool(const char* data, size_t size, bool last)>& feed,
                  const std::function<bool()>& done = {}) {
    TZipPartStream part(zip, entry, maxBytes, readAhead);
    for (;;) {
        const char* data = nullptr;
        size_t size = 0;
        const TZipPartStream::TStatus status = part.Next(data, size);
        if (status != TZipPartStream::TStatus::Chunk && status != TZipPartStream::TStatus::End) {
            error = part.Error(status);
            return false;
        }
        const bool last = status == TZipPartStream::TStatus::End;
        if (!feed(data, size, last))
            return false;
        if (last || (done && done()))
            return true;
    }
}

// Thrown by a handler to stop the parse with a reason.
struct TPartError {
    std::string reason;
};

const char* kCellTooLong = "a cell holds more than 32,767 characters";

int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The code unit of an escape "_xHHHH_" at text[i], or -1.
int EscapedUnit(const std::string& text, size_t i) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    int unit = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int digit = HexDigit(text[k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Text cells carry what XML cannot (control characters) as "_xHHHH_", and a literal "_x" as
// "_x005F_x": read back, a cell is what was written.
void DecodeEscapes(std::string& text) {
    size_t i = text.find("_x");
    if (i == std::string::npos)
        return;
    std::string out(text, 0, i);
    while (i < text.size()) {
        std::u16string units;
        int unit;
        while ((unit = EscapedUnit(text, i)) >= 0) {
            units.push_back(static_cast<char16_t>(unit));
            i += 7;
        }
        if (!units.empty()) {
            out += Utf16ToUtf8(units);
            continue;
        }
        const size_t next = text.find("_x", i + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        out.append(text, i, end - i);
        i = end;
    }
    text = std::move(out);
}
const char* kSheetTooLarge = "the sheet is larger than allowed";
const char* kOutOfMemory = "the workbook needs more memory than there is";

// Streams one part of the package through the sheet scanner.
class TXmlPart : private TSheetScanner::THandler {
public:
    using TStart = std::function<void(std::string_view name, const char** atts)>;
    using TEnd = std::function<void(std::string_view name)>;
    using TText = std::function<void(const char* text, int length)>;

    TStart onStart;
    TEnd onEnd;
    TText onText;

    TXmlPart() : FScanner(*this) {}

    bool Parse(zip_t* zip, const std::string& entry, size_t maxBytes, std::string& error) {
        return ForEachChunk(zip, entry, maxBytes, false, error, [&](const char* data, size_t size, bool last) {
            if (FScanner.Parse(data, size, last))
                return true;
            // A package part never needs a document type; refusing one refuses entity expansion.
            error = FStop                    ? FStopReason
                    : FScanner.SawDoctype() ? "the workbook holds a document type declaration"
                                            : "the workbook is damaged (" + entry + "): " + FScanner.Error();
            return false;
        });
    }

private:
    // A handler's failure stops the parse with its reason.
    template <typename F> void Guarded(F&& call) {
        if (FStop)
            return;
        try {
            call();
        } catch (const TPartError& e) {
            StopWith(e.reason);
        } catch (const std::bad_alloc&) {
            StopWith("the workbook needs more memory than there is");
        } catch (const std::exception& e) {
            StopWith(e.what());
        }
    }
    void Start(const char* name, const char** atts) override {
        if (onStart)
            Guarded([&] { onStart(LocalName(name), atts); });
    }
    void End(const char* name) override {
        if (onEnd)
            Guarded([&] { onEnd(LocalName(name)); });
    }
    void Text(const char* text, size_t length) override {
        if (onText)
            Guarded([&] { onText(text, static_cast<int>(length)); });
    }
    void StopWith(std::string reason) {
        FStop = true;
        FStopReason = std::move(reason);
        FScanner.Stop();
    }

    TSheetScanner FScanner;
    bool FStop = false;
    std::string FStopReason;
};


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

std::string ResolveTarget(const std::string& base, const std::string& target) {
    // An absolute target is rooted at the package; a relative one at the referring part's folder.
    const std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string piece = joined.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& piece : parts)
        path += (path.empty() ? "" : "/") + piece;
    return path;
}

class TXlsxWorkbook;

// Streams one worksheet through the sheet scanner: this is the hot path of a large sheet.
class TSheetParser : private TSheetScanner::THandler {
public:
    explicit TSheetParser(const TXlsxWorkbook& workbook) : FWorkbook(workbook), FScanner(*this) {}

    bool Parse(zip_t* zip, const std::string& entry, size_t maxBytes, std::string& error);

    std::vector<std::vector<std::string>> rows; // rows[0] is sheet row 1
    bool tooLarge = false;
    std::string reason = kSheetTooLarge;

private:
    // The name without its prefix: called for every element of the sheet, so no library call.
    static const char* Local(const char* name) {
        const char* local = name;
        for (const char* p = name; *p; ++p)
            if (*p == ':')
                local = p + 1;
        return local;
    }
    template <size_t N> static bool Is(const char* local, const char (&literal)[N]) {
        for (size_t i = 0; i < N; ++i) // up to the first difference: never past the name's NUL
            if (local[i] != literal[i])
                return false;
        return true;
    }
    void Start(const char* name, const char** atts) override;
    void End(const char* name) override;
    void Text(const char* text, size_t length) override;
    void EndCell();
    void Refuse(std::string why);

    const TXlsxWorkbook& FWorkbook;
    TSheetScanner FScanner;
    size_t FCells = 0, FNextColumn = 0, FRow = 0, FColumn = 0, FWidth = 0, FMaxRow = 0;
    size_t FTextBytes = 0; // text beyond what a string holds in place
    bool FInRow = false, FInCell = false, FInValue = false, FInInline = false;
    int FPhonetic = 0;
    char FType = 'n'; // s, i (inlineStr), t (str), b, e, d, n
    size_t FStyle = 0;
    std::string FValue;
};

class TXlsxWorkbook : public TWorkbook {
public:
    TXlsxWorkbook(TZipPtr zip, const TWorkbookLimits& limits) : FZip(std::move(zip)), FLimits(limits) {}

    bool Load(std::string& error) {
        if (!ReadWorkbook(error) || !ReadStyles(error) || !ReadSharedStrings(error))
            return false;
        return true;
    }

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }
    const TWorkbookLimits& Limits() const { return FLimits; }

    bool ReadSheet(size_t index, TSheetText& sheet, std::string& error) override {
        try {
            return ReadSheetText(index, sheet, error);
        } catch (const std::bad_alloc&) {
            sheet = TSheetText{};
            error = kOutOfMemory;
            return false;
        }
    }

    bool ReadSheetText(size_t index, TSheetText& sheet, std::string& error) {
        if (index >= FSheetParts.size()) {
            error = "no such sheet";
            return false;
        }
        sheet = TSheetText{};
        TSheetParser parser(*this);
        if (!parser.Parse(FZip.get(), FSheetParts[index], FLimits.maxEntryBytes, error))
            return false;
        if (parser.tooLarge) {
            error = parser.reason;
            return false;
        }
        std::vector<std::vector<std::string>>& rows = parser.rows;
        // The header is the first row holding anything; the columns start at the first used one.
        size_t headerRow = 0;
        while (headerRow < rows.size() && rows[headerRow].empty())
            ++headerRow;
        size_t firstColumn = SIZE_MAX, width = 0;
        for (size_t r = headerRow; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty()) {
                    firstColumn = std::min(firstColumn, c);
                    width = std::max(width, c + 1);
                }
        if (firstColumn == SIZE_MAX)
            return true; // an empty sheet
        auto take = [&](std::vector<std::string>& row) {
            if (firstColumn == 0 && row.size() == width)
                return std::move(row);
            std::vector<std::string> out(width - firstColumn);
            for (size_t c = firstColumn; c < row.size() && c < width; ++c)
                out[c - firstColumn] = std::move(row[c]);
            std::vector<std::string>().swap(row);
            return out;
        };
        sheet.header = take(rows[headerRow]);
        sheet.rows.reserve(rows.size() - headerRow - 1);
        for (size_t r = headerRow + 1; r < rows.size(); ++r)
            sheet.rows.push_back(take(rows[r]));
        TrimSheet(sheet);
        return true;
    }

    // The text of one cell, by its type letter and its style.
    std::string CellText(char type, std::string& value, size_t style) const {
        const TCellFormat format = style < FStyleFormats.size() ? FStyleFormats[style] : TCellFormat::General;
        return CellText(type, value, format);
    }

private:
    std::string CellText(char type, std::string& value, TCellFormat format) const {
        switch (type) {
        case 's': {
            size_t index = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
            return ec == std::errc() && ptr != value.data() && index < FSharedStrings.size() ? FSharedStrings[index]
                                                                                              : std::string();
        }
        case 'i':
            DecodeEscapes(value);
            return std::move(value);
        case 't':
        case 'e':
            return std::move(value);
        case 'b':
            return value == "1" ? "TRUE" : value == "0" ? "FALSE" : std::move(value);
        case 'd': // an ISO date written as text
            return value.size() > 10 && value.substr(10) != "T00:00:00" ? value.substr(0, 10) + " " + value.substr(11, 8)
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
            number += FDateOffset;
        return NumberCellText(number, format);
    }

    bool ReadRelationships(const std::string& part, std::map<std::string, std::string>& targets, std::string& error) {
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "Relationship") {
                const char* id = Attr(atts, "Id");
                const char* target = Attr(atts, "Target");
                if (id && target)
                    targets[id] = target;
            }
        };
        return xml.Parse(FZip.get(), part, 16 << 20, error);
    }

    bool ReadWorkbook(std::string& error) {
        // The workbook part is named by the package's root relationships.
        std::map<std::string, std::string> root;
        std::string workbookPart = "xl/workbook.xml";
        std::string ignored;
        if (zip_name_locate(FZip.get(), "_rels/.rels", 0) >= 0 && ReadRelationships("_rels/.rels", root, ignored)) {
            TXmlPart rels;
            rels.onStart = [&](std::string_view name, const char** atts) {
                const char* type = Attr(atts, "Type");
                const char* target = Attr(atts, "Target");
                if (name == "Relationship" && type && target &&
                    std::string_view(type).ends_with("/officeDocument"))
                    workbookPart = ResolveTarget("", target);
            };
            rels.Parse(FZip.get(), "_rels/.rels", 16 << 20, ignored);
        }
        // A Word document or a presentation is a package of the same kind.
        if (workbookPart.starts_with("word/") || workbookPart.starts_with("ppt/")) {
            error = "not an Excel workbook: the package holds " + workbookPart;
            return false;
        }
        const size_t slash = workbookPart.rfind('/');
        const std::string base = slash == std::string::npos ? "" : workbookPart.substr(0, slash + 1);
        FBase = base;
        std::map<std::string, std::string> targets;
        const std::string relsPart = base + "_rels/" + workbookPart.substr(base.size()) + ".rels";
        if (!ReadRelationships(relsPart, targets, error))
            return false;
        std::vector<std::pair<std::string, std::string>> sheets;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "sheet") {
                const char* sheetName = Attr(atts, "name");
                const char* id = Attr(atts, "id");
                if (sheetName && id)
                    sheets.push_back({sheetName, id});
            } else if (name == "workbookPr") {
                const char* d1904 = Attr(atts, "date1904");
                if (d1904 && (std::strcmp(d1904, "1") == 0 || std::strcmp(d1904, "true") == 0))
                    FDateOffset = 1462;
            }
        };
        if (!xml.Parse(FZip.get(), workbookPart, 64 << 20, error))
            return false;
        for (const auto& [sheetName, id] : sheets) {
            const auto it = targets.find(id);
            if (it == targets.end())
                continue;
            FSheetNames.push_back(sheetName);
            FSheetParts.push_back(ResolveTarget(base, it->second));
        }
        for (const auto& [id, target] : targets) {
            if (target.find("sharedStrings") != std::string::npos)
                FSharedStringsPart = ResolveTarget(base, target);
            else if (target.find("styles") != std::string::npos)
                FStylesPart = ResolveTarget(base, target);
        }
        return true;
    }

    bool ReadStyles(std::string& error) {
        if (FStylesPart.empty() || zip_name_locate(FZip.get(), FStylesPart.c_str(), 0) < 0)
            return true;
        std::map<int, TCellFormat> custom;
        bool inCellXfs = false;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "numFmt") {
                const char* id = Attr(atts, "numFmtId");
                const char* code = Attr(atts, "formatCode");
                if (id && code)
                    custom[std::atoi(id)] = CustomNumberFormat(code);
            } else if (name == "cellXfs") {
                inCellXfs = true;
            } else if (name == "xf" && inCellXfs) {
                const char* id = Attr(atts, "numFmtId");
                const int fmt = id ? std::atoi(id) : 0;
                const auto it = custom.find(fmt);
                FStyleFormats.push_back(it != custom.end() ? it->second : BuiltInNumberFormat(fmt));
            }
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "cellXfs")
                inCellXfs = false;
        };
        return xml.Parse(FZip.get(), FStylesPart, 64 << 20, error);
    }

    bool ReadSharedStrings(std::string& error) {
        if (FSharedStringsPart.empty() || zip_name_locate(FZip.get(), FSharedStringsPart.c_str(), 0) < 0)
            return true;
        std::string current;
        bool inText = false;
        int phonetic = 0;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char**) {
            if (name == "si")
                current.clear();
            else if (name == "rPh")
                ++phonetic;
            else if (name == "t" && phonetic == 0)
                inText = true;
        };
        // What the table will take in memory, not its bytes of XML: 600 MB of "<si/>" packs into 1 MB.
        size_t tableBytes = 0;
        xml.onText = [&](const char* text, int length) {
            if (!inText)
                return;
            if (current.size() + static_cast<size_t>(length) > 4 * FLimits.maxCellChars)
                throw TPartError{kCellTooLong};
            current.append(text, static_cast<size_t>(length));
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "t") {
                inText = false;
            } else if (name == "rPh") {
                --phonetic;
            } else if (name == "si") {
                if (current.size() > FLimits.maxCellChars && Utf16Length(current) > FLimits.maxCellChars)
                    throw TPartError{kCellTooLong};
                tableBytes += sizeof(std::string) + (current.size() > 15 ? current.size() + 1 : 0);
                if (tableBytes > FLimits.maxSharedStringBytes)
                    throw TPartError{"the shared strings of the workbook are larger than allowed"};
                DecodeEscapes(current);
                FSharedStrings.push_back(std::move(current));
                current = std::string();
            }
        };
        return xml.Parse(FZip.get(), FSharedStringsPart, FLimits.maxSharedStringBytes, error);
    }

    TZipPtr FZip; // the package, read only: discarded, never written back
    TWorkbookLimits FLimits;
    std::string FBase;
    std::vector<std::string> FSheetNames;
    std::vector<std::string> FSheetParts;
    std::string FSharedStringsPart, FStylesPart;
    std::vector<std::string> FSharedStrings;
    std::vector<TCellFormat> FStyleFormats;
    double FDateOffset = 0;
};

bool TSheetParser::Parse(zip_t* zip, const std::string& entry, size_t maxBytes, std::string& error) {
    // Inflating runs on a second thread, a few chunks ahead of the parser.
    return ForEachChunk(zip, entry, maxBytes, true, error, [&](const char* data, size_t size, bool last) {
        if (FScanner.Parse(data, size, last))
            return true;
        if (tooLarge)
            return true; // reported by the caller as a sheet larger than allowed
        error = FScanner.SawDoctype() ? "the workbook holds a document type declaration"
                                      : "the workbook is damaged (" + entry + "): " + FScanner.Error();
        return false;
    }, [this] { return tooLarge; });
}

void TSheetParser::Start(const char* qualified, const char** atts) {
    TSheetParser* p = this;
    const char* name = Local(qualified);
    if (p->FInCell) {
        if (Is(name, "v")) {
            p->FInValue = true;
        } else if (Is(name, "is")) {
            p->FInInline = true;
        } else if (p->FInInline && Is(name, "rPh")) {
            ++p->FPhonetic;
        } else if (p->FInInline && p->FPhonetic == 0 && Is(name, "t")) {
            p->FInValue = true;
        }
    } else if (Is(name, "c") && p->FInRow) {
        size_t column = p->FNextColumn, row = p->FRow;
        p->FType = 'n';
        p->FStyle = 0;
        for (int i = 0; atts[i]; i += 2) {
            const char* a = atts[i];
            if (a[0] == 'r' && a[1] == 0) {
                if (!ParseRef(atts[i + 1], column, row))
                    column = p->FNextColumn;
            } else if (a[0] == 't' && a[1] == 0) {
                const char* t = atts[i + 1];
                p->FType = std::strcmp(t, "inlineStr") == 0 ? 'i' : std::strcmp(t, "str") == 0 ? 't' : t[0];
            } else if (a[0] == 's' && a[1] == 0) {
                p->FStyle = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
            }
        }
        p->FColumn = column;
        p->FNextColumn = column + 1;
        p->FValue.clear();
        p->FInCell = true;
    } else if (Is(name, "row")) {
        size_t r = 0;
        for (int i = 0; atts[i]; i += 2)
            if (atts[i][0] == 'r' && atts[i][1] == 0)
                r = static_cast<size_t>(std::strtoul(atts[i + 1], nullptr, 10));
        p->FRow = r > 0 ? r : p->FRow + 1;
        p->FNextColumn = 0;
        p->FInRow = true;
    }
}

void TSheetParser::Text(const char* text, size_t length) {
    TSheetParser* p = this;
    if (!p->FInValue || p->tooLarge)
        return;
    if (p->FValue.size() + static_cast<size_t>(length) > 4 * p->FWorkbook.Limits().maxCellChars)
        return p->Refuse(kCellTooLong);
    try {
        p->FValue.append(text, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        p->Refuse(kOutOfMemory);
    }
}

void TSheetParser::Refuse(std::string why) {
    tooLarge = true;
    reason = std::move(why);
    FScanner.Stop();
}

void TSheetParser::EndCell() {
    FInCell = false;
    // Any failure here stops the parse with a reason instead of escaping the scanner.
    try {
        std::string text = FWorkbook.CellText(FType, FValue, FStyle);
        if (text.empty() || tooLarge)
            return;
        const TWorkbookLimits& limits = FWorkbook.Limits();
        if (text.size() > limits.maxCellChars && Utf16Length(text) > limits.maxCellChars)
            return Refuse(kCellTooLong);
        // The sheet becomes dense (rows × columns): its size, not its cell count, is what memory pays.
        FMaxRow = std::max(FMaxRow, FRow);
        const size_t width = std::max(FWidth, FColumn + 1);
        if (text.size() > 15)
            FTextBytes += text.size() + 1;
        if (FRow == 0)
            return Refuse("the workbook is damaged (a cell in row 0)");
        if (FColumn >= limits.maxColumns)
            return Refuse(SheetBeyond(limits.maxColumns, "columns"));
        if (FRow > limits.maxRows)
            return Refuse(SheetBeyond(limits.maxRows, "rows"));
        if (++FCells > limits.maxCells || FMaxRow > limits.maxCells / width)
            return Refuse(SheetBeyond(limits.maxCells, "cells"));
        if (FTextBytes + FMaxRow * (width * sizeof(std::string) + sizeof(std::vector<std::string>)) >
            limits.maxResultBytes)
            return Refuse(SheetOverBudget(limits.maxResultBytes));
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
        Refuse(kOutOfMemory);
    }
}

void TSheetParser::End(const char* qualified) {
    TSheetParser* p = this;
    const char* name = Local(qualified);
    if (p->FInCell) {
        if (Is(name, "v") || Is(name, "t")) {
            p->FInValue = false;
        } else if (Is(name, "rPh")) {
            --p->FPhonetic;
        } else if (Is(name, "is")) {
            p->FInInline = false;
        } else if (Is(name, "c")) {
            p->EndCell();
        }
    } else if (Is(name, "row")) {
        p->FInRow = false;
    }
}

} // namespace

std::unique_ptr<TWorkbook> OpenXlsx(const std::string& path, std::string& error, const TWorkbookLimits& limits) {
    int code = 0;
    TZipPtr zip(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!zip) {
        error = "the workbook is damaged (its zip package does not open)";
        return nullptr;
    }
    try {
        auto workbook = std::make_unique<TXlsxWorkbook>(std::move(zip), limits);
        if (!workbook->Load(error))
            return nullptr;
        return workbook;
    } catch (const std::bad_alloc&) {
        error = "the workbook needs more memory than there is";
        return nullptr;
    }
}

} // namespace talvex
