// .xlsx workbooks: the package's workbook part, its relationships, styles and shared strings;
// each sheet is streamed by the sheet parser.
#include "xlsxreader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <zip.h>

#include "common/cpointer.h"
#include "common/textcodec.h"
#include "workbook/xlsxpart.h"
#include "workbook/xlsxsheet.h"

namespace talvex {

namespace {

using TZipPtr = TCPtr<zip_t, zip_discard>;

// Reads the package's small parts once in Load and keeps what every sheet needs in FCells; each
// ReadSheet then streams one sheet part through a fresh parser that reads FCells by reference.
class TXlsxWorkbook : public TWorkbook {
public:
    TXlsxWorkbook(TZipPtr zip, const TWorkbookLimits& limits) : FZip(std::move(zip)), FLimits(limits) {}

    // The order matters: ReadWorkbook is what finds the styles and shared-strings parts, so the
    // two later reads would see empty part names without it. A package with no styles or
    // shared-strings part still loads.
    bool Load(TWorkbookError& error) {
        if (!ReadWorkbook(error) || !ReadStyles(error) || !ReadSharedStrings(error))
            return false;
        return true;
    }

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }

    // An allocation failure anywhere in the read leaves sheet empty rather than half filled, and
    // reports it as out of memory.
    bool ReadSheet(size_t index, TSheetText& sheet, TWorkbookError& error) override {
        try {
            return ReadSheetText(index, sheet, error);
        } catch (const std::bad_alloc&) {
            sheet = TSheetText{};
            error = OutOfMemory();
            return false;
        }
    }

