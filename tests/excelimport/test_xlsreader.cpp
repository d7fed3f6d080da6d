// The .xls reader: cell texts, the records it understands, damaged and hostile workbooks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "common/textcodec.h"
#include "workbook/workbook.h"
#include "workbook/xlsreader.h"
#include "support/sheettext.h"
#include "support/tempdir.h"

using namespace talvex;
using namespace talvex::test;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Little-endian pieces of a record.
std::string U8(unsigned v) {
    // Builds BIFF8 .xls workbooks byte by byte, wraps them in compound files with libgsf, and
    // checks what OpenXls and ReadSheet make of them. Small little-endian writers compose record
    // payloads, record builders lay out cells and formats, and Workbook places the globals, the
    // sheet list and the sheet substreams. The sheet offsets are fixed in two passes. ReadXls
    // gathers opening, sheet names, reading and the error into one TRead, so each case compares in
    // one place. Other tests damage real workbooks or their Workbook stream, or set
    // TWorkbookLimits, and require either a refusal with a reason or a read whose rows stay within
    // the header.
    return std::string(1, static_cast<char>(v & 0xFF));
}
std::string U16(unsigned v) {
    // The low byte comes first: U16(0x1234) yields the bytes 34 12.
    return U8(v) + U8(v >> 8);
}
std::string U32(uint32_t v) {
    return U16(v & 0xFFFF) + U16(v >> 16);
}
std::string F64(double v) {
    // A double is written as its 64-bit pattern, low 32 bits first.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return U32(static_cast<uint32_t>(bits)) + U32(static_cast<uint32_t>(bits >> 32));
}
std::string Record(unsigned id, const std::string& payload) {
    // A record is a 16-bit id, then a 16-bit payload length, then the payload.
    return U16(id) + U16(payload.size()) + payload;
}

// Characters, one byte each or UTF-16LE.
std::string Chars(std::u16string_view text, bool wide) {
    // One-byte mode keeps only the low 8 bits of each character, so callers use NeedsWide to
    // choose UTF-16LE when any character is above 0xFF.
    std::string out;
    for (char16_t c : text)
        out += wide ? U16(c) : U8(c);
    return out;
}
bool NeedsWide(std::u16string_view text) {
    for (char16_t c : text)
        if (c > 0xFF)
            return true;
    return false;
}
// A string with its count (1 or 2 bytes) and flags byte.
std::string XStr(std::u16string_view text, bool shortCount = false) {
    const bool wide = NeedsWide(text);
    // The count is in characters, not bytes. The flags byte is 1 for UTF-16 and 0 for one byte
    // each, so XStr(u"ab") is 02 00 00 'a' 'b'. The one-byte count is used for sheet names.
    return (shortCount ? U8(text.size()) : U16(text.size())) + U8(wide) + Chars(text, wide);
}
std::string Cell(unsigned id, unsigned row, unsigned column, unsigned xf, const std::string& rest) {
    // Every cell record starts with row, column and XF index, each 16 bits; rest is the cell's own
    // data.
    return Record(id, U16(row) + U16(column) + U16(xf) + rest);
}
std::string Label(unsigned row, unsigned column, std::u16string_view text, unsigned xf = 0) {
    return Cell(0x0204, row, column, xf, XStr(text));
}
std::string Number(unsigned row, unsigned column, double value, unsigned xf = 0) {
    return Cell(0x0203, row, column, xf, F64(value));
}
std::string Rk(unsigned row, unsigned column, uint32_t rk, unsigned xf = 0) {
    return Cell(0x027E, row, column, xf, U32(rk));
}
std::string BoolErr(unsigned row, unsigned column, unsigned value, bool error) {
    // When error is true, value is an error code; otherwise it is 1 or 0 for TRUE or FALSE.
    return Cell(0x0205, row, column, 0, U8(value) + U8(error));
}
// A formula with its cached result and a token stream that is never evaluated.
std::string Formula(unsigned row, unsigned column, const std::string& result, unsigned xf = 0) {
    // result is 8 bytes, either a double or a FormulaResult. It is followed by option bits, a
    // 32-bit field, and a 3-byte token stream whose length is 3; the expected texts show that only
    // the cached result is read.
    return Cell(0x0006, row, column, xf, result + U16(0) + U32(0) + U16(3) + U8(0x1E) + U16(1));
}
std::string FormulaResult(unsigned type, unsigned value) {
    // The 0xFFFF in the top two bytes marks a result that is not a number. The cases show type 0
    // taking its text from the STRING record that follows, 1 a boolean, 2 an error code and 3 an
    // empty cell.
    return U8(type) + U8(0) + U8(value) + U8(0) + U16(0) + U16(0xFFFF);
}
std::string Xf(unsigned format) {
    // Only the format index at payload offset 2 is set; the rest is zeros.
    return Record(0x00E0, U16(0) + U16(format) + std::string(16, '\0'));
}
std::string Format(unsigned id, std::u16string_view code) {
    return Record(0x041E, U16(id) + XStr(code));
}

