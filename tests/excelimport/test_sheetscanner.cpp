// The worksheet scanner: the same events however the input is cut, decoding, damaged XML refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "workbook/sheetscanner.h"

using namespace talvex;

namespace {

// Writes the events down as lines. Text pieces in a row are joined: where text is cut is not part of what
// a document says.
class TRecorder : public TSheetScanner::THandler {
public:
    // Stops the scanner from inside the callback with this number (1-based).
    void StopAt(TSheetScanner& scanner, size_t call) {
        // The scanner is kept only so it can be stopped. calls is incremented before it is
        // compared, so the count is 1-based and an FStopAt of 0 never stops anything.
        FScanner = &scanner;
        FStopAt = call;
    }

    // atts holds name and value pointers in turn, ending with a null pointer. Gathered text is
    // flushed first so it is listed before the tag, and each value sits in brackets so an empty
    // value still shows as [].
    void Start(const char* name, const char** atts) override {
        Flush();
        std::string line = std::string("<") + name;
        for (size_t i = 0; atts[i]; i += 2)
            line += std::string(" ") + atts[i] + "=[" + atts[i + 1] + "]";
        Event(line + ">");
    }
    void End(const char* name) override {
        Flush();
        Event(std::string("</") + name + ">");
    }
    // Each piece counts as a callback even though pieces are joined in the record. largestPiece
    // keeps the biggest single piece for the size-bound check.
    void Text(const char* text, size_t length) override {
        EXPECT_GT(length, 0u) << "an empty text piece";
        Called("text");
        FText.append(text, length);
        largestPiece = std::max(largestPiece, length);
    }
    // Text after the last tag would otherwise stay unlisted, so it is flushed before the events
    // are returned.
    std::vector<std::string> Events() {
        Flush();
        return FEvents;
    }

    size_t calls = 0;
    size_t largestPiece = 0;

private:
    void Event(std::string line) {
        Called(line);
        FEvents.push_back(std::move(line));
    }
    void Called(const std::string& what) {
        // FScanner is set only by StopAt, so without it this check never fires. With it, any
        // callback after Stop() fails the test.
        EXPECT_FALSE(FScanner && FScanner->Stopped()) << "a callback after Stop(): " << what;
        if (++calls == FStopAt)
            FScanner->Stop();
    }
    void Flush() {
        if (!FText.empty())
            FEvents.push_back("text[" + FText + "]");
        FText.clear();
    }