    bool ReadSheetText(size_t index, TSheetText& sheet, TWorkbookError& error) {
        if (index >= FSheetParts.size()) {
            error = WorkbookError(TWorkbookStatus::NoSuchSheet, "no such sheet");
            return false;
        }
        sheet = TSheetText{};
        // A new parser on each call, so no row or cell state carries over from one sheet to the
        // next.
        TXlsxSheetParser parser(FCells, FLimits);
        if (!parser.Parse(FZip.get(), FSheetParts[index], error))
            return false;
        // A sheet past a limit still parses successfully, with tooLarge set; only here does it
        // become a failure, carrying the limit the parser met.
        if (parser.tooLarge) {
            error = parser.reason;
            return false;
        }
        ShapeSheet(std::move(parser.rows), parser.firstColumn, sheet);
        return true;
    }

private:
    // Fills targets by relationship Id. A repeated Id keeps the last Target, and a Relationship
    // that lacks either attribute is skipped. The part is capped at 16 MiB.
    bool ReadRelationships(const std::string& part, std::map<std::string, std::string>& targets,
                           TWorkbookError& error) {
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "Relationship") {
                const char* id = XlsxAttr(atts, "Id");
                const char* target = XlsxAttr(atts, "Target");
                if (id && target)
                    targets[id] = target;
            }
        };
        return xml.Parse(FZip.get(), part, 16 << 20, error);
    }

    bool ReadWorkbook(TWorkbookError& error) {
        // The workbook part is named by the package's root relationships.
        std::map<std::string, std::string> root;
        std::string workbookPart = "xl/workbook.xml";
        // Root relationships are optional: if they are absent or unreadable, the conventional name
        // stands and their errors are dropped.
        TWorkbookError ignored;
        if (zip_name_locate(FZip.get(), "_rels/.rels", 0) >= 0 &&
            ReadRelationships("_rels/.rels", root, ignored)) {
            TXmlPart rels;
            rels.onStart = [&](std::string_view name, const char** atts) {
                const char* type = XlsxAttr(atts, "Type");
                const char* target = XlsxAttr(atts, "Target");
                // Among several officeDocument relationships the last one wins; its target is
                // resolved from the package root, since the base is empty.
                if (name == "Relationship" && type && target &&
                    std::string_view(type).ends_with("/officeDocument"))
                    workbookPart = XlsxResolveTarget("", target);
            };
            rels.Parse(FZip.get(), "_rels/.rels", 16 << 20, ignored);
        }
        // A Word document or a presentation is a package of the same kind.
        if (workbookPart.starts_with("word/") || workbookPart.starts_with("ppt/")) {
            error = WorkbookError(TWorkbookStatus::NotWorkbook,
                                  "not an Excel workbook: the package holds " + workbookPart);
            return false;
        }
        // For "xl/workbook.xml", base is "xl/" and relsPart is "xl/_rels/workbook.xml.rels"; a
        // workbook part at the root gives an empty base and "_rels/workbook.xml.rels".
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
                const char* sheetName = XlsxAttr(atts, "name");
                // XlsxAttr matches local names, so "id" also finds a namespaced attribute such as
                // "r:id".
                const char* id = XlsxAttr(atts, "id");
                if (sheetName && id)
                    sheets.push_back({sheetName, id});
            } else if (name == "workbookPr") {
                const char* d1904 = XlsxAttr(atts, "date1904");
                // Only "1" or "true" switches to the 1904 system; any other value keeps the offset
                // at 0. CellText adds this offset to date-formatted numbers.
                if (d1904 && (std::strcmp(d1904, "1") == 0 || std::strcmp(d1904, "true") == 0))
                    FCells.dateOffset = 1462;
            }
        };
        if (!xml.Parse(FZip.get(), workbookPart, 64 << 20, error))
            return false;
        // A sheet whose id has no relationship is dropped from both lists, so FSheetNames[i] and
        // FSheetParts[i] always describe the same sheet.
        for (const auto& [sheetName, id] : sheets) {
            const auto it = targets.find(id);
            if (it == targets.end())
                continue;
            FSheetNames.push_back(sheetName);
            FSheetParts.push_back(XlsxResolveTarget(base, it->second));
        }
        // Targets are matched by substring and visited in Id order, so when several relationships
        // match, the one with the greatest Id wins.
        for (const auto& [id, target] : targets) {
            if (target.find("sharedStrings") != std::string::npos)
                FSharedStringsPart = XlsxResolveTarget(base, target);
            else if (target.find("styles") != std::string::npos)
                FStylesPart = XlsxResolveTarget(base, target);
        }
        return true;
    }

    bool ReadStyles(TWorkbookError& error) {
        if (FStylesPart.empty() || zip_name_locate(FZip.get(), FStylesPart.c_str(), 0) < 0)
            return true;
        // Custom formats are keyed by numFmtId. Only numFmt elements read before an xf can apply
        // to it; an id not found here falls back to the built-in format, and an xf without
        // numFmtId gets format 0.
        std::map<int, TCellFormat> custom;
        // Only xf elements inside cellXfs are collected, and xf elements outside it are ignored.
        // As a result, styleFormats[k] is the format of the k-th cellXfs entry, which is the index
        // a cell's s attribute names.
        bool inCellXfs = false;
        TXmlPart xml;
        xml.onStart = [&](std::string_view name, const char** atts) {
            if (name == "numFmt") {
                const char* id = XlsxAttr(atts, "numFmtId");
                const char* code = XlsxAttr(atts, "formatCode");
                if (id && code)
                    custom[std::atoi(id)] = CustomNumberFormat(code);
            } else if (name == "cellXfs") {
                inCellXfs = true;
            } else if (name == "xf" && inCellXfs) {
                const char* id = XlsxAttr(atts, "numFmtId");
                const int fmt = id ? std::atoi(id) : 0;
                const auto it = custom.find(fmt);
                FCells.styleFormats.push_back(it != custom.end() ? it->second : BuiltInNumberFormat(fmt));
            }
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "cellXfs")
                inCellXfs = false;
        };
        return xml.Parse(FZip.get(), FStylesPart, 64 << 20, error);
    }

    bool ReadSharedStrings(TWorkbookError& error) {
        if (FSharedStringsPart.empty() || zip_name_locate(FZip.get(), FSharedStringsPart.c_str(), 0) < 0)
            return true;
        std::string current;
        bool inText = false;
        // A depth count rather than a flag, so the t text of phonetic runs, nested or not, is kept
        // out of the string.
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
            // A coarse cap on raw bytes while the text accumulates, so a huge run stops early; the
            // exact UTF-16 count waits for the string's end.
            if (current.size() + static_cast<size_t>(length) > 4 * FLimits.maxCellChars)
                throw TPartError{WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong)};
            current.append(text, static_cast<size_t>(length));
        };
        xml.onEnd = [&](std::string_view name) {
            if (name == "t") {
                inText = false;
            } else if (name == "rPh") {
                --phonetic;
            } else if (name == "si") {
                // The byte size is checked first, because UTF-8 never takes fewer bytes than the
                // UTF-16 units it encodes; only longer strings pay for the count.
                if (current.size() > FLimits.maxCellChars && Utf16Length(current) > FLimits.maxCellChars)
                    throw TPartError{WorkbookError(TWorkbookStatus::CellTooLong, kXlsxCellTooLong)};
                // A string of 15 bytes or fewer counts only its object; a longer one also adds its
                // bytes and a terminator. For example, a 20-byte string adds sizeof(std::string) +
                // 21.
                tableBytes += sizeof(std::string) + (current.size() > 15 ? current.size() + 1 : 0);
                if (tableBytes > FLimits.maxSharedStringBytes)
                    throw TPartError{
                        WorkbookError(TWorkbookStatus::TooLarge,
                                      "the shared strings of the workbook are larger than allowed")};
                XlsxDecodeEscapes(current);
                // Strings are appended in si order, so a cell's s value indexes this vector
                // directly.
                FCells.sharedStrings.push_back(std::move(current));
                // Puts current back into a known empty state after the move.
                current = std::string();
            }
        };
        // The same limit also caps the part's inflated bytes.
        return xml.Parse(FZip.get(), FSharedStringsPart, FLimits.maxSharedStringBytes, error);
    }

    TZipPtr FZip; // the package, read only: discarded, never written back
    TWorkbookLimits FLimits;
    std::string FBase;
    std::vector<std::string> FSheetNames;
    std::vector<std::string> FSheetParts;
    std::string FSharedStringsPart, FStylesPart;
    // Filled only during Load, and afterwards only read, by reference, by each sheet parser.
    TXlsxCells FCells;
};

} // namespace

std::unique_ptr<TWorkbook> OpenXlsx(const std::string& path, TWorkbookError& error,
                                    const TWorkbookLimits& limits) {
    int code = 0;
    // The error code from opening is not reported; any failure to open is described as a damaged
    // package.
    TZipPtr zip(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!zip) {
        error = WorkbookError(TWorkbookStatus::Damaged,
                              "the workbook is damaged (its zip package does not open)");
        return nullptr;
    }
    // An allocation failure while constructing or loading becomes an out-of-memory error instead
    // of escaping.
    try {
        auto workbook = std::make_unique<TXlsxWorkbook>(std::move(zip), limits);
        if (!workbook->Load(error))
            return nullptr;
        return workbook;
    } catch (const std::bad_alloc&) {
        error = OutOfMemory();
        return nullptr;
    }
}

} // namespace talvex