const std::string kEof = Record(0x000A, "");
std::string Bof(unsigned version, unsigned type) {
    // The first field is the version and the second the substream type: Workbook uses 0x0005 for
    // the globals, 0x0010 for a worksheet and 0x0020 for a chart.
    return Record(0x0809, U16(version) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(0x0106));
}

struct TMadeSheet {
    std::u16string name;
    std::string records; // between the sheet's BOF and EOF
    unsigned type = 0;   // 0 worksheet, 2 chart
    unsigned state = 0;  // 0 visible, 1 hidden
    // false leaves the sheet without its closing EOF record.
    bool eof = true;
};

// A Workbook stream: the globals, a BOUNDSHEET per sheet pointing at its BOF, then the sheets.
std::string Workbook(const std::string& globals, const std::vector<TMadeSheet>& sheets,
                     std::optional<uint32_t> firstOffset = {}) {
    // The list's length does not depend on the offset values, so a first call with zeros measures
    // where the sheets begin.
    auto head = [&](const std::vector<uint32_t>& offsets) {
        std::string list;
        for (size_t i = 0; i < sheets.size(); ++i)
            list += Record(0x0085, U32(offsets[i]) + U8(sheets[i].state) + U8(sheets[i].type) +
                                       XStr(sheets[i].name, true));
        return Bof(0x0600, 0x0005) + globals + list + kEof;
    };
    std::vector<uint32_t> offsets(sheets.size());
    std::string body;
    const size_t start = head(offsets).size();
    for (size_t i = 0; i < sheets.size(); ++i) {
        // Offsets are absolute positions in the stream, each pointing at the sheet's BOF.
        offsets[i] = static_cast<uint32_t>(start + body.size());
        body += Bof(0x0600, sheets[i].type == 2 ? 0x0020 : 0x0010) + sheets[i].records +
                (sheets[i].eof ? kEof : "");
    }
    // The override replaces the first sheet's offset after layout, to point outside the stream or
    // at a byte that starts no BOF.
    if (firstOffset && !offsets.empty())
        offsets[0] = *firstOffset;
    return head(offsets) + body;
}

// The compound file around a stream, written with libgsf.
bool WriteCompound(const std::string& path, const std::string& stream, const char* name = "Workbook") {
    gsf_init();
    GError* error = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
    g_clear_error(&error);
    if (!sink)
        return false;
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
    const bool written =
        gsf_output_write(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
    // Both the stream and the compound file must be closed before the file is complete, and either
    // failing makes the write fail.
    const bool closed = gsf_output_close(child) && gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(child);
    g_object_unref(ole);
    return written && closed;
}

// Returns an empty string if the file, its compound structure or its Workbook stream cannot be
// read.
std::string ReadCompound(const std::string& path) {
    gsf_init();
    GError* error = nullptr;
    GsfInput* file = gsf_input_stdio_new(path.c_str(), &error);
    g_clear_error(&error);
    GsfInfile* ole = file ? gsf_infile_msole_new(file, &error) : nullptr;
    g_clear_error(&error);
    GsfInput* child = ole ? gsf_infile_child_by_name(ole, "Workbook") : nullptr;
    std::string stream;
    if (child) {
        stream.resize(static_cast<size_t>(gsf_input_size(child)));
        if (!gsf_input_read(child, stream.size(), reinterpret_cast<guint8*>(stream.data())))
            stream.clear();
        g_object_unref(child);
    }
    if (ole)
        g_object_unref(ole);
    if (file)
        g_object_unref(file);
    return stream;
}

// Where each record of a stream begins, with its id.
std::vector<std::pair<size_t, unsigned>> Records(const std::string& stream) {
    std::vector<std::pair<size_t, unsigned>> records;
    auto at = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(stream[i])); };
    // The walk stops when fewer than 4 header bytes remain; a length that runs past the end ends
    // the loop on the next test.
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const unsigned id = at(pos) | at(pos + 1) << 8, length = at(pos + 2) | at(pos + 3) << 8;
        records.push_back({pos, id});
        pos += 4 + length;
    }
    return records;
}

