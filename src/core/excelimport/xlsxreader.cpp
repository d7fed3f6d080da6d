// .xlsx workbooks: libzip for the package, expat for its parts; sheets are streamed.
#include "workbook.h"

#include <cstring>
#include <functional>
#include <map>

#include <expat.h>
#include <zip.h>

#include "common/textcodec.h"

namespace talvex {

namespace {

// Returns a view into the name expat passed, so it is valid only while that name is, and handlers
// can compare it with plain strings.
std::string_view LocalName(const char* name) {
    // expat is created without namespace processing: "x:c" and "c" are the same element.
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// Walks expat's null-terminated name/value array two entries at a time and compares local names,
// so a prefixed attribute such as "r:id" is found by "id"; returns the first match's value, or
// null.
const char* Attr(const char** atts, std::string_view name) {
    for (int i = 0; atts[i]; i += 2)
        if (LocalName(atts[i]) == name)
            return atts[i + 1];
    return nullptr;
}

// Streams one part of the package through an expat handler.
class TXmlPart {
public:
    using TStart = std::function<void(std::string_view name, const char** atts)>;
    using TEnd = std::function<void(std::string_view name)>;
    using TText = std::function<void(const char* text, int length)>;

    // Any handler may be left empty: the static trampolines check before calling, so a part can be
    // read for its start tags alone.
    TStart onStart;
    TEnd onEnd;
    TText onText;

    // Streams the entry in 64 KiB chunks and returns false with a message in error when the entry
    // is missing, cannot be read, is malformed, holds a document type, or exceeds maxBytes of
    // uncompressed data; once the entry is open, the parser and the file are released on every
    // path.
    bool Parse(zip_t* zip, const std::string& entry, size_t maxBytes, std::string& error) {
        zip_file_t* file = zip_fopen(zip, entry.c_str(), 0);
        if (!file) {
            error = "the workbook has no part " + entry;
            return false;
        }
        XML_Parser parser = XML_ParserCreate("UTF-8");
        // Kept so that Doctype, which receives only the user data pointer, can stop this parser.
        FParser = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Start, &End);
        XML_SetCharacterDataHandler(parser, &Text);
        // A package part never needs a document type; refusing one refuses entity expansion.
        XML_SetStartDoctypeDeclHandler(parser, &Doctype);
        std::vector<char> buf(1 << 16);
        size_t total = 0;
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buf.data(), buf.size());
            if (n < 0) {
                error = "the workbook is damaged (" + entry + ")";
                ok = false;
                break;
            }
            // The running total is checked before the chunk is parsed, so an oversized part fails
            // before its last chunk reaches the handlers.
            total += static_cast<size_t>(n);
            if (total > maxBytes) {
                error = "a part of the workbook is larger than allowed (" + entry + ")";
                ok = false;
                break;
            }
            // The read that returns zero bytes is passed as the final call, which lets expat
            // report a document left unclosed; the loop ends right after it.
            if (XML_Parse(parser, buf.data(), static_cast<int>(n), n == 0) == XML_STATUS_ERROR) {
                // A stop from Doctype also makes XML_Parse return an error, so FStop decides
                // whether the stored reason or expat's own message is reported.
                error = FStop ? FStopReason : "the workbook is damaged (" + entry + "): " +
                                                  XML_ErrorString(XML_GetErrorCode(parser));
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        XML_ParserFree(parser);
        zip_fclose(file);
        return ok;
    }

private:
    // The trampolines recover the TXmlPart from expat's user data and hand on only the local name.
    static void Start(void* self, const char* name, const char** atts) {
        auto* p = static_cast<TXmlPart*>(self);
        if (p->onStart)
            p->onStart(LocalName(name), atts);
    }
    static void End(void* self, const char* name) {
        auto* p = static_cast<TXmlPart*>(self);
        if (p->onEnd)
            p->onEnd(LocalName(name));
    }
    static void Text(void* self, const char* text, int length) {
        auto* p = static_cast<TXmlPart*>(self);
        if (p->onText)
            p->onText(text, length);
    }
    // Stops the parser, without the option to resume, at the first document type declaration,
    // before any entity in it can be declared.
    static void Doctype(void* self, const char*, const char*, const char*, int) {
        auto* p = static_cast<TXmlPart*>(self);
        p->FStop = true;
        p->FStopReason = "the workbook holds a document type declaration";
        XML_StopParser(p->FParser, XML_FALSE);
    }

    XML_Parser FParser = nullptr;
    bool FStop = false;
    std::string FStopReason;
};

// Built-in number formats that show dates or times.
TCellFormat BuiltInFormat(int id) {
    // The ids are the standard's built-in number format ids; any id not listed, 0 included, is
    // shown as a general number.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return TCellFormat::Date;
    if (id == 22)
        return TCellFormat::DateTime;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return TCellFormat::Time;
    return TCellFormat::General;
}

// A custom code shows a date when y/m/d/h/s appear outside quotes and brackets.
TCellFormat CustomFormat(const std::string& code) {
    // Scans the code once: quoted text and bracketed sections are skipped whole, and the character
    // after a backslash, underscore or asterisk is skipped as a literal or fill character.
    bool date = false, time = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            i = end == std::string::npos ? code.size() : end;
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            i = end == std::string::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == ';') {
            break; // the first section decides
        } else {
            // OR-ing 0x20 folds ASCII upper case to lower. For "yyyy-mm-dd h:mm", y and d set
            // date, h sets time, and the last "mm" leaves date set, so the result is DateTime.
            const char l = static_cast<char>(c | 0x20);
            if (l == 'y' || l == 'd')
                date = true;
            else if (l == 'h' || l == 's')
                time = true;
            else if (l == 'm')
                date = date || !time; // "m" next to h or s means minutes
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

// "BC12" → column 54 (0-based), row 12.
bool ParseRef(const char* ref, size_t& column, size_t& row) {
    // Letters are read as a base-26 number with A as 1: "BC" gives 2*26+3 = 55, and the column is
    // 54. The caps keep the sums from overflowing on an overlong reference. At least one letter is
    // required, while the digits may be missing, which gives row 0.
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

// Joins and normalises a relationship target. "." and empty pieces are dropped, and ".." removes
// the piece before it but never climbs above the package root. With base "xl/",
// "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/styles.xml" becomes
// "xl/styles.xml".
std::string ResolveTarget(const std::string& base, const std::string& target) {
    // An absolute target is rooted at the package; a relative one at the referring part's folder.
    const std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the piece after the last slash be taken too; a trailing slash only adds an empty
    // piece, which is skipped.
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

// Owns the archive handle from construction, so the handle is also released when Load fails and
// OpenXlsx drops the object.
class TXlsxWorkbook : public TWorkbook {
public:
    TXlsxWorkbook(zip_t* zip, const TWorkbookLimits& limits) : FZip(zip), FLimits(limits) {}
    ~TXlsxWorkbook() override { zip_discard(FZip); }

    // The order matters: ReadWorkbook finds the sheet, styles and shared-string parts that the
    // next two steps read, and ReadSheet's CellText uses the tables both of them build.
    bool Load(std::string& error) {
        if (!ReadWorkbook(error) || !ReadStyles(error) || !ReadSharedStrings(error))
            return false;
        return true;
    }

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }

    // Parses the sheet part in one pass into a grid of rows, then cuts it down to the header row
    // and the used columns. Cells whose text is empty are never stored, so rows and columns that
    // hold only such cells do not count as used. The result replaces whatever sheet held.
    bool ReadSheet(size_t index, TSheetText& sheet, std::string& error) override {
        if (index >= FSheetParts.size()) {
            error = "no such sheet";
            return false;
        }
        sheet = TSheetText{};
        // Grows to the highest row number seen; rows that hold no stored cell stay as empty
        // vectors.
        std::vector<std::vector<std::string>> rows; // rows[0] is sheet row 1
        size_t cells = 0;
        size_t nextColumn = 0, currentRow = 0;
        bool inRow = false, inCell = false, inValue = false, inInline = false;
        // Depth inside phonetic runs of an inline string; their text is not part of the cell's
        // value.
        int phonetic = 0;
        std::string type, value;
        TCellFormat format = TCellFormat::General;
        size_t column = 0;

        TXmlPart part;
        part.onStart = [&](std::string_view name, const char** atts) {
            if (name == "row") {
                size_t r = 0;
                const char* rAttr = Attr(atts, "r");
                if (rAttr)
                    r = static_cast<size_t>(std::strtoul(rAttr, nullptr, 10));
                // A row without a usable r attribute follows the previous one, and each row
                // restarts the column count used for cells without a reference.
                currentRow = r > 0 ? r : currentRow + 1;
                nextColumn = 0;
                inRow = true;
            } else if (name == "c" && inRow) {
                // Only the column is taken from the cell's reference; the row always comes from
                // the enclosing row element. A cell with no reference goes in the column after the
                // previous cell.
                size_t c = nextColumn, r = currentRow;
                if (!ParseRef(Attr(atts, "r"), c, r))
                    c = nextColumn;
                column = c;
                nextColumn = c + 1;
                const char* t = Attr(atts, "t");
                type = t ? t : "n";
                const char* s = Attr(atts, "s");
                const size_t style = s ? static_cast<size_t>(std::strtoul(s, nullptr, 10)) : 0;
                // The s attribute indexes the list ReadStyles built from cellXfs; a missing or
                // out-of-range index reads as General.
                format = style < FStyleFormats.size() ? FStyleFormats[style] : TCellFormat::General;
                value.clear();
                inCell = true;
            } else if (inCell && name == "v") {
                inValue = true;
            } else if (inCell && name == "is") {
                inInline = true;
            } else if (inInline && name == "rPh") {
                ++phonetic;
            } else if (inInline && name == "t" && phonetic == 0) {
                inValue = true;
            }
        };
        part.onText = [&](const char* text, int length) {
            if (inValue)
                value.append(text, static_cast<size_t>(length));
        };
        // Set once a cell lies past maxColumns or the count passes maxCells; later cells are
        // ignored, and the error is raised after parsing ends.
        bool tooLarge = false;
        part.onEnd = [&](std::string_view name) {
            if (name == "v" || name == "t") {
                inValue = false;
            } else if (name == "rPh") {
                --phonetic;
            } else if (name == "is") {
                inInline = false;
            } else if (name == "c" && inCell) {
                inCell = false;
                std::string text = CellText(type, value, format);
                if (text.empty() || tooLarge)
                    return;
                // The count grows only for non-empty cells inside the column limit, so empty cells
                // never use up the maxCells allowance.
                if (column >= FLimits.maxColumns || ++cells > FLimits.maxCells) {
                    tooLarge = true;
                    return;
                }
                // Cells are taken only inside a row, and currentRow is at least 1 once a row has
                // begun, so currentRow - 1 is a valid index after this resize.
                if (rows.size() < currentRow)
                    rows.resize(currentRow);
                auto& row = rows[currentRow - 1];
                if (row.size() <= column)
                    row.resize(column + 1);
                row[column] = std::move(text);
            } else if (name == "row") {
                inRow = false;
            }
        };
        if (!part.Parse(FZip, FSheetParts[index], FLimits.maxEntryBytes, error))
            return false;
        if (tooLarge) {
            error = "the sheet is larger than allowed";
            return false;
        }
        // The header is the first row holding anything; the columns start at the first used one.
        size_t headerRow = 0;
        // Leading rows in which nothing was stored are skipped.
        while (headerRow < rows.size() && rows[headerRow].empty())
            ++headerRow;
        // firstColumn and width span every non-empty cell from the header down: with values only
        // in columns C to E, firstColumn is 2, width is 5, and every output row has 3 cells.
        size_t firstColumn = SIZE_MAX, width = 0;
        for (size_t r = headerRow; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty()) {
                    firstColumn = std::min(firstColumn, c);
                    width = std::max(width, c + 1);
                }
        if (firstColumn == SIZE_MAX)
            return true; // an empty sheet
        // Copies a row's used columns into exactly width - firstColumn cells, padding short rows
        // with empty strings, then frees the source row at once so that the grid and the result
        // are never both held in full.
        auto take = [&](std::vector<std::string>& row) {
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

private:
    // Turns one cell's raw value into display text according to its t attribute, with "n" (a
    // number) taken when t is absent.
    std::string CellText(const std::string& type, const std::string& value, TCellFormat format) const {
        if (type == "s") {
            // A shared-string cell holds an index into FSharedStrings; an empty or out-of-range
            // index gives empty text, so the cell is not stored.
            const size_t index = static_cast<size_t>(std::strtoul(value.c_str(), nullptr, 10));
            return index < FSharedStrings.size() && !value.empty() ? FSharedStrings[index] : std::string();
        }
        if (type == "inlineStr" || type == "str" || type == "e")
            return value;
        // Booleans become TRUE or FALSE, and any other value passes unchanged.
        if (type == "b")
            return value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
        if (value.empty())
            return {};
        if (type == "d") // an ISO date written as text
            return value.size() > 10 && value.substr(10) != "T00:00:00" ? value.substr(0, 10) + " " + value.substr(11, 8)
                                                                         : value.substr(0, 10);
        // A value that does not parse as a number is kept as written; one that does is formatted
        // by NumberCellText according to its style's format.
        double number = 0;
        if (!TryParseFloat(Trim(value), number))
            return value;
        // FDateOffset is non-zero only for a workbook marked date1904, and it is added to date and
        // time cells alone, so plain numbers keep their value.
        if (format != TCellFormat::General)
            number += FDateOffset;
        return NumberCellText(number, format);
    }

    // Collects Id-to-Target pairs from a relationships part, capped at 16 MiB; a later duplicate
    // Id overwrites an earlier one, and a missing part is an error.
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
        return xml.Parse(FZip, part, 16 << 20, error);
    }

    bool ReadWorkbook(std::string& error) {
        // The workbook part is named by the package's root relationships.
        std::map<std::string, std::string> root;
        std::string workbookPart = "xl/workbook.xml";
        std::string ignored;
        // The root relationships are read only when present, and any failure there is ignored, so
        // the default workbook path stays; only a relationship whose type ends in /officeDocument
        // replaces it, and the last one of that kind wins.
        if (zip_name_locate(FZip, "_rels/.rels", 0) >= 0 && ReadRelationships("_rels/.rels", root, ignored)) {
            TXmlPart rels;
            rels.onStart = [&](std::string_view name, const char** atts) {
                const char* type = Attr(atts, "Type");
                const char* target = Attr(atts, "Target");
                if (name == "Relationship" && type && target &&
                    std::string_view(type).ends_with("/officeDocument"))
                    workbookPart = ResolveTarget("", target);
            };
            rels.Parse(FZip, "_rels/.rels", 16 << 20, ignored);
        }
        // base is the workbook part's folder with its trailing slash, such as "xl/"; its
        // relationships then sit at "xl/_rels/workbook.xml.rels", and their targets are resolved
        // against that folder.
        const size_t slash = workbookPart.rfind('/');
        const std::string base = slash == std::string::npos ? "" : workbookPart.substr(0, slash + 1);
        FBase = base;
        std::map<std::string, std::string> targets;
        const std::string relsPart = base + "_rels/" + workbookPart.substr(base.size()) + ".rels";
        if (!ReadRelationships(relsPart, targets, error))
            return false;
        // Sheet names and relationship ids in the workbook's own order, which becomes the order of
        // SheetNames.
        std::vector<std::pair<std::string, std::string>> sheets;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "sheet") {
                const char* sheetName = Attr(atts, "name");
                const char* id = Attr(atts, "id");
                if (sheetName && id)
                    sheets.push_back({sheetName, id});
            } else if (name == "workbookPr") {
                // When date1904 is "1" or "true", CellText shifts every date and time serial in
                // the workbook by FDateOffset.
                const char* d1904 = Attr(atts, "date1904");
                if (d1904 && (std::strcmp(d1904, "1") == 0 || std::strcmp(d1904, "true") == 0))
                    FDateOffset = 1462;
            }
        };
        if (!xml.Parse(FZip, workbookPart, 64 << 20, error))
            return false;
        // A sheet whose id has no relationship is left out of both lists, so FSheetNames and
        // FSheetParts stay aligned index for index.
        for (const auto& [sheetName, id] : sheets) {
            const auto it = targets.find(id);
            if (it == targets.end())
                continue;
            FSheetNames.push_back(sheetName);
            FSheetParts.push_back(ResolveTarget(base, it->second));
        }
        // Both parts are recognised by a substring of their target; when several targets match,
        // the last one in Id order wins, since the map is sorted by Id.
        for (const auto& [id, target] : targets) {
            if (target.find("sharedStrings") != std::string::npos)
                FSharedStringsPart = ResolveTarget(base, target);
            else if (target.find("styles") != std::string::npos)
                FStylesPart = ResolveTarget(base, target);
        }
        return true;
    }

    // A workbook without a styles part is accepted; every cell in it then reads as General.
    bool ReadStyles(std::string& error) {
        if (FStylesPart.empty() || zip_name_locate(FZip, FStylesPart.c_str(), 0) < 0)
            return true;
        std::map<int, TCellFormat> custom;
        bool inCellXfs = false;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "numFmt") {
                const char* id = Attr(atts, "numFmtId");
                const char* code = Attr(atts, "formatCode");
                if (id && code)
                    custom[std::atoi(id)] = CustomFormat(code);
            } else if (name == "cellXfs") {
                inCellXfs = true;
            } else if (name == "xf" && inCellXfs) {
                const char* id = Attr(atts, "numFmtId");
                const int fmt = id ? std::atoi(id) : 0;
                const auto it = custom.find(fmt);
                // Each xf inside cellXfs appends one entry, so an entry's position equals the
                // style index that cells name. A custom format is found only if its numFmt came
                // earlier in the part; otherwise the id is treated as built-in.
                FStyleFormats.push_back(it != custom.end() ? it->second : BuiltInFormat(fmt));
            }
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "cellXfs")
                inCellXfs = false;
        };
        return xml.Parse(FZip, FStylesPart, 64 << 20, error);
    }

