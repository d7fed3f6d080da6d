#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace talvex {

// How a scan ended: Ok while it goes on or once it ended well.
enum class TScanStatus : uint8_t { Ok, Stopped, Malformed, Doctype, OutOfMemory, HandlerFailed };
using TScanResult = TResult<TScanStatus>;

// A streaming XML scanner for the worksheets of an .xlsx package, where expat costs most of the time of a
// large sheet. It is a push parser with expat's callback shape: chunks go in, Start/End/Text come out.
//
// It checks what keeps a damaged or hostile part from being read as a sheet: balanced tags, one root element,
// attribute syntax and uniqueness, references, the characters XML allows and UTF-8 everywhere, the XML
// declaration, and bounded nesting and tag size. It is not a general XML parser: a document type declaration
// is refused (so no entity can be declared), and the input is UTF-8 whatever the declaration names, as expat
// was told. Namespaces are not processed: names come as written. Names beyond ASCII follow XML's present
// name classes, which are wider than expat's: such a name expat refuses may pass here; Excel writes none.
//
// Memory is bounded by the largest tag (kMaxTag) and the open element names; text is never accumulated: it
// goes to Text in pieces as it arrives, so a handler must append pieces itself.
class TSheetScanner {
public:
    struct THandler {
        virtual ~THandler() = default;
        // name: the element's qualified name as written ("c", "x:c"), NUL-terminated.
        // atts: name, value, name, value, ..., nullptr; references in values are decoded, and tab, line feed
        // and carriage return in them become spaces as in any attribute without a declared type.
        // Both stay valid until the callback returns.
        virtual void Start(const char* name, const char** atts) = 0;
        virtual void End(const char* name) = 0;
        // Character data inside the root element, decoded, line ends as line feeds, possibly split in pieces.
        // Whitespace outside the root element is not reported.
        virtual void Text(const char* text, size_t length) = 0;
    };

    // Hostile input meets these before memory runs out: elements open at once, and the bytes of one tag,
    // reference or XML declaration, and of the open elements' names together.
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxTag = size_t{1} << 20;

    explicit TSheetScanner(THandler& handler);

    // Feeds the next chunk; final with the last one (which may be empty). False on an error, after Stop(),
    // or when called again after the final chunk. An exception from the handler other than std::bad_alloc
    // passes through and leaves the scanner failed.
    bool Parse(const char* data, size_t length, bool final);
    // From inside a callback: Parse returns false and no callback follows. Error() stays empty.
    void Stop() { FStopped = true; }
    bool Stopped() const { return FStopped; }
    // A <!DOCTYPE was met; it is an error and no callback follows it.
    bool SawDoctype() const { return FDoctype; }
    // Why Parse failed, in English, with the byte offset in the whole input: "mismatched tag at byte 1234".
    const std::string& Error() const { return FError; }
    // The same as one value: the status, the byte offset where the scan failed, and Error().
    TScanResult Result() const;

private:
    enum class TMode : uint8_t { Content, Comment, CData, Instruction };
    struct TOpen {
        uint32_t offset; // of the name in FStackNames
        uint32_t length;
    };

    const char* Scan(const char* p, const char* end, bool final);
    const char* Markup(const char* p, const char* end);
    const char* StartTag(const char* p, const char* end);
    const char* EndTag(const char* p, const char* end);
    template <bool InCData> const char* Chars(const char* p, const char* end, bool final);
    const char* Outside(const char* p, const char* end);
    const char* SkipUntil(std::string_view close, const char* p, const char* end);
    const char* CheckChar(const char* p, const char* end);
    const char* SeekChecked(char mark, const char* p, const char* end);
    const char* Instruction(const char* p, const char* end);
    const char* Declaration(const char* p, const char* q, const char* limit, const char* end);
    const char* Reference(const char* p, const char* end, char* out, size_t& length);
    template <bool Copy> const char* ScanName(const char* p, const char* end, const char* what, char* out);
    bool DuplicateAttribute();
    const char* Short(const char* at);
    const char* Incomplete(const char* at, const char* end, bool final);
    bool Emit(const char* text, size_t length);
    void Finish();
    const char* Fail(const char* what, const char* at);
    void FailAt(std::string what, uint64_t offset);

    THandler& FHandler;
    TMode FMode = TMode::Content;
    bool FStarted = false; // past a byte order mark
    bool FAfterCR = false; // the last byte seen was a carriage return in text: a line feed next is dropped
    bool FRootSeen = false, FRootDone = false;
    bool FStopped = false, FFailed = false, FFinished = false, FDoctype = false;
    std::string FError;
    TScanStatus FStatus = TScanStatus::Ok;
    uint64_t FErrorOffset = 0;
    const char* FShort = nullptr; // where a construct cut by the end of the buffer starts
    const char* FBegin = nullptr; // the buffer being scanned, which starts at FOffset in the input
    uint64_t FOffset = 0;
    uint64_t FDeclarationAt = 0; // where an XML declaration may stand: first, or after a byte order mark
    std::string FCarry;          // the unfinished tail of the previous chunk
    std::vector<char> FTag;      // the name and attributes of the current tag, NUL-terminated
    std::vector<const char*> FAtts;
    std::vector<std::string_view> FNames; // to find a repeated attribute among many
    std::vector<TOpen> FStack;
    std::string FStackNames; // the open elements' names, each NUL-terminated
};

} // namespace talvex