size_t FirstRecord(const std::string& stream, unsigned id) {
    for (const auto& [pos, recordId] : Records(stream))
        if (recordId == id)
            return pos;
    // When the id is absent, the stream size is returned, so substr(0, it) keeps the whole stream.
    return stream.size();
}

struct TRead {
    bool opened = false, read = false;
    std::string error; // the reader's words
    TWorkbookStatus status = TWorkbookStatus::Ok;
    std::vector<std::string> names;
    TSheetText sheet;
};

// Sheet names and reading are tried only after a successful open. error holds whichever step
// failed, and stays Ok with empty text when both succeed.
TRead ReadXls(const std::string& path, size_t sheet = 0, const TWorkbookLimits& limits = {}) {
    TRead r;
    TWorkbookError error;
    auto workbook = OpenXls(path, error, limits);
    r.opened = workbook != nullptr;
    if (workbook) {
        r.names = workbook->SheetNames();
        r.read = workbook->ReadSheet(sheet, r.sheet, error);
    }
    r.error = error.text;
    r.status = error.status;
    return r;
}

// The header comes first, so expected tables list it as their first row.
TRows AllRows(const TSheetText& sheet) {
    TRows rows{sheet.header};
    for (const auto& row : test::Grid(sheet))
        rows.push_back(row);
    return rows;
}

const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// 60 times 3 plus 12 times 10 gives 300 UTF-16 units, checked below.
const std::string kLongText = [] {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "长文本";
    for (int i = 0; i < 12; ++i)
        text += "abcdefghij";
    return text;
}();

} // namespace