    // Builds the table that "s" cells index, with one entry per si element in document order; the
    // text of rich-text runs is joined, and phonetic runs are left out.
    bool ReadSharedStrings(std::string& error) {
        if (FSharedStringsPart.empty() || zip_name_locate(FZip, FSharedStringsPart.c_str(), 0) < 0)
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
        xml.onText = [&](const char* text, int length) {
            if (inText)
                current.append(text, static_cast<size_t>(length));
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "t")
                inText = false;
            else if (name == "rPh")
                --phonetic;
            else if (name == "si")
                FSharedStrings.push_back(std::move(current));
        };
        // The shared-string part has its own limit in TWorkbookLimits, separate from the limit for
        // sheet parts.
        return xml.Parse(FZip, FSharedStringsPart, FLimits.maxSharedStringBytes, error);
    }

    zip_t* FZip;
    TWorkbookLimits FLimits;
    std::string FBase;
    std::vector<std::string> FSheetNames;
    std::vector<std::string> FSheetParts;
    std::string FSharedStringsPart, FStylesPart;
    std::vector<std::string> FSharedStrings;
    std::vector<TCellFormat> FStyleFormats;
    // 0 under the 1900 date system; 1462 days once the workbook declares date1904.
    double FDateOffset = 0;
};

} // namespace

// Opens the archive read-only and loads its tables before returning, so a required part that is
// missing or damaged is reported here, with its own message in error; an archive that cannot be
// opened gets a fixed message.
std::unique_ptr<TWorkbook> TWorkbook::OpenXlsx(const std::string& path, std::string& error,
                                               const TWorkbookLimits& limits) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip) {
        error = "not an Excel 2007 workbook";
        return nullptr;
    }
    auto workbook = std::make_unique<TXlsxWorkbook>(zip, limits);
    if (!workbook->Load(error))
        return nullptr;
    return workbook;
}

} // namespace talvex