    TSheetScanner* FScanner = nullptr;
    size_t FStopAt = 0;
    std::string FText;
    std::vector<std::string> FEvents;
};

// Holds what one parse leaves behind: whether every Parse call succeeded, the error text, whether
// a document type was seen, the recorded events and the largest text piece.
struct TOutcome {
    bool ok = false;
    std::string error;
    bool doctype = false;
    std::vector<std::string> events;
    size_t largestPiece = 0;
};

// Feeds the input cut at the given offsets (ascending), the last piece marked final.
TOutcome Feed(const std::string& xml, const std::vector<size_t>& cuts) {
    TRecorder recorder;
    TSheetScanner scanner(recorder);
    TOutcome outcome;
    size_t from = 0;
    outcome.ok = true;
    // Piece i runs from the previous cut to cuts[i], and the extra last pass takes the rest of the
    // input with final set. For a 12-byte input with cuts {5}, that is bytes 0 to 5 not final,
    // then 5 to 12 final. The loop stops at the first failed Parse.
    for (size_t i = 0; i <= cuts.size() && outcome.ok; ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : xml.size();
        outcome.ok = scanner.Parse(xml.data() + from, to - from, i == cuts.size());
        from = to;
    }
    // The outcome is read after the loop, whether the parse finished or failed.
    outcome.error = scanner.Error();
    outcome.doctype = scanner.SawDoctype();
    outcome.events = recorder.Events();
    outcome.largestPiece = recorder.largestPiece;
    return outcome;
}

TOutcome Whole(const std::string& xml) {
    return Feed(xml, {});
}

TOutcome InChunks(const std::string& xml, size_t chunk) {
    std::vector<size_t> cuts;
    // Cut points fall every chunk bytes, strictly before the end. A 10-byte input in chunks of 4
    // is cut at 4 and 8, giving pieces of 4, 4 and 2.
    for (size_t at = chunk; at < xml.size(); at += chunk)
        cuts.push_back(at);
    return Feed(xml, cuts);
}

// The outcome of the whole input must not change when it is cut in two anywhere, or fed a byte at a time.
void ExpectSameWhereverCut(const std::string& xml) {
    const TOutcome whole = Whole(xml);
    // The cut runs from 0 to the full size inclusive, so both an empty first piece and an empty
    // final piece are tried. The first difference ends the check.
    for (size_t at = 0; at <= xml.size(); ++at) {
        const TOutcome cut = Feed(xml, {at});
        ASSERT_EQ(cut.ok, whole.ok) << "cut at " << at << ": " << cut.error;
        ASSERT_EQ(cut.error, whole.error) << "cut at " << at;
        ASSERT_EQ(cut.events, whole.events) << "cut at " << at;
    }
    // Feeding a byte at a time splits every name, reference and multi-byte character.
    const TOutcome bytes = InChunks(xml, 1);
    EXPECT_EQ(bytes.ok, whole.ok);
    EXPECT_EQ(bytes.error, whole.error);
    EXPECT_EQ(bytes.events, whole.events);
}

// Each level adds the three bytes "<a>", so the opening tag at depth d starts at byte 3(d-1). The
// too-deep case expects its error at byte 768, the start of tag kMaxDepth+1, which puts kMaxDepth
// at 256.
std::string Nested(size_t depth) {
    std::string xml;
    for (size_t i = 0; i < depth; ++i)
        xml += "<a>";
    for (size_t i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

// A sheet as Excel writes it, with a bit of everything other writers add.
const std::string kSheet =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<!-- written by hand -->\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:x='urn:x'><sheetData>\n"
    "  <row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
    "<c r=\"B1\" t=\"inlineStr\"><is><t>工号 &amp; 姓名</t></is></c>"
    "<x:c r='C1' t='str'><x:v><![CDATA[a<b>&amp;]]]]></x:v></x:c></row>\r\n"
    "  <row r=\"2\" ><c r=\"A2\" s=\"3\"><v>41032.5</v></c><c r=\"B2\"/>"
    "<c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">&#x1F600;&#13;\r\nline&#9;"
    "&lt;&gt;&quot;&apos;</t></is></c></row><?pi inside?>\n"
    "</sheetData></worksheet>\n<!-- trailing -->\n";

TEST(SheetScanner, EventsDoNotDependOnWhereTheInputIsCut) {
    // The prolog, the comments, the instruction inside the sheet and the trailing comment produce
    // no events. Spaces between elements inside the root come out as text, with each \r\n turned
    // into \n.
    const TOutcome whole = Whole(kSheet);
    ASSERT_TRUE(whole.ok) << whole.error;
    // An empty element such as <c r="B2"/> yields a start and an end event. &#13; stays a carriage
    // return while the literal \r\n after it becomes \n, and &#x1F600; becomes its four-byte UTF-8
    // form.
    const std::vector<std::string> expected = {
        "<worksheet xmlns=[http://schemas.openxmlformats.org/spreadsheetml/2006/main] xmlns:x=[urn:x]>",
        "<sheetData>",
        "text[\n  ]",
        "<row r=[1] spans=[1:3]>",
        "<c r=[A1] t=[s]>",
        "<v>",
        "text[0]",
        "</v>",
        "</c>",
        "<c r=[B1] t=[inlineStr]>",
        "<is>",
        "<t>",
        "text[工号 & 姓名]",
        "</t>",
        "</is>",
        "</c>",
        "<x:c r=[C1] t=[str]>",
        "<x:v>",
        "text[a<b>&amp;]]]",
        "</x:v>",
        "</x:c>",
        "</row>",
        "text[\n  ]",
        "<row r=[2]>",
        "<c r=[A2] s=[3]>",
        "<v>",
        "text[41032.5]",
        "</v>",
        "</c>",
        "<c r=[B2]>",
        "</c>",
        "<c r=[C2] t=[inlineStr]>",
        "<is>",
        "<t xml:space=[preserve]>",
        "text[\xF0\x9F\x98\x80\r\nline\t<>\"']",
        "</t>",
        "</is>",
        "</c>",
        "</row>",
        "text[\n]",
        "</sheetData>",
        "</worksheet>",
    };
    EXPECT_EQ(whole.events, expected);
    ExpectSameWhereverCut(kSheet);
}

// The sheet has 3000 rows, each with five pairs of cells: a shared-string cell followed by an
// inline-string cell.
TEST(SheetScanner, LargeSheetInChunksMatchesWhole) {
    std::string xml = "<worksheet><sheetData>";
    for (int r = 1; r <= 3000; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 5; ++c)
            xml += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) +
                   "\" t=\"s\"><v>" + std::to_string(r * 5 + c) + "</v></c><c><is><t>名&amp;字\r\n" +
                   std::to_string(c) + "</t></is></c>";
        xml += "</row>\n";
    }
    xml += "</sheetData></worksheet>";
    const TOutcome whole = Whole(xml);
    ASSERT_TRUE(whole.ok) << whole.error;
    // Each pair gives 12 events: 5 for the shared-string cell and 7 for the inline one. Each row
    // adds its start, its end and the newline text after it, so 1 + 60 + 2 = 63. The four outer
    // start and end tags bring the total to 3000 × 63 + 4 = 189004.
    ASSERT_EQ(whole.events.size(), 3000u * (1 + 5 * 12 + 2) + 4);
    // Chunk sizes include single bytes, an odd small size, 4096 and one past it, and 256 KiB.
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{4097}, size_t{1} << 18}) {
        const TOutcome cut = InChunks(xml, chunk);
        EXPECT_TRUE(cut.ok) << chunk << ": " << cut.error;
        EXPECT_EQ(cut.events, whole.events) << "in chunks of " << chunk;
    }
}