TEST(XlsReader, CellsFixtureReadsAsTheClerkSeesIt) {
    const TRead r = ReadXls(DataFile("cells.xls"));
    ASSERT_TRUE(r.opened && r.read) << r.error;
    EXPECT_EQ(r.names, (std::vector<std::string>{"员工", "第二页"}));
    EXPECT_EQ(r.sheet.header,
              (std::vector<std::string>{"工号", "姓名", "标志", "金额", "日期", "日期时间", "时间", "说明"}));
    ASSERT_EQ(r.sheet.rows.size(), 5u);
    // Row 2 holds 1e300 under a date format and -1.25 under a date-time one: no day shows them.
    struct {
        size_t row, column;
        std::string text;
    } cases[] = {
        {0, 0, "E001"},         {0, 1, "张三"},         {0, 2, "TRUE"},
        {0, 3, "3000"},         {0, 4, "2012-05-03"},   {0, 5, "2012-05-03 08:30:00"},
        {0, 6, "08:30:00"},     {0, 7, "普通员工"},     {1, 2, "FALSE"},
        {1, 3, "1234.5"},       {1, 4, "2000-02-29"},   {1, 5, "1999-12-31 23:59:59"},
        {1, 6, "12:00:00"},     {1, 7, kLongText},      {2, 2, "#N/A"},
        {2, 3, "123456789012"}, {2, 4, "1E+300"},       {2, 5, "-1.25"},
        {2, 6, "0.1"},          {2, 7, "Ünïcødé ✓ 𠀀"}, {3, 1, ""},
        {3, 2, "#DIV/0!"},      {3, 3, "-12"},          {4, 2, "#VALUE!"},
        {4, 3, "0.015"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.sheet.rows[c.row][c.column], c.text) << c.row << "," << c.column;
    EXPECT_EQ(Utf16Length(kLongText), 300u);

    // Index 1 reads the second sheet, whose single number reads as 1.
    const TRead second = ReadXls(DataFile("cells.xls"), 1);
    ASSERT_TRUE(second.read) << second.error;
    EXPECT_EQ(AllRows(second.sheet), (TRows{{"编号"}, {"1"}}));
}

// The formats in xfs index this way: XF 0 is General, 1 is built-in 14, 2 is 22, 3 is 20, 4 is
// custom 164 and 5 is custom 165. XF 99 has no entry, so 41032 under it stays 41032. In the shared
// strings, the second string has five characters but only ab fits before the CONTINUE, whose flag
// switches to UTF-16 for c中文. The third string's runs and phonetic bytes cross into the next
// CONTINUE and are skipped, leaving xy. Index 4 is past the four strings and reads empty.
TEST(XlsReader, RecordsOfOtherWriters) {
    // Globals: XF 0 General, 1 a date, 2 a date-time, 3 a time, 4 a custom date, 5 a custom elapsed time.
    const std::string xfs = Format(164, u"yyyy\"年\"m\"月\"d\"日\"") + Format(165, u"[h]:mm") + Xf(0) +
                            Xf(14) + Xf(22) + Xf(20) + Xf(164) + Xf(165);
    // Shared strings: the second splits across a CONTINUE that turns its characters wide, the
    // third has rich runs and phonetic data that run across the next CONTINUE.
    const std::string sst =
        Record(0x00FC, U32(4) + U32(4) + XStr(u"工号") + U16(5) + U8(0) + "ab") +
        Record(0x003C, U8(1) + Chars(u"c中文", true) + U16(2) + U8(0x0C) + U16(2) + U32(6) + "xy" + U32(0)) +
        Record(0x003C, U32(1) + std::string(6, '\x07') + XStr(u"last"));
    // RK values: 3000 << 2 | 2 reads 3000 and -5 the same way, while 123450 << 2 | 3 reads 1234.5,
    // so bit 0 divides by 100. 0x3FF80000 holds the top bits of the double 1.5, and with bit 0 set
    // it reads 0.015. The 0x00BD record at row 2 puts 7, 8 and 9 in columns 1 to 3.
    struct {
        const char* name;
        std::string globals, records;
        TRows rows;
    } cases[] = {
        {"text records",
         "",
         Label(0, 0, u"a") + Label(0, 1, u"姓名") + Cell(0x00D6, 0, 2, 0, XStr(u"rich") + U16(1) + U32(0)) +
             Label(1, 0, u"") + Label(1, 1, u"  "),
         {{"a", "姓名", "rich"}, {"", "  ", ""}}},
        {"numbers",
         "",
         Label(0, 0, u"h") + Number(1, 0, 0.1) + Rk(1, 1, 3000u << 2 | 2) +
             Rk(1, 2, static_cast<uint32_t>(-5) << 2 | 2) + Rk(1, 3, 123450u << 2 | 3) +
             Rk(1, 4, 0x3FF80000) + Rk(1, 5, 0x3FF80000 | 1) +
             Record(0x00BD, U16(2) + U16(1) + U16(0) + U32(7u << 2 | 2) + U16(0) + U32(8u << 2 | 2) + U16(0) +
                                U32(9u << 2 | 2) + U16(3)),
         {{"h", "", "", "", "", ""},
          {"0.1", "3000", "-5", "1234.5", "1.5", "0.015"},
          {"", "7", "8", "9", "", ""}}},
        {"booleans and errors",
         "",
         BoolErr(0, 0, 1, false) + BoolErr(0, 1, 0, false) + BoolErr(0, 2, 0x00, true) +
             BoolErr(0, 3, 0x07, true) + BoolErr(0, 4, 0x0F, true) + BoolErr(0, 5, 0x17, true) +
             BoolErr(0, 6, 0x1D, true) + BoolErr(0, 7, 0x24, true) + BoolErr(0, 8, 0x2A, true),
         {{"TRUE", "FALSE", "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}}},
        {"formula results",
         xfs,
         Label(0, 0, u"h") + Formula(1, 0, F64(2.5)) + Formula(1, 1, FormulaResult(0, 0)) +
             Record(0x04BC, std::string(10, '\0')) + Record(0x0207, XStr(u"公式")) +
             Formula(1, 2, FormulaResult(1, 1)) + Formula(1, 3, FormulaResult(2, 0x07)) +
             Formula(1, 4, FormulaResult(3, 0)) + Formula(1, 5, F64(41032), 1) +
             // a STRING with no formula before it belongs to no cell
             Label(1, 6, u"g") + Record(0x0207, XStr(u"stray")),
         {{"h", "", "", "", "", "", ""}, {"2.5", "公式", "TRUE", "#DIV/0!", "", "2012-05-03", "g"}}},
        {"date formats",
         xfs,
         Number(0, 0, 41032, 1) + Number(0, 1, 41032.5, 2) + Number(0, 2, 0.75, 3) + Number(0, 3, 41032, 4) +
             Number(0, 4, 1.5, 5) + Number(0, 5, 41032, 99) + Number(1, 0, 2958465, 1) +
             Number(1, 1, 2958466, 1) + Number(1, 2, -1, 3) + Number(1, 3, 1e300, 2),
         {{"2012-05-03", "2012-05-03 12:00:00", "18:00:00", "2012-05-03", "12:00:00", "41032"},
          {"9999-12-31", "2958466", "-1", "1E+300", "", ""}}},
        {"1904 dates",
         Record(0x0022, U16(1)) + xfs,
         Number(0, 0, 39570, 1) + Number(0, 1, 39570, 0) + Number(0, 2, 2958466 - 1462, 1),
         {{"2012-05-03", "39570", "2957004"}}},
        {"shared strings",
         sst,
         Cell(0x00FD, 0, 0, 0, U32(0)) + Cell(0x00FD, 0, 1, 0, U32(1)) + Cell(0x00FD, 0, 2, 0, U32(2)) +
             Cell(0x00FD, 0, 3, 0, U32(3)) + Cell(0x00FD, 0, 4, 0, U32(4)) + Label(0, 5, u"x"),
         {{"工号", "abc中文", "xy", "last", "", "x"}}},
        {"the header is the first row used; empty columns before it go",
         "",
         Record(0x0200, U32(0) + U32(9) + U16(0) + U16(9) + U16(0)) +
             Record(0x0201, U16(0) + U16(0) + U16(0)) + Label(2, 2, u"a") + Label(2, 3, u"b") +
             Label(4, 3, u"x") + Record(0x00BE, U16(5) + U16(1) + U16(0) + U16(0) + U16(0) + U16(3)),
         {{"a", "b"}, {"", ""}, {"", "x"}}},
        {"a cell written twice keeps its last value; cells come in any order",
         "",
         Label(1, 1, u"b") + Label(0, 1, u"y") + Label(0, 0, u"x") + Label(0, 1, u"z"),
         {{"x", "z"}, {"", "b"}}},
        {"a chart inside the sheet holds no cells of it",
         "",
         Label(0, 0, u"x") + Bof(0x0600, 0x0020) + Label(0, 1, u"chart") + kEof + Label(0, 2, u"y"),
         {{"x", "", "y"}}},
        {"a long text spans CONTINUE records and stops at 32,767 characters",
         "",
         Record(0x0204, U16(0) + U16(0) + U16(0) + U16(40000) + U8(0) + std::string(8000, 'a')) +
             Record(0x003C, U8(0) + std::string(8000, 'b')) +
             Record(0x003C, U8(1) + Chars(std::u16string(4000, u'c'), true)) +
             Record(0x003C, U8(0) + std::string(8000, 'd')) + Record(0x003C, U8(0) + std::string(8000, 'e')) +
             Record(0x003C, U8(0) + std::string(4000, 'e')) + Label(0, 1, u"next"),
         {{std::string(8000, 'a') + std::string(8000, 'b') + std::string(4000, 'c') + std::string(8000, 'd') +
               std::string(4767, 'e'),
           "next"}}},
        {"lone surrogates become U+FFFD",
         "",
         Label(0, 0, std::u16string{u'a', char16_t(0xD800), u'b'}) +
             Label(0, 1, std::u16string(1, char16_t(0xDC00))),
         {{"a" + kReplacement + "b", kReplacement}}},
    };
    TTempDir dir;
    // In the formula case, the STRING after a type-0 result names that cell's text even though
    // another record comes between them. A STRING with no formula waiting before it is ignored. In
    // the 1904 case, 41032 minus 39570 is 1462 days, so 39570 shows 2012-05-03.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dimension record states rows 0 to 9, but the header is the first used row, row 2.
        // Columns 0 and 1, used by no label, are dropped, and the blank cells at row 5 add no row.
        // A cell written twice keeps its last text, and a chart substream inside a sheet
        // contributes nothing.
        ASSERT_TRUE(WriteCompound(dir.File("made.xls"), Workbook(c.globals, {{u"数据", c.records}})));
        const TRead r = ReadXls(dir.File("made.xls"));
        ASSERT_TRUE(r.opened && r.read) << c.name << ": " << r.error;
        // The long text declares 40,000 characters, and each CONTINUE brings its own flag byte.
        // 8000 + 8000 + 4000 + 8000 + 4767 is 32,767, so the last e's are cut. Lone surrogates
        // become U+FFFD.
        EXPECT_EQ(AllRows(r.sheet), c.rows) << c.name;
    }
}

TEST(XlsReader, SheetList) {
    TTempDir dir;
    ASSERT_TRUE(WriteCompound(dir.File("sheets.xls"), Workbook("", {{u"可见", Label(0, 0, u"a")},
                                                                    {u"chart", "", 2},
                                                                    {u"隐藏", Label(0, 0, u"hidden"), 0, 1},
                                                                    {u"", Label(0, 0, u"nameless")}})));
    // Charts are left out of the list, so index 1 is the hidden sheet. The nameless sheet, third
    // in the list, is called Sheet3, and index 3 is past the list.
    const TRead r = ReadXls(dir.File("sheets.xls"), 1);
    ASSERT_TRUE(r.read) << r.error;
    EXPECT_EQ(r.names, (std::vector<std::string>{"可见", "隐藏", "Sheet3"})) << "charts are not listed";
    EXPECT_EQ(r.sheet.header, std::vector<std::string>{"hidden"});
    EXPECT_EQ(ReadXls(dir.File("sheets.xls"), 2).sheet.header, std::vector<std::string>{"nameless"});
    EXPECT_FALSE(ReadXls(dir.File("sheets.xls"), 3).read);
}

TEST(XlsReader, RefusedWorkbooksSayWhy) {
    const std::string cell = Label(0, 0, u"a");
    const std::string good = Workbook("", {{u"S", cell}});
    std::string biff5 = good;
    // Bytes 4 and 5 are the BOF's version field after the 4-byte record header, set here to
    // 0x0500.
    biff5[4] = 0x00;
    biff5[5] = 0x05;
    // opens and reads say how far each stream gets. error is a piece of the expected message, and
    // an empty one matches any text. The cases include a password record, a stream named Book or
    // EncryptedPackage, and stray bytes after the last sheet, which are tolerated.
    struct {
        const char* name;
        std::string stream;
        const char* streamName;
        bool opens, reads;
        const char* error;
    } cases[] = {
        {"a good one", good, "Workbook", true, true, ""},
        {"a password", Workbook(Record(0x002F, U16(1) + std::string(52, '\0')), {{u"S", cell}}), "Workbook",
         false, false, "password"},
        {"Excel 95 stream", good, "Book", false, false, "5.0/95"},
        {"Excel 95 BOF", biff5, "Workbook", false, false, "5.0/95"},
        {"no Workbook stream (a Word file)", good, "WordDocument", false, false, "holds no workbook stream"},
        {"an .xlsx with a password to open", good, "EncryptedPackage", false, false, "password"},
        {"no BOF", Label(0, 0, u"a") + good, "Workbook", false, false, "BOF"},
        {"globals without EOF", good.substr(0, FirstRecord(good, 0x000A)), "Workbook", false, false,
         "damaged"},
        {"garbage after the last sheet", good + Record(0x0204, "abc").substr(0, 6), "Workbook", true, true,
         ""},
        {"a sheet without EOF", Workbook("", {{u"S", cell, 0, 0, false}}), "Workbook", true, false, "EOF"},
        {"a sheet outside the stream", Workbook("", {{u"S", cell}}, 1 << 20), "Workbook", true, false,
         "outside"},
        {"a sheet offset at no BOF", Workbook("", {{u"S", cell}}, 4), "Workbook", true, false, "BOF"},
        {"a sheet record past the end", good.substr(0, good.size() - 5), "Workbook", true, false,
         "past the end"},
        {"a text cut short", Workbook("", {{u"S", Cell(0x0204, 0, 0, 0, U16(10) + U8(0) + "abc")}}),
         "Workbook", true, false, "cut short"},
        {"a cell beyond IV", Workbook("", {{u"S", Label(0, 256, u"a")}}), "Workbook", true, false, "column"},
        {"a shared string cut short",
         Workbook(Record(0x00FC, U32(1) + U32(1) + U16(10) + U8(0) + "abc"), {{u"S", cell}}), "Workbook",
         false, false, "shared strings"},
        {"a shared string index past the table",
         Workbook(Record(0x00FC, U32(1) + U32(1) + XStr(u"a")),
                  {{u"S", cell + Cell(0x00FD, 0, 1, 0, U32(7))}}),
         "Workbook", true, true, ""},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteCompound(dir.File("bad.xls"), c.stream, c.streamName)) << c.name;
        const TRead r = ReadXls(dir.File("bad.xls"));
        EXPECT_EQ(r.opened, c.opens) << c.name << ": " << r.error;
        EXPECT_EQ(r.read, c.reads) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    }
    // A file with no compound structure fails with NotWorkbook and this exact message.
    dir.Write("text.xls", "not a compound file at all");
    const TRead text = ReadXls(dir.File("text.xls"));
    EXPECT_FALSE(text.opened);
    EXPECT_EQ(text.status, TWorkbookStatus::NotWorkbook);
    EXPECT_EQ(text.error, "not an Excel 97-2003 workbook");
}

TEST(XlsReader, DamagedFixturesFailOrReadButNeverCrash) {
    TTempDir dir;
    struct TDamage {
        std::string name, bytes;
        std::string error = {}; // when set, opening or some sheet must fail saying so
    };
    std::vector<TDamage> damages;
    for (const char* fixture : {"clerks.xls", "cells.xls"}) {
        const std::string original = [&] {
            std::ifstream in(DataFile(fixture), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The largest byte offset changed below is 5313.
        ASSERT_GT(original.size(), 5313u) << fixture;
        for (size_t length : {size_t{0}, size_t{7}, size_t{511}, size_t{512}, size_t{1000}, size_t{2048},
                              size_t{3000}, size_t{4096}, original.size() - 512, original.size() - 1})
            damages.push_back(
                {std::string(fixture) + " cut at " + std::to_string(length), original.substr(0, length)});
        // Three values written over single bytes, at offsets spread across the file, each give a
        // separate damaged file.
        for (size_t offset :
             {size_t{30}, size_t{44}, size_t{48}, size_t{60}, size_t{68}, size_t{520}, size_t{600},
              size_t{1100}, size_t{2600}, size_t{4100}, size_t{5313}, original.size() - 1})
            for (char value : {'\x12', '\xFF', '\x00'}) {
                std::string bytes = original;
                bytes[offset] = value;
                damages.push_back({std::string(fixture) + " byte " + std::to_string(offset), bytes});
            }
        // Damage inside the Workbook stream, written back into a sound compound file.
        const std::string stream = ReadCompound(DataFile(fixture));
        ASSERT_FALSE(stream.empty()) << fixture;
        const size_t before = damages.size();
        for (const auto& [pos, id] : Records(stream)) {
            std::string bytes = stream;
            // A shared-string record with length zero must be refused with a message mentioning
            // shared strings.
            if (id == 0x00FC) {
                bytes[pos + 2] = bytes[pos + 3] = 0;
                ASSERT_TRUE(WriteCompound(dir.File("made.xls"), bytes));
                damages.push_back(
                    {std::string(fixture) + " SST length zero", dir.Read("made.xls"), "shared strings"});
            } else if (id == 0x0085) {
                // The first four payload bytes of a sheet-list record are the sheet's offset; 100
                // bytes past the stream's end must be refused as outside.
                bytes.replace(pos + 4, 4, U32(static_cast<uint32_t>(stream.size() + 100)));
                ASSERT_TRUE(WriteCompound(dir.File("made.xls"), bytes));
                damages.push_back(
                    {std::string(fixture) + " sheet past the end", dir.Read("made.xls"), "outside"});
            }
        }
        // Each workbook holds one shared-string record and two sheet-list records, so three
        // damaged copies are added.
        ASSERT_EQ(damages.size() - before, 3u) << fixture << ": a shared string table and two sheets";
        // Cuts start at 8 bytes and step by a seventh of the stream.
        for (size_t cut = 8; cut < stream.size(); cut += stream.size() / 7) {
            ASSERT_TRUE(WriteCompound(dir.File("made.xls"), stream.substr(0, cut)));
            damages.push_back(
                {std::string(fixture) + " stream cut at " + std::to_string(cut), dir.Read("made.xls")});
        }
    }
    size_t refused = 0;
    // Opening either fails with a reason or gives sheets that each read or fail. A successful read
    // has no row wider than the header, and a failed one leaves header and rows empty. All
    // messages are joined so d.error can be looked for among them.
    for (const TDamage& d : damages) {
        dir.Write("damaged.xls", d.bytes);
        TWorkbookError error;
        std::string errors;
        auto workbook = OpenXls(dir.File("damaged.xls"), error);
        if (!workbook) {
            EXPECT_FALSE(error.Ok() || error.text.empty()) << d.name;
            errors = error.text;
            ++refused;
        }
        for (size_t i = 0; workbook && i < workbook->SheetNames().size(); ++i) {
            TSheetText sheet;
            if (workbook->ReadSheet(i, sheet, error)) {
                for (size_t r = 0; r < sheet.rows.size(); ++r)
                    EXPECT_LE(sheet.rows[r].size(), sheet.header.size()) << d.name;
            } else {
                EXPECT_FALSE(error.Ok() || error.text.empty()) << d.name;
                EXPECT_TRUE(sheet.header.empty() && sheet.rows.empty()) << d.name;
                errors += error.text + "; ";
                ++refused;
            }
        }
        EXPECT_NE(errors.find(d.error), std::string::npos) << d.name << ": " << errors;
    }
    // More than a quarter of the damaged files must be refused somewhere.
    EXPECT_GT(refused, damages.size() / 4) << "most damage is noticed";
}

TEST(XlsReader, LimitsHoldOffHostileSheets) {
    // A1 and IV65536: 16.7 million cells once dense, two as they are stored.
    const std::string far = Label(0, 0, u"a") + Label(65535, 255, u"z");
    const std::string near = Label(0, 0, u"a") + Label(2, 2, u"z");
    TWorkbookLimits fewBytes;
    fewBytes.memoryBudget = 16 << 20;
    TWorkbookLimits narrow;
    // Column index 2 is the third column, so a label there is over a limit of 2.
    narrow.maxColumns = 2;
    TWorkbookLimits fewStrings;
    // The 200-character string is over 100 bytes of shared strings and is refused at opening.
    fewStrings.maxSharedStringBytes = 100;
    const std::string sst = Record(0x00FC, U32(1) + U32(1) + XStr(std::u16string(200, u'x')));
    // A dimension record stating 65,536 × 256 cells is refused from its stated size before any
    // cell is read, while 3 × 3 fits. 8,000 labels of 2,000 characters make 16 million characters,
    // over the budget as they are read.
    struct {
        const char* name;
        std::string globals, records;
        TWorkbookLimits limits;
        bool opens, reads;
        const char* refusal = "";
    } cases[] = {
        {"far apart: they cost their rows, not a grid", "", far, fewBytes, true, true},
        {"near", "", near, fewBytes, true, true},
        {"a stated range over the budget", "",
         Record(0x0200, U32(0) + U32(65536) + U16(0) + U16(256) + U16(0)) + near, fewBytes, true, false,
         "over the budget of 16 MB"},
        {"a stated range within the budget", "",
         Record(0x0200, U32(0) + U32(3) + U16(0) + U16(3) + U16(0)) + near, fewBytes, true, true},
        {"cells over the budget", "",
         [] {
             std::string cells;
             for (unsigned r = 0; r < 8000; ++r)
                 cells += Label(r, 0, std::u16string(2000, u'x'));
             return cells;
         }(),
         fewBytes, true, false, "over the budget of 16 MB"},
        {"a column past the limit", "", Label(0, 2, u"a"), narrow, true, false, "more than 2 columns"},
        {"shared strings larger than allowed", sst, near, fewStrings, false, false, "larger than allowed"},
        {"shared strings within the limit", sst, near, {}, true, true},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteCompound(dir.File("big.xls"), Workbook(c.globals, {{u"S", c.records}})));
        const TRead r = ReadXls(dir.File("big.xls"), 0, c.limits);
        EXPECT_EQ(r.opened, c.opens) << c.name << ": " << r.error;
        EXPECT_EQ(r.read, c.reads) << c.name << ": " << r.error;
        // The refusal text is checked only when reading fails.
        if (!r.read) {
            EXPECT_NE(r.error.find(c.refusal), std::string::npos) << c.name << ": " << r.error;
        }
    }
    ASSERT_TRUE(WriteCompound(dir.File("near.xls"), Workbook("", {{u"S", near}})));
    const TRead nearRead = ReadXls(dir.File("near.xls"));
    // Read with default limits, the gaps around A1 and C3 fill as empty texts in a 3 × 3 table.
    EXPECT_EQ(AllRows(nearRead.sheet), (TRows{{"a", "", ""}, {"", "", ""}, {"", "", "z"}}));
}

TEST(XlsReader, NumbersUnderDateFormatsStayInExcelsRange) {
    struct {
        double value;
        TCellFormat format;
        const char* text;
    } cases[] = {
        {0, TCellFormat::Date, "1899-12-30"},     {2958465, TCellFormat::Date, "9999-12-31"},
        {2958466, TCellFormat::Date, "2958466"},  {-0.5, TCellFormat::Time, "-0.5"},
        {1e300, TCellFormat::DateTime, "1E+300"}, {-1e300, TCellFormat::Date, "-1E+300"},
    };
    // Serial 0 is 1899-12-30 and 2958465 is the last day; beyond that, and for negatives under any
    // date or time format, the number shows as it is.
    for (const auto& c : cases)
        EXPECT_EQ(NumberCellText(c.value, c.format), c.text) << c.value;
    // Built-in format 14 is a date, 22 a date-time and 4 General; a custom hh:mm is a time.
    EXPECT_EQ(BuiltInNumberFormat(14), TCellFormat::Date);
    EXPECT_EQ(BuiltInNumberFormat(22), TCellFormat::DateTime);
    EXPECT_EQ(BuiltInNumberFormat(4), TCellFormat::General);
    EXPECT_EQ(CustomNumberFormat("hh:mm"), TCellFormat::Time);
}
