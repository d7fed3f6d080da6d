// The pieces every part of an .xlsx package is read with.
#include "xlsxpart.h"

#include <cstring>
#include <vector>

#include "common/textcodec.h"
#include "workbook/zippart.h"

namespace talvex {

// The text after the last colon: "x:row" gives "row", and "row" is returned unchanged. The view
// points into name and lives only as long as it does.
std::string_view XlsxLocalName(const char* name) {
    // Namespaces are not processed: a prefix is dropped, whatever it is bound to.
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// atts alternates names and values and ends with a null name; the first attribute whose local name
// matches wins, and null means there is none.
const char* XlsxAttr(const char** atts, std::string_view name) {
    for (int i = 0; atts[i]; i += 2)
        if (XlsxLocalName(atts[i]) == name)
            return atts[i + 1];
    return nullptr;
}

// A target starting with '/' is taken from the package root; any other is appended to base with no
// separator added, so base must end in '/'. Base "xl/worksheets/" with "../sharedStrings.xml"
// gives "xl/sharedStrings.xml". A ".." at the root is dropped, and the result never starts with a
// slash.
std::string XlsxResolveTarget(const std::string& base, const std::string& target) {
    const std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // The condition is <= so the piece after the last slash is read; when joined ends in '/', that
    // piece is empty and skipped.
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

namespace {

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

// The code unit of an escape "_xHHHH_" at text[i], or -1.
int EscapedUnit(const std::string& text, size_t i) {
    // An escape takes 7 characters: "_x", four hex digits and "_"; "_x000D_" gives 13.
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

} // namespace

// Consecutive escapes are gathered into one UTF-16 run before conversion, so a surrogate pair
// written as two escapes becomes one character; "_x0041_B" becomes "AB". An "_x" that does not
// start a valid escape stays as written, and text with no "_x" is left untouched.
void XlsxDecodeEscapes(std::string& text) {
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
        // The search starts past i so that the "_x" at i, which failed as an escape, is copied as
        // text rather than found again forever.
        const size_t next = text.find("_x", i + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        out.append(text, i, end - i);
        i = end;
    }
    text = std::move(out);
}

// Each chunk goes to feed, with last set on End. done, when given, can end the read early once the
// caller has what it needs, before the part is fully inflated. This function sets error only for
// stream failures: TooLarge stays TooLarge and anything else is Damaged. A false feed leaves its
// own error.
bool ForEachPartChunk(zip_t* zip, const std::string& entry, size_t maxBytes, bool readAhead,
                      TWorkbookError& error,
                      const std::function<bool(const char* data, size_t size, bool last)>& feed,
                      const std::function<bool()>& done) {
    TZipPartStream part(zip, entry, maxBytes, readAhead);
    for (;;) {
        const char* data = nullptr;
        size_t size = 0;
        const TZipPartStream::TStatus status = part.Next(data, size);
        if (status != TZipPartStream::TStatus::Chunk && status != TZipPartStream::TStatus::End) {
            error = WorkbookError(status == TZipPartStream::TStatus::TooLarge ? TWorkbookStatus::TooLarge
                                                                              : TWorkbookStatus::Damaged,
                                  part.Error(status));
            return false;
        }
        const bool last = status == TZipPartStream::TStatus::End;
        if (!feed(data, size, last))
            return false;
        if (last || (done && done()))
            return true;
    }
}

// A scan that ran out of memory reports OutOfMemory, and a document type declaration has its own
// message; anything else is Damaged, naming the entry and carrying the scanner's offset.
TWorkbookError XlsxScanError(const TSheetScanner& scanner, const std::string& entry) {
    const TScanResult scan = scanner.Result();
    if (scan.status == TScanStatus::OutOfMemory)
        return OutOfMemory();
    return WorkbookError(TWorkbookStatus::Damaged,
                         scan.status == TScanStatus::Doctype
                             ? "the workbook holds a document type declaration"
                             : "the workbook is damaged (" + entry + "): " + scan.text,
                         scan.offset);
}

bool TXmlPart::Parse(zip_t* zip, const std::string& entry, size_t maxBytes, TWorkbookError& error) {
    return ForEachPartChunk(zip, entry, maxBytes, false, error,
                            [&](const char* data, size_t size, bool last) {
                                if (FScanner.Parse(data, size, last))
                                    return true;
                                // A stop requested from a handler takes precedence over the
                                // scanner's own error.
                                error = FStop ? FStopReason : XlsxScanError(FScanner, entry);
                                return false;
                            });
}

// After a stop, later callbacks are skipped. Exceptions from a handler become the stop reason, and
// stopping the scanner makes Parse fail with that reason; a TPartError carries its error as it is.
template <typename F> void TXmlPart::Guarded(F&& call) {
    if (FStop)
        return;
    try {
        call();
    } catch (const TPartError& e) {
        StopWith(e.error);
    } catch (const std::bad_alloc&) {
        StopWith(OutOfMemory());
    } catch (const std::exception& e) {
        StopWith(WorkbookError(TWorkbookStatus::Damaged, e.what()));
    }
}

void TXmlPart::Start(const char* name, const char** atts) {
    if (onStart)
        Guarded([&] { onStart(XlsxLocalName(name), atts); });
}

void TXmlPart::End(const char* name) {
    if (onEnd)
        Guarded([&] { onEnd(XlsxLocalName(name)); });
}

void TXmlPart::Text(const char* text, size_t length) {
    // The length is narrowed to int for onText.
    if (onText)
        Guarded([&] { onText(text, static_cast<int>(length)); });
}

void TXmlPart::StopWith(TWorkbookError reason) {
    FStop = true;
    FStopReason = std::move(reason);
    FScanner.Stop();
}

} // namespace talvex
