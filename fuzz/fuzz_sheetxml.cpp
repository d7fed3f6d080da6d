// The sheet scanner on any bytes: fed whole and fed in small pieces it must tell the same story,
// and where expat reads the same document, the same elements, attributes and text.
#include <expat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "workbook/sheetscanner.h"
#include "fuzzcommon.h"

namespace {

using talvex::TSheetScanner;

// Every event as a line of text, adjacent text pieces joined.
struct TRecorder : TSheetScanner::THandler {
    std::string log, text;
    void Flush() {
        if (!text.empty())
            log += "T" + text + "\n";
        text.clear();
    }
    void Start(const char* name, const char** atts) override {
        Flush();
        log += "S";
        log += name;
        for (int i = 0; atts[i]; i += 2)
            log += std::string(" ") + atts[i] + "=" + atts[i + 1];
        log += "\n";
    }
    void End(const char* name) override {
        Flush();
        log += std::string("E") + name + "\n";
    }
    void Text(const char* t, size_t length) override {
        if (length == 0)
            std::abort(); // pieces are never empty
        text.append(t, length);
    }
};

bool sawDoctype = false;
void ExpatStart(void* r, const char* n, const char** a) {
    static_cast<TRecorder*>(r)->Start(n, a);
}
void ExpatEnd(void* r, const char* n) {
    static_cast<TRecorder*>(r)->End(n);
}
void ExpatText(void* r, const char* t, int l) {
    static_cast<TRecorder*>(r)->Text(t, static_cast<size_t>(l));
}
void ExpatDoctype(void*, const char*, const char*, const char*, int) {
    sawDoctype = true;
}

// Names beyond ASCII follow XML's current rules here and older, narrower ones in expat.
bool MaybeNonAsciiName(const char* x, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(x[i]), b = static_cast<unsigned char>(x[i - 1]);
        if (c >= 0x80 && (b == '<' || b == '?' || b == ':' || b == '_' || b == '-' || b == '.' || b == ' ' ||
                          b >= 0x80 || std::isalnum(b)))
            return true;
    }
    return false;
}

} // namespace

int FuzzSheetXml(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 16;
    const char* xml = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    TRecorder whole, cut;
    TSheetScanner a(whole), b(cut);
    const std::vector<char> copy(xml, xml + n); // its own allocation, so a read past the end is caught
    const bool okWhole = a.Parse(copy.data(), n, true);
    bool okCut = true;
    for (size_t at = 0; okCut; at += chunk) {
        const size_t length = at < n ? std::min(chunk, n - at) : 0;
        const std::vector<char> piece(xml + at, xml + at + length);
        okCut = b.Parse(piece.data(), length, length == 0);
        if (length == 0)
            break;
    }
    whole.Flush();
    cut.Flush();
    if (okWhole != okCut || a.Error() != b.Error() || whole.log != cut.log ||
        a.SawDoctype() != b.SawDoctype())
        std::abort();

    XML_Parser parser = XML_ParserCreate("UTF-8");
    TRecorder expat;
    XML_SetUserData(parser, &expat);
    XML_SetElementHandler(parser, &ExpatStart, &ExpatEnd);
    XML_SetCharacterDataHandler(parser, &ExpatText);
    sawDoctype = false;
    XML_SetStartDoctypeDeclHandler(parser, &ExpatDoctype);
    const bool okExpat = XML_Parse(parser, xml, static_cast<int>(n), 1) == XML_STATUS_OK && !sawDoctype;
    XML_ParserFree(parser);
    expat.Flush();
    if (okExpat && !okWhole)
        std::abort(); // refuses a document expat reads
    if (okWhole && !okExpat && !MaybeNonAsciiName(xml, n))
        std::abort(); // reads a document expat refuses
    if (okWhole && okExpat && expat.log != whole.log)
        std::abort();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzSheetXml)
