#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <zip.h>

#include "workbook/sheetscanner.h"
#include "workbook/workbook.h"

namespace talvex {

// The pieces every part of an .xlsx package is read with: the workbook reader's small parts
// (relationships, workbook, styles, shared strings) and the sheet parser's large ones.

// The name without its namespace prefix: "x:c" and "c" are the same element.
std::string_view XlsxLocalName(const char* name);
// The value of the attribute of that local name, or null.
const char* XlsxAttr(const char** atts, std::string_view name);
// A package-relative path: an absolute target is rooted at the package, a relative one at
// base (the referring part's folder, with its slash); "." and ".." are resolved.
std::string XlsxResolveTarget(const std::string& base, const std::string& target);
// Text cells carry what XML cannot (control characters) as "_xHHHH_", and a literal "_x" as
// "_x005F_x": decoded, a cell is what was written.
void XlsxDecodeEscapes(std::string& text);

// Hands each chunk of a part to feed (last: the part's end) until the part ends, feed
// refuses one (false: feed has said why in error) or done says enough; false also when the
// part cannot be read, with the stream's reason. readAhead inflates on a second thread.
bool ForEachPartChunk(zip_t* zip, const std::string& entry, size_t maxBytes, bool readAhead,
                      TWorkbookError& error,
                      const std::function<bool(const char* data, size_t size, bool last)>& feed,
                      const std::function<bool()>& done = {});

// What a part parse says when the scanner stops on its own: a document type (never needed
// by a package part; refusing one refuses entity expansion) or damage, with the part's name
// and the offset in the part where it broke.
TWorkbookError XlsxScanError(const TSheetScanner& scanner, const std::string& entry);

// Thrown by a TXmlPart handler to stop the parse with a reason.
struct TPartError {
    TWorkbookError error;
};

inline constexpr const char* kXlsxCellTooLong = "a cell holds more than 32,767 characters";

// Streams one small part through the sheet scanner into callbacks by local name. A callback
// that throws stops the parse: TPartError with its reason, anything else with its words.
class TXmlPart : private TSheetScanner::THandler {
public:
    using TStart = std::function<void(std::string_view name, const char** atts)>;
    using TEnd = std::function<void(std::string_view name)>;
    using TText = std::function<void(const char* text, int length)>;

    TStart onStart;
    TEnd onEnd;
    TText onText;

    TXmlPart() : FScanner(*this) {}
    TXmlPart(const TXmlPart&) = delete;
    TXmlPart& operator=(const TXmlPart&) = delete;

    bool Parse(zip_t* zip, const std::string& entry, size_t maxBytes, TWorkbookError& error);

private:
    template <typename F> void Guarded(F&& call);
    void Start(const char* name, const char** atts) override;
    void End(const char* name) override;
    void Text(const char* text, size_t length) override;
    void StopWith(TWorkbookError reason);

    TSheetScanner FScanner;
    bool FStop = false;
    TWorkbookError FStopReason;
};

} // namespace talvex