TEST(SheetScanner, DecodesReferencesCDataAndLineEnds) {
    struct TCase {
        const char* what;
        std::string xml;
        std::vector<std::string> events;
    };
    // In attribute values, literal whitespace becomes a space while referenced characters stay. So
    // w="1\r\n2\t3&#10;&#9;" gives "1 2 3" followed by a newline and a tab, with \r\n counted as
    // one space. In text, \r\n and a lone \r each become \n, so \r\r\n gives two.
    const TCase cases[] = {
        {"predefined entities", "<a>x &amp; &lt;&gt;&quot;&apos;</a>", {"<a>", "text[x & <>\"']", "</a>"}},
        {"character references",
         "<a>&#65;&#x42;&#x0063;&#0000000100;&#xe9;&#x4E2D;&#x10FFFF;</a>",
         {"<a>", "text[ABcd\xC3\xA9\xE4\xB8\xAD\xF4\x8F\xBF\xBF]", "</a>"}},
        {"CDATA keeps markup as text", "<a><![CDATA[<b>&amp;]]]]></a>", {"<a>", "text[<b>&amp;]]]", "</a>"}},
        {"empty CDATA", "<a><![CDATA[]]></a>", {"<a>", "</a>"}},
        {"line ends", "<a>1\r\n2\r3\n4\r\r\n5\r</a>", {"<a>", "text[1\n2\n3\n4\n\n5\n]", "</a>"}},
        {"line ends in CDATA", "<a><![CDATA[1\r\n2\r]]></a>", {"<a>", "text[1\n2\n]", "</a>"}},
        {"a referenced carriage return stays",
         "<a>&#13;\r\n&#xD;&#10;</a>",
         {"<a>", "text[\r\n\r\n]", "</a>"}},
        {"attribute values",
         "<a v='x&amp;\"y' w=\"1\r\n2\t3&#10;&#9;\" e=''/>",
         {"<a v=[x&\"y] w=[1 2 3\n\t] e=[]>", "</a>"}},
        {"whitespace inside tags", "<a\n b\t=\r\n'c'  ></a\n>", {"<a b=[c]>", "</a>"}},
        {"prolog and epilog",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\" ?>\n<!-- c --><?pi x?><?p?>"
         "<?xml-stylesheet href='s.css'?> <x:a/><!--after--><!---->\n ",
         {"<x:a>", "</x:a>"}},
        {"attribute values with spaces", "<a b=' 1  2 '/>", {"<a b=[ 1  2 ]>", "</a>"}},
        {"names and text beyond ASCII",
         "<数据 列·1='值'>文本\xF0\x9F\x98\x80</数据>",
         {"<数据 列·1=[值]>", "text[文本\xF0\x9F\x98\x80]", "</数据>"}},
        {"'>' and a lone ']' in text", "<a>1 > 0 ] ]]</a>", {"<a>", "text[1 > 0 ] ]]]", "</a>"}},
        {"a comment and an instruction inside", "<a>1<!-- - --><?x ? >?>2</a>", {"<a>", "text[12]", "</a>"}},
        {"as deep as allowed", Nested(TSheetScanner::kMaxDepth), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutcome whole = Whole(c.xml);
        EXPECT_TRUE(whole.ok) << whole.error;
        // The case at maximum depth lists no events, so only its success and its independence from
        // cuts are checked.
        if (!c.events.empty()) {
            EXPECT_EQ(whole.events, c.events);
        }
        ExpectSameWhereverCut(c.xml);
    }
}

TEST(SheetScanner, DamagedXmlIsRefused) {
    struct TCase {
        const char* what;
        std::string xml;
        const char* error; // the start of Error()
    };
    // Forty distinct attributes, a0 to a39, come first, so the repeated a7 must be found among
    // many.
    std::string manyAttributes = "<a";
    for (int i = 0; i < 40; ++i)
        manyAttributes += " a" + std::to_string(i) + "='1'";
    // Each expected text is a prefix of Error(), and an offset in it marks where the fault is
    // placed. In "<a><b></a></b>" it is the start of the offending "</a>", byte 6; for an unclosed
    // root it is the end of input, byte 7 in "<a><b/>".
    const TCase cases[] = {
        {"mismatched tag", "<a><b></a></b>", "mismatched tag at byte 6"},
        {"end tag longer than the open one", "<a></ab>", "mismatched tag at byte 3"},
        {"end tag shorter than the open one", "<ab></a>", "mismatched tag at byte 4"},
        {"end tag without a start", "</a>", "end tag without a start tag at byte 0"},
        {"malformed end tag", "<a></a b>", "malformed end tag"},
        {"unclosed root", "<a><b/>", "unclosed element <a> at byte 7"},
        {"unclosed tag", "<a><b", "unclosed tag at byte 3"},
        {"nothing at all", "", "no root element at byte 0"},
        {"only a comment", "<!-- x --> ", "no root element"},
        {"two roots", "<a/><b/>", "a second root element at byte 4"},
        {"text after the root", "<a/>x", "content after the root element at byte 4"},
        {"text before the root", "x<a/>", "content before the root element at byte 0"},
        {"a reference outside the root", "&amp;<a/>", "content before the root element"},
        {"a misplaced byte order mark", " \xEF\xBB\xBF<a/>", "content before the root element at byte 1"},
        {"undefined entity", "<a>&nbsp;</a>", "undefined entity or malformed reference at byte 3"},
        {"reference without a semicolon", "<a>&amp</a>", "undefined entity"},
        {"bare ampersand", "<a>R & D</a>", "undefined entity"},
        {"undefined entity in an attribute", "<a b='&x;'/>", "undefined entity"},
        {"reference to NUL", "<a>&#0;</a>", "reference to a character XML does not allow"},
        {"reference to a control character", "<a>&#1;</a>", "reference to a character XML does not allow"},
        {"reference to a surrogate", "<a>&#xD800;</a>", "reference to a character XML does not allow"},
        {"reference to U+FFFE", "<a>&#xFFFE;</a>", "reference to a character XML does not allow"},
        {"reference past U+10FFFF", "<a>&#x110000;</a>", "reference to a character XML does not allow"},
        {"reference overflowing 32 bits", "<a>&#99999999999999999999;</a>", "reference to a character"},
        {"reference without digits", "<a>&#;</a>", "malformed character reference"},
        {"hex reference without digits", "<a>&#x;</a>", "malformed character reference"},
        {"upper-case hex marker", "<a>&#X41;</a>", "malformed character reference"},
        {"letters in a decimal reference", "<a>&#1a;</a>", "malformed character reference"},
        {"overlong UTF-8", "<a>\xC0\xAF</a>", "invalid UTF-8 at byte 3"},
        {"overlong three-byte UTF-8", "<a>\xE0\x80\xAF</a>", "invalid UTF-8"},
        {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>", "invalid UTF-8"},
        {"UTF-8 past U+10FFFF", "<a>\xF4\x90\x80\x80</a>", "invalid UTF-8"},
        {"UTF-8 U+FFFF", "<a>\xEF\xBF\xBF</a>", "invalid UTF-8"},
        {"a stray continuation byte", "<a>x\x80</a>", "invalid UTF-8 at byte 4"},
        {"a byte UTF-8 never has", "<a>\xFF</a>", "invalid UTF-8"},
        {"a truncated sequence", "<a>\xE4\xB8</a>", "invalid UTF-8"},
        {"a truncated sequence at the end", "<a>\xE4\xB8", "truncated UTF-8 sequence at byte 3"},
        {"invalid UTF-8 in an attribute value", "<a b='\xC3'/>", "invalid UTF-8"},
        {"invalid UTF-8 in a name", "<a\xC3/>", "invalid UTF-8"},
        {"invalid UTF-8 in an attribute name", "<a b\xED\xA0\x80='1'/>", "invalid UTF-8"},
        {"invalid UTF-8 in CDATA", "<a><![CDATA[\xF8]]></a>", "invalid UTF-8"},
        {"a control character in text", "<a>\x01</a>", "invalid character at byte 3"},
        {"NUL in text", std::string("<a>\0</a>", 8), "invalid character"},
        {"a control character in an attribute", "<a b='\x1F'/>", "invalid character"},
        {"a control character in CDATA", "<a><![CDATA[\x08]]></a>", "invalid character"},
        {"a name starting with a digit", "<1a/>", "invalid element name"},
        {"a name that is not a name character", "<a\xC3\x97/>", "invalid element name"},
        {"'<' in an attribute value", "<a b='<'/>", "'<' in an attribute value at byte 6"},
        {"'<' inside a tag", "<a <b/>", "'<' inside a tag at byte 3"},
        {"'<' right after a name", "<a<b/>", "'<' inside a tag at byte 2"},
        {"attribute without quotes", "<a b=c/>", "attribute value without quotes"},
        {"attribute without a value", "<a b/>", "attribute without a value"},
        {"attributes without a space", "<a b='1'c='2'/>", "malformed tag"},
        {"unclosed attribute value", "<a b='1/>", "unclosed tag at byte 0"},
        {"duplicate attribute", "<a b='1' c='2' b='3'/>", "duplicate attribute at byte 0"},
        {"duplicate among many attributes", manyAttributes + " a7='2'/>", "duplicate attribute"},
        {"a slash not closing the tag", "<a / >", "malformed tag"},
        {"']]>' in text", "<a>]]></a>", "']]>' in text at byte 3"},
        {"CDATA outside the root", "<![CDATA[x]]><a/>", "CDATA section outside the root element"},
        {"unclosed CDATA", "<a><![CDATA[x]]", "unclosed CDATA section"},
        {"unclosed comment", "<a/><!-- x -", "unclosed comment"},
        {"'--' in a comment", "<a><!-- a -- b --></a>", "'--' inside a comment"},
        {"unclosed declaration", "<?xml version='1.0'", "unclosed processing instruction at byte 0"},
        {"unclosed instruction", "<a/><?p x", "unclosed processing instruction"},
        {"XML declaration after the root", "<a/><?xml version='1.0'?>",
         "XML declaration not at the start at byte 4"},
        {"XML declaration after space", " <?xml version='1.0'?><a/>", "XML declaration not at the start"},
        {"XML declaration without a version", "<?xml encoding='UTF-8'?><a/>", "malformed XML declaration"},
        {"empty XML declaration", "<?xml?><a/>", "malformed XML declaration"},
        {"XML declaration out of order", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
         "malformed XML declaration"},
        {"XML declaration with a bad value", "<?xml version='1.0' standalone='maybe'?><a/>",
         "malformed XML declaration"},
        {"XML declaration without spaces", "<?xml version='1.0'encoding='UTF-8'?><a/>",
         "malformed XML declaration"},
        {"reserved instruction target", "<?XML version='1.0'?><a/>",
         "reserved processing instruction target"},
        {"instruction without a target", "<? x?><a/>", "invalid processing instruction target"},
        {"instruction target run into its data", "<a><?p?x?></a>", "malformed processing instruction"},
        {"invalid UTF-8 in a comment", "<a><!-- \xFF --></a>", "invalid UTF-8 at byte 8"},
        {"a control character in an instruction", "<a><?p \x01?></a>", "invalid character at byte 7"},
        {"unknown declaration", "<a><!ELEMENT a ANY></a>", "malformed markup at byte 3"},
        {"too deep", Nested(TSheetScanner::kMaxDepth + 1), "elements nested deeper than allowed at byte 768"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutcome whole = Whole(c.xml);
        EXPECT_FALSE(whole.ok);
        // rfind with position 0 can only match at the start, so this checks that Error() begins
        // with the expected text.
        EXPECT_EQ(whole.error.rfind(c.error, 0), 0u) << whole.error;
        // None of these inputs holds a document type, so SawDoctype must stay false.
        EXPECT_FALSE(whole.doctype);
        ExpectSameWhereverCut(c.xml);
    }
}

// A document type declaration is refused wherever it appears. Events before it are delivered, none
// after it, and SawDoctype is set.
TEST(SheetScanner, DocumentTypeIsRefusedWithNothingAfterIt) {
    const std::string cases[] = {
        "<!DOCTYPE a [<!ENTITY x 'yyyyyyyy'>]><a>&x;</a>",
        "<?xml version='1.0'?><!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>",
        "<a><b/><!DOCTYPE a><c/></a>",
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        const TOutcome whole = Whole(xml);
        EXPECT_FALSE(whole.ok);
        EXPECT_TRUE(whole.doctype);
        EXPECT_EQ(whole.error.rfind("document type declaration at byte", 0), 0u) << whole.error;
        // Only the case that opens with "<a>" has events before its declaration: <a>, <b> and
        // </b>.
        const std::vector<std::string> before = xml.starts_with("<a>")
                                                    ? std::vector<std::string>{"<a>", "<b>", "</b>"}
                                                    : std::vector<std::string>{};
        EXPECT_EQ(whole.events, before);
        // Every single cut must give the same refusal and events; unlike ExpectSameWhereverCut, no
        // byte-at-a-time feed is tried here.
        for (size_t at = 0; at <= xml.size(); ++at) {
            const TOutcome cut = Feed(xml, {at});
            EXPECT_TRUE(cut.doctype && !cut.ok && cut.events == whole.events) << "cut at " << at;
        }
    }
}

TEST(SheetScanner, HostileSizesAreBounded) {
    // The refused inputs run ten bytes past kMaxTag, while text, comments and CDATA three times
    // that length must be accepted. The limits bind tags, references and the open element names,
    // not content.
    const size_t over = TSheetScanner::kMaxTag + 10;
    struct TCase {
        const char* what;
        std::string xml;
        const char* error; // nullptr: accepted
    };
    // A tag error is placed at the start of its tag: byte 0 for "<a", or byte 3 for the end tag
    // after "<a>". A reference error is placed at its ampersand, byte 3.
    const TCase cases[] = {
        {"a long attribute value", "<a b='" + std::string(over, 'x') + "'/>",
         "a tag longer than allowed at byte 0"},
        {"a long name", "<a" + std::string(over, 'x') + "/>", "a tag longer than allowed at byte 0"},
        {"long space in a tag", "<a" + std::string(over, ' ') + "/>", "a tag longer than allowed at byte 0"},
        {"long space in an end tag", "<a></a" + std::string(over, ' ') + ">",
         "a tag longer than allowed at byte 3"},
        {"a long reference", "<a>&#" + std::string(over, '0') + "65;</a>",
         "a reference longer than allowed at byte 3"},
        {"an unclosed long tag", "<a b='" + std::string(over, 'x'), "a tag longer than allowed at byte 0"},
        {"deeply nested long names",
         [] {
             std::string xml;
             for (int i = 0; i < 200; ++i)
                 xml += "<" + std::string(6000, 'n') + ">";
             return xml;
         }(),
         "open element names longer than allowed"},
        {"long text", "<a>" + std::string(3 * over, 'x') + "</a>", nullptr},
        {"a long comment", "<a><!--" + std::string(3 * over, 'c') + "--></a>", nullptr},
        {"long CDATA", "<a><![CDATA[" + std::string(3 * over, ']') + "]]></a>", nullptr},
    };
    const size_t chunk = 1 << 16;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is tried whole, in 64 KiB chunks and in 256 KiB chunks, and must give the same
        // verdict each time.
        for (const TOutcome& outcome : {Whole(c.xml), InChunks(c.xml, chunk), InChunks(c.xml, 1 << 18)}) {
            if (c.error) {
                EXPECT_FALSE(outcome.ok);
                EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
            } else {
                EXPECT_TRUE(outcome.ok) << outcome.error;
            }
        }
        // Text goes out as it comes in: it is never gathered into one piece.
        if (!c.error) {
            // No text piece exceeds the chunk it arrived in. The comment case delivers no text at
            // all, so its largest piece is 0.
            EXPECT_LE(InChunks(c.xml, chunk).largestPiece, chunk);
        }
    }
}

TEST(SheetScanner, StopFromACallbackEndsTheParse) {
    const std::string xml = "<a><b x='1'>one</b><c/>two</a>";
    // Calls: 1 <a>, 2 <b>, 3 text, 4 </b>, 5 <c>, 6 </c>, 7 text, 8 </a>.
    for (size_t stopAt = 1; stopAt <= 8; ++stopAt) {
        SCOPED_TRACE(stopAt);
        // Cut 0 sends an empty first piece, 5 falls inside the <b> tag, 14 inside "one", and the
        // full size leaves an empty final piece.
        for (size_t cut : {size_t{0}, size_t{5}, size_t{14}, xml.size()}) {
            TRecorder recorder;
            TSheetScanner scanner(recorder);
            recorder.StopAt(scanner, stopAt);
            // The second piece is fed only if the first returned true, so a stop within the first
            // piece is seen without it.
            const bool first = scanner.Parse(xml.data(), cut, false);
            const bool second = first && scanner.Parse(xml.data() + cut, xml.size() - cut, true);
            EXPECT_FALSE(second);
            EXPECT_TRUE(scanner.Stopped());
            // Stopping is not an error, so Error() stays empty while Parse returns false.
            EXPECT_EQ(scanner.Error(), "");
            EXPECT_EQ(recorder.calls, stopAt);
            // Once stopped, the scanner refuses further input without making any callback.
            EXPECT_FALSE(scanner.Parse("<x/>", 4, true));
            EXPECT_EQ(recorder.calls, stopAt);
        }
    }
}

// A bad_alloc from the handler becomes a failed parse with an out-of-memory error, here at byte 0
// where the tag starts. Any other exception is rethrown to the caller.
TEST(SheetScanner, HandlerExceptions) {
    struct TThrowing : TSheetScanner::THandler {
        bool badAlloc = true;
        void Start(const char*, const char**) override {
            if (badAlloc)
                throw std::bad_alloc();
            throw std::runtime_error("refused");
        }
        void End(const char*) override {}
        void Text(const char*, size_t) override {}
    };
    {
        TThrowing handler;
        TSheetScanner scanner(handler);
        EXPECT_FALSE(scanner.Parse("<a/>", 4, true));
        EXPECT_EQ(scanner.Error(), "out of memory at byte 0");
    }
    {
        // Any other exception is the handler's own: it reaches the caller, and the scanner stays failed.
        TThrowing handler;
        handler.badAlloc = false;
        TSheetScanner scanner(handler);
        EXPECT_THROW(scanner.Parse("<a/>", 4, true), std::runtime_error);
        // After the rethrown exception, the scanner stays failed: even an empty final chunk is
        // refused, and Error() is not empty.
        EXPECT_FALSE(scanner.Parse("", 0, true));
        EXPECT_FALSE(scanner.Error().empty());
    }
}

// A successful final chunk ends the document, so later input, even a complete element, is refused
// and adds no events.
TEST(SheetScanner, NothingIsAcceptedAfterTheFinalChunk) {
    TRecorder recorder;
    TSheetScanner scanner(recorder);
    EXPECT_TRUE(scanner.Parse("<a/>", 4, true)) << scanner.Error();
    EXPECT_FALSE(scanner.Parse("<b/>", 4, true));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"<a>", "</a>"}));
}

} // namespace
