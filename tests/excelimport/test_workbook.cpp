// The workbook readers: cells as a clerk sees them, headers, trimming, bad files.
#include <gtest/gtest.h>

#include "common/textcodec.h"
#include "excelimport/workbookfixture.h"
#include "support/sheettext.h"
#include "support/tempdir.h"
#include "workbook/csvreader.h"
#include "workbook/workbook.h"
#include "workbook/xlsreader.h"
#include "workbook/xlsxreader.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Tests the .xlsx, .xls and CSV readers. Each format has its own Open function, which returns null
// and fills a TWorkbookError on failure. ReadSheet then fills a TSheetText with a header and text
// rows, or returns false with a status and message. Packages come either from WriteXlsx or are
// assembled by hand as zip entries, which lets a test mimic other writers or build oversized and
// malformed parts. TWorkbookLimits sets caps on entry size, shared strings, rows, columns and an
// overall memory budget, and the tests check both the refusal status and the words of the message.
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
    "content-types\"/>";
const char* kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// A package as some other programs write it: inline strings, absolute targets, prefixed elements.
std::vector<std::pair<std::string, std::string>> HandMadePackage(const std::string& sheetXml) {
    // The entry order matters: index 3 is the workbook's relationships, which the shared-string
    // cases edit by position. The sheet is reached through rId7 and an absolute target, and every
    // element carries an x: prefix.
    return {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml",
         "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><x:sheets>"
         "<x:sheet name=\"数据\" sheetId=\"1\" r:id=\"rId7\"/></x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId7\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"/xl/worksheets/data.xml\"/></Relationships>"},
        {"xl/worksheets/data.xml", sheetXml},
    };
}

// Anything Sniff does not call Xls is opened as .xlsx, so CSV files do not go through this helper.
TSheetText Read(const std::string& path, size_t sheet = 0) {
    TWorkbookError error;
    auto workbook =
        TWorkbook::Sniff(path) == TWorkbook::TFormat::Xls ? OpenXls(path, error) : OpenXlsx(path, error);
    // EXPECT is used here because gtest's ASSERT cannot return from a function that returns a
    // value; on failure an empty TSheetText comes back.
    EXPECT_NE(workbook, nullptr) << error.text;
    TSheetText text;
    if (workbook) {
        EXPECT_TRUE(workbook->ReadSheet(sheet, text, error)) << error.text;
    }
    // Blank headers become F plus their 1-based column, and repeated names get a numeric suffix,
    // so the headers in these tests are compared after this renaming.
    MakeUniqueHeader(text.header);
    return text;
}

} // namespace

TEST(Workbook, XlsxCellsReadAsTheClerkSeesThem) {
    TTempDir dir;
    // Serial 41032 shows as 2012-05-03, and 8.5/24 of a day is 08:30:00.
    const double date = 41032, time = 8.5 / 24;
    ASSERT_TRUE(WriteXlsx(
        dir.File("cells.xlsx"),
        {{"员工",
          {{std::string("工号"), std::string("姓名"), std::monostate{}, std::string("姓名"),
            std::string("日期"), std::string("日期时间"), std::string("时间"), std::string("数字"),
            std::string("证件号"), std::string("在职"), std::string("合计")},
           {std::string("00123"), std::string("张三"), std::string("x"), std::string("重名"),
            TDateCell{date, "yyyy-mm-dd"}, TDateCell{date + time, "yyyy/m/d hh:mm:ss"},
            TDateCell{time, "hh:mm:ss"}, 3000.0, 430101198503.0, TBoolCell{true}, TFormulaCell{"=1+2", 3}},
           {},
           {std::string("   "), std::string("  ")},
           {std::string("A2"), std::monostate{}, std::monostate{}, std::monostate{},
            TDateCell{date + 0.99999, "yyyy-mm-dd"}, std::monostate{}, std::monostate{}, 0.1,
            123456789012345.0, TBoolCell{false}, 2.5}}}}));
    const TSheetText s = Read(dir.File("cells.xlsx"));
    // The empty third header cell becomes F3, and the second 姓名 becomes 姓名1.
    EXPECT_EQ(s.header, (std::vector<std::string>{"工号", "姓名", "F3", "姓名1", "日期", "日期时间", "时间",
                                                  "数字", "证件号", "在职", "合计"}));
    ASSERT_EQ(s.rows.size(), 4u) << "blank rows stay until the sheet is opened for matching";
    // "00123" is a text cell and keeps its zeros, 430101198503 shows without an exponent, and the
    // formula shows its cached 3.
    EXPECT_EQ(test::Row(s, 0),
              (std::vector<std::string>{"00123", "张三", "x", "重名", "2012-05-03", "2012-05-03 08:30:00",
                                        "08:30:00", "3000", "430101198503", "TRUE", "3"}));
    // A row with no cells reads as eleven empty texts; the next row's whitespace is kept, not
    // trimmed.
    EXPECT_EQ(test::Row(s, 1), std::vector<std::string>(11));
    EXPECT_EQ(s.rows[2][0], "   ");
    // 0.99999 of a day under a date-only format still shows the same day.
    EXPECT_EQ(s.rows[3][4], "2012-05-03") << "a date format shows no time";
    EXPECT_EQ(s.rows[3][7], "0.1");
    EXPECT_EQ(s.rows[3][8], "123456789012345") << "fifteen digits keep all of them";
    EXPECT_EQ(s.rows[3][9], "FALSE");
    EXPECT_EQ(s.rows[3][10], "2.5");
}

TEST(Workbook, XlsxFromOtherWritersAndEmptyEdges) {
    TTempDir dir;
    // The dimension claims A1:Z1000000 but column A is never used, so the header starts at B. The
    // only cell of row 999999 is an empty styled one, so that row adds nothing. The t="str"
    // formula shows its cached E001, the t="e" cell shows its error text, and 1e-3 reads as 0.001.
    const std::string sheet =
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:dimension "
        "ref=\"A1:Z1000000\"/><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>工号</x:t></x:is></x:c>"
        "<x:c r=\"C1\" t=\"inlineStr\"><x:is><x:r><x:t>姓</x:t></x:r><x:r><x:t>名</x:t></x:r>"
        "<x:rPh><x:t>xing</x:t></x:rPh></x:is></x:c></x:row>"
        "<x:row r=\"2\"><x:c r=\"B2\" t=\"str\"><x:f>A1</x:f><x:v>E001</x:v></x:c>"
        "<x:c r=\"C2\" t=\"e\"><x:v>#N/A</x:v></x:c><x:c r=\"D2\" s=\"0\"/></x:row>"
        "<x:row r=\"3\"><x:c r=\"C3\"><x:v>1e-3</x:v></x:c></x:row>"
        "<x:row r=\"999999\"><x:c r=\"Z999999\" s=\"1\"/></x:row>"
        "</x:sheetData></x:worksheet>";
    ASSERT_TRUE(WriteZip(dir.File("other.xlsx"), HandMadePackage(sheet)));
    TWorkbookError error;
    auto workbook = OpenXlsx(dir.File("other.xlsx"), error);
    ASSERT_NE(workbook, nullptr) << error.text;
    // The sheet name is found through rId7 and the absolute target in the hand-made relationships.
    EXPECT_EQ(workbook->SheetNames(), (std::vector<std::string>{"数据"}));
    const TSheetText s = Read(dir.File("other.xlsx"));
    EXPECT_EQ(s.header, (std::vector<std::string>{"工号", "姓名"})) << "rich runs joined, phonetics dropped";
    ASSERT_EQ(s.rows.size(), 2u) << "a sheet that claims a million rows holds what it holds";
    EXPECT_EQ(test::Row(s, 0), (std::vector<std::string>{"E001", "#N/A"}));
    EXPECT_EQ(test::Row(s, 1), (std::vector<std::string>{"", "0.001"}));
}

TEST(Workbook, XlsCellsAndSheets) {
    TWorkbookError error;
    auto workbook = OpenXls(DataFile("clerks.xls"), error);
    ASSERT_NE(workbook, nullptr) << error.text;
    EXPECT_EQ(workbook->SheetNames(), (std::vector<std::string>{"员工", "Sheet2"}));
    EXPECT_EQ(TWorkbook::Sniff(DataFile("clerks.xls")), TWorkbook::TFormat::Xls);
    const TSheetText s = Read(DataFile("clerks.xls"));
    EXPECT_EQ(s.header, (std::vector<std::string>{"工号", "姓名", "出生日期", "工资", "编号", "F6", "姓名1",
                                                  "入职时间"}));
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(test::Row(s, 0), (std::vector<std::string>{"A001", "张三", "1985-03-07", "3000", "00123", "",
                                                         "重复", "2012-05-03 08:30:00"}));
    EXPECT_EQ(s.rows[1][3], "2500.5");
    EXPECT_EQ(test::Row(s, 2), std::vector<std::string>(8));
    EXPECT_EQ(s.rows[3][2], "2000-02-29");
    EXPECT_EQ(s.rows[3][3], "123456789012345");
}

// Each opener must refuse plain text, a zip cut in half, a file with eight leading bytes and 600
// zero bytes, and a missing path. Some files are also offered to the other format's opener.
TEST(Workbook, BadFilesFailWithoutCrashing) {
    TTempDir dir;
    dir.Write("text.xlsx", "this is not a workbook");
    std::string real;
    ASSERT_TRUE(WriteXlsx(dir.File("real.xlsx"), {{"S", {{std::string("a")}, {std::string("b")}}}}));
    real = dir.Read("real.xlsx");
    dir.Write("truncated.xlsx", real.substr(0, real.size() / 2));
    dir.Write("fake.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    struct {
        const char* name;
        bool xlsx;
    } cases[] = {{"text.xlsx", true}, {"text.xlsx", false}, {"truncated.xlsx", true},
                 {"fake.xls", false}, {"fake.xls", true},   {"missing.xlsx", true}};
    for (const auto& c : cases) {
        TWorkbookError error;
        auto workbook = c.xlsx ? OpenXlsx(dir.File(c.name), error) : OpenXls(dir.File(c.name), error);
        EXPECT_EQ(workbook, nullptr) << c.name;
        // A refusal must carry both a non-Ok status and some text.
        EXPECT_FALSE(error.Ok() || error.text.empty()) << c.name;
    }
}

TEST(Workbook, LimitsHoldOffHostileWorkbooks) {
    TTempDir dir;
    // A part that inflates far beyond its packed size.
    std::string sheet = "<worksheet><sheetData>";
    // 60,000 repeated rows make a part of roughly 3 MB that compresses to very little.
    for (int r = 0; r < 60'000; ++r)
        sheet += "<row><c t=\"inlineStr\"><is><t>" + std::string(30, 'A') + "</t></is></c></row>";
    sheet += "</sheetData></worksheet>";
    ASSERT_TRUE(WriteZip(dir.File("bomb.xlsx"), HandMadePackage(sheet)));
    TWorkbookLimits small;
    // 1 << 20 is 1,048,576 bytes. Opening succeeds because only the sheet part is over this limit;
    // reading that part fails with TooLarge.
    small.maxEntryBytes = 1 << 20;
    TWorkbookError error;
    auto workbook = OpenXlsx(dir.File("bomb.xlsx"), error, small);
    ASSERT_NE(workbook, nullptr) << error.text;
    TSheetText text;
    EXPECT_FALSE(workbook->ReadSheet(0, text, error));
    EXPECT_EQ(error.status, TWorkbookStatus::TooLarge);
    EXPECT_NE(error.text.find("larger than allowed"), std::string::npos) << error.text;

    // A header across all 16,384 columns is within Excel's limits; one past them is not.
    const auto wideRow = [](const char* last) {
        return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"" +
               std::string(last) + "\" t=\"inlineStr\"><is><t>z</t></is></c></row></sheetData></worksheet>";
    };
    // XFD is column 16,384, the last one Excel has, so A1 plus XFD1 gives a header of 16,384
    // entries that ends in z.
    ASSERT_TRUE(WriteZip(dir.File("wide.xlsx"), HandMadePackage(wideRow("XFD1"))));
    workbook = OpenXlsx(dir.File("wide.xlsx"), error);
    ASSERT_NE(workbook, nullptr);
    ASSERT_TRUE(workbook->ReadSheet(0, text, error)) << error.text;
    ASSERT_EQ(text.header.size(), 16384u);
    EXPECT_EQ(text.header.back(), "z");
    // XFE is one column past XFD, so ReadSheet fails with TooManyColumns.
    ASSERT_TRUE(WriteZip(dir.File("wider.xlsx"), HandMadePackage(wideRow("XFE1"))));
    workbook = OpenXlsx(dir.File("wider.xlsx"), error);
    ASSERT_NE(workbook, nullptr);
    EXPECT_FALSE(workbook->ReadSheet(0, text, error));
    EXPECT_EQ(error.status, TWorkbookStatus::TooManyColumns) << error.text;

    // Entities are not expanded.
    ASSERT_TRUE(
        WriteZip(dir.File("laughs.xlsx"),
                 HandMadePackage("<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                                 "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>&b;</t></is>"
                                 "</c></row></sheetData></worksheet>")));
    // The part declares entities, and the reader refuses the declaration itself as Damaged, at
    // offset 0, without expanding &b;.
    workbook = OpenXlsx(dir.File("laughs.xlsx"), error);
    ASSERT_NE(workbook, nullptr);
    EXPECT_FALSE(workbook->ReadSheet(0, text, error));
    EXPECT_EQ(error.status, TWorkbookStatus::Damaged) << error.text;
    EXPECT_EQ(error.text, "the workbook holds a document type declaration");
    EXPECT_EQ(error.offset, 0u) << "the declaration is the part's first markup";

    // Damage is placed: the offset in the part where the XML broke.
    const std::string broken = "<worksheet><sheetData><row r=\"1\"></sheetData></worksheet>";
    ASSERT_TRUE(WriteZip(dir.File("broken.xlsx"), HandMadePackage(broken)));
    workbook = OpenXlsx(dir.File("broken.xlsx"), error);
    ASSERT_NE(workbook, nullptr);
    EXPECT_FALSE(workbook->ReadSheet(0, text, error));
    EXPECT_EQ(error.status, TWorkbookStatus::Damaged) << error.text;
    // The row is never closed, so the first markup that cannot fit is </sheetData>, and the
    // reported offset is its position in the part.
    EXPECT_EQ(error.offset, broken.find("</sheetData>")) << error.text;
}

TEST(Workbook, WorkbookBombsAreRefusedByWhatTheyWouldCost) {
    TTempDir dir;
    const auto sheetWith = [](const std::string& rows) {
        return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    };
    TWorkbookLimits small;
    // 16 << 20 is 16 MiB, the cap on shared strings for the million-empty-strings case.
    small.maxSharedStringBytes = 16 << 20;
    TWorkbookLimits tight;
    tight.memoryBudget = 16 << 20;
    // A million <si/> elements make about 5 MB of text, all for strings that are empty.
    std::string manyEmpty = "<sst>";
    for (int i = 0; i < 1'000'000; ++i)
        manyEmpty += "<si/>";
    manyEmpty += "</sst>";
    struct {
        const char* name;
        std::string sheet;
        std::string sharedStrings; // none when empty
        TWorkbookLimits limits;
        const char* refusal; // at opening, or at reading the sheet
    } cases[] = {
        {"one cell longer than Excel allows",
         sheetWith("<row r=\"1\"><c t=\"inlineStr\"><is><t>" + std::string(40'000, 'x') +
                   "</t></is></c></row>"),
         "",
         {},
         "32,767 characters"},
        {"a shared string longer than Excel allows",
         sheetWith("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>"),
         "<sst><si><t>" + std::string(40'000, 'y') + "</t></si></sst>",
         {},
         "32,767 characters"},
        {"a million empty shared strings", sheetWith(""), manyEmpty, small, "shared strings"},
        {"one value at row 19,999,999",
         sheetWith("<row r=\"19999999\"><c r=\"A19999999\"><v>1</v></c></row>"),
         "",
         {},
         "more than 1048576 rows"},
        // Excel's whole sheet, as the sheet states it, refused before a cell is read.
        {"a stated range of every cell of a sheet",
         "<worksheet><dimension ref=\"A1:XFD1048576\"/><sheetData>" + std::string(4 << 20, ' ') +
             "<row r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>",
         "", tight, "the sheet needs about 25 MB of memory, over the budget of 16 MB"},
        // Cells that say nothing of their number fill the budget as they are read.
        {"cells over the budget", sheetWith([] {
             std::string rows;
             // 20,000 rows of two cells that each show the 3,000-character shared string would
             // mean about 120 million characters if every shown cell were charged, far past the 16
             // MiB budget.
             for (int r = 1; r <= 20'000; ++r)
                 rows += "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>";
             return rows;
         }()),
         "<sst><si><t>" + std::string(3'000, 'y') + "</t></si></sst>", tight, "over the budget of 16 MB"},
    };
    for (const auto& c : cases) {
        auto package = HandMadePackage(c.sheet);
        // A shared-string part is used only when the workbook's relationships name it, so a
        // relationship is added to entry 3 next to the new part.
        if (!c.sharedStrings.empty()) {
            package.push_back({"xl/sharedStrings.xml", c.sharedStrings});
            package[3].second.insert(
                package[3].second.find("</Relationships>"),
                "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>");
        }
        ASSERT_TRUE(WriteZip(dir.File("bomb.xlsx"), package)) << c.name;
        TWorkbookError error;
        auto workbook = OpenXlsx(dir.File("bomb.xlsx"), error, c.limits);
        TSheetText text;
        // The short-circuit makes a refusal at opening and a refusal at reading count the same,
        // and both leave their words in error.
        const bool read = workbook && workbook->ReadSheet(0, text, error);
        EXPECT_FALSE(read) << c.name;
        EXPECT_NE(error.text.find(c.refusal), std::string::npos) << c.name << ": " << error.text;
    }
}

// NumberCellText turns a serial into day text only within Excel's days. 41032.999988 is 23:59:59,
// but 41032.9999999 rounds up to the next midnight. 2958465 is 9999-12-31 and 2958466 stays a
// number, as do 1e300 and -2.
TEST(Workbook, CellTextRules) {
    struct {
        double value;
        TCellFormat format;
        const char* text;
    } cases[] = {
        {3000, TCellFormat::General, "3000"},
        {0.1, TCellFormat::General, "0.1"},
        {-12.25, TCellFormat::General, "-12.25"},
        {999999999999999, TCellFormat::General, "999999999999999"},
        {41032, TCellFormat::Date, "2012-05-03"},
        {41032.999988, TCellFormat::DateTime, "2012-05-03 23:59:59"},
        {41032.9999999, TCellFormat::DateTime, "2012-05-04 00:00:00"},
        {0.5, TCellFormat::Time, "12:00:00"},
        {1e300, TCellFormat::Date, "1E+300"},
        {-2, TCellFormat::DateTime, "-2"},
        {2958466, TCellFormat::Date, "2958466"},
        {2958465, TCellFormat::Date, "9999-12-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberCellText(c.value, c.format), c.text) << c.value;
    // Blank and whitespace-only names take F and their column, and case-insensitive repeats are
    // counted in order, so A becomes A1 and the later a becomes a2.
    std::vector<std::string> header = {"", "a", "A", "a", " ", "b"};
    MakeUniqueHeader(header);
    EXPECT_EQ(header, (std::vector<std::string>{"F1", "a", "A1", "a2", "F5", "b"}));
}

// Custom codes are classified as date, time or number. yyyy-mm and m/d still show the full day.
// Elapsed-time and AM/PM codes show 24-hour hh:mm:ss, and a code with no date part, such as
// 0.00"m", shows the plain number.
TEST(Workbook, XlsxCustomFormatsTellDatesFromTimes) {
    struct {
        const char* format;
        double serial;
        const char* text;
    } cases[] = {
        {"yyyy-mm", 41032, "2012-05-03"},
        {"m/d", 41032, "2012-05-03"},
        {"mm:ss", 15.0 / 24 / 60, "00:15:00"},
        {"[h]:mm", 0.25, "06:00:00"},
        {"[ss]", 30.0 / 24 / 3600, "00:00:30"},
        {"h:mm AM/PM", 0.75, "18:00:00"},
        {"yyyy\"年\"m\"月\"d\"日\" h:mm", 41032.5, "2012-05-03 12:00:00"},
        {"0.00\"m\"", 2.5, "2.5"},
        // Shown as Excel shows them: padded with zeros to the code's width, or as the number.
        {"00000", 123, "00123"},
        {"00000", 123456, "123456"},
        {"00000", 12.5, "12.5"},
        {"000000", 0, "000000"},
        {"@", 123, "123"},
    };
    TTempDir dir;
    // Row 0 holds the format codes as header texts, and row 1 holds each serial under its own
    // code, so the expected texts line up by column.
    TSheetRows rows(2);
    for (const auto& c : cases) {
        rows[0].push_back(std::string(c.format));
        rows[1].push_back(TDateCell{c.serial, c.format});
    }
    ASSERT_TRUE(WriteXlsx(dir.File("formats.xlsx"), {{"格式", rows}}));
    const TSheetText s = Read(dir.File("formats.xlsx"));
    ASSERT_EQ(s.rows.size(), 1u);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.rows[0][i], cases[i].text) << cases[i].format;
}

TEST(Workbook, XlsxSparseSheetCostsWhatItHolds) {
    // Cells far apart cost their rows, not a dense grid of rows × columns.
    TTempDir dir;
    ASSERT_TRUE(
        WriteZip(dir.File("sparse.xlsx"),
                 HandMadePackage("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t>"
                                 "</is></c><c r=\"Z1\" t=\"inlineStr\"><is><t>z</t></is></c></row>"
                                 "<row r=\"90000\"><c r=\"A90000\"><v>1</v></c></row>"
                                 "</sheetData></worksheet>")));
    TWorkbookLimits limits;
    limits.memoryBudget = 16 << 20;
    TWorkbookError error;
    auto workbook = OpenXlsx(dir.File("sparse.xlsx"), error, limits);
    ASSERT_NE(workbook, nullptr) << error.text;
    TSheetText text;
    ASSERT_TRUE(workbook->ReadSheet(0, text, error)) << error.text;
    EXPECT_EQ(text.header.size(), 26u);
    // Rows 2 to 90000 of the sheet give 89,999 data rows, and the rows in between have no cells.
    ASSERT_EQ(text.rows.size(), 89'999u);
    EXPECT_EQ(text.rows[89'998][0], "1");
    // Asking for column 25 of a row that stores only column A still gives an empty text.
    EXPECT_EQ(text.rows[89'998][25], "") << "a cell past a row's end reads as empty";
    EXPECT_TRUE(text.rows[5].empty());
}

TEST(Workbook, CsvFromAnySystem) {
    TTempDir dir;
    // The GBK case puts a CR LF line break inside quotes; it must survive as part of the field.
    const std::string gbk = Utf8ToGbk("工号,姓名,备注\r\n0012,张三,\"第一行\r\n第二行\"\r\n");
    struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"UTF-8, commas",
         "工号,姓名,卡号\n0012,张三,6222020200112233445\n",
         {"工号", "姓名", "卡号"},
         {{"0012", "张三", "6222020200112233445"}}},
        {"UTF-8 with its mark, semicolons",
         "\xEF\xBB\xBF工号;姓名\n007;\"李;四\"\n",
         {"工号", "姓名"},
         {{"007", "李;四"}}},
        {"GBK, CR LF, a quoted line break",
         gbk,
         {"工号", "姓名", "备注"},
         {{"0012", "张三", "第一行\r\n第二行"}}},
        {"tabs, a doubled quote, an empty last field",
         "a\tb\tc\n1\t\"say \"\"hi\"\"\"\t\n",
         {"a", "b", "c"},
         {{"1", "say \"hi\"", ""}}},
        {"blank lines before the header and a short row", "\n\nx,y\n1\n", {"x", "y"}, {{"1", ""}}},
    };
    // Each case checks delimiter and encoding detection, the byte-order mark, doubled quotes,
    // blank lines before the header, and a short row padded with empty fields to the header's
    // width.
    for (const auto& c : cases) {
        dir.Write("data.csv", c.bytes);
        TWorkbookError error;
        auto workbook = OpenCsv(dir.File("data.csv"), error);
        ASSERT_NE(workbook, nullptr) << c.name << ": " << error.text;
        // A CSV has one sheet, named after its file name without the extension.
        EXPECT_EQ(workbook->SheetNames(), (std::vector<std::string>{"data"})) << c.name;
        TSheetText text;
        ASSERT_TRUE(workbook->ReadSheet(0, text, error)) << c.name << ": " << error.text;
        EXPECT_EQ(text.header, c.header) << c.name;
        EXPECT_EQ(test::Grid(text), c.rows) << c.name;
    }
    // A quoted field of 40,000 characters is over the 32,767 allowed in one cell, so reading fails
    // with CellTooLong.
    dir.Write("long.csv", "a\n\"" + std::string(40'000, 'x') + "\"\n");
    TWorkbookError error;
    auto workbook = OpenCsv(dir.File("long.csv"), error);
    ASSERT_NE(workbook, nullptr);
    TSheetText text;
    EXPECT_FALSE(workbook->ReadSheet(0, text, error));
    EXPECT_EQ(error.status, TWorkbookStatus::CellTooLong) << error.text;
    // Binary bytes with NULs are refused at opening, not at reading.
    dir.Write("binary.csv", std::string("PK\0\0", 4));
    EXPECT_EQ(OpenCsv(dir.File("binary.csv"), error), nullptr);
}

TEST(Workbook, CsvWithinExcelsLimitsIsRefusedOnlyByTheBudget) {
    TTempDir dir;
    std::string manyLines;
    // 400,000 lines of two fields are estimated from the line count times the first line's fields
    // and refused before any cell is made.
    for (int r = 0; r < 400'000; ++r)
        manyLines += "1,2\n";
    std::string wideLine;
    // c0 to c16383 gives 16,384 fields, exactly Excel's width; one extra ,x field makes 16,385.
    for (int c = 0; c < 16'384; ++c)
        wideLine += (c ? ",c" : "c") + std::to_string(c);
    TWorkbookLimits tight;
    tight.memoryBudget = 16 << 20;
    struct {
        const char* name;
        std::string text;
        const char* refusal; // null: it reads
    } cases[] = {
        // The file alone is more than half the budget: refused before it is read.
        {"a file larger than half the budget", std::string(9 << 20, 'x'), "over the budget of 16 MB"},
        // Lines times the fields of the first: refused before a cell is made.
        {"lines that would need more than the budget", manyLines, "over the budget of 16 MB"},
        {"Excel's widest row", wideLine + "\n" + wideLine + "\n", nullptr},
        {"a column more than Excel has", wideLine + ",x\n", "more than 16384 columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("t.csv", c.text);
        TWorkbookError error;
        TSheetText sheet;
        auto workbook = OpenCsv(dir.File("t.csv"), error, tight);
        const bool read = workbook && workbook->ReadSheet(0, sheet, error);
        if (!c.refusal) {
            EXPECT_TRUE(read) << error.text;
            EXPECT_EQ(sheet.header.size(), 16'384u);
            ASSERT_EQ(sheet.rows.size(), 1u);
            EXPECT_EQ(sheet.rows[0][16'383], "c16383");
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.text.find(c.refusal), std::string::npos) << error.text;
        }
    }
    // Lines count as Excel's rows do, the header's among them.
    TWorkbookLimits threeRows;
    // With maxRows 3, a header and two data lines read, but a third data line does not.
    threeRows.maxRows = 3;
    for (const auto& [text, reads] : {std::pair{"a\n1\n2\n", true}, std::pair{"a\n1\n2\n3\n", false}}) {
        dir.Write("rows.csv", text);
        TWorkbookError error;
        TSheetText sheet;
        auto workbook = OpenCsv(dir.File("rows.csv"), error, threeRows);
        ASSERT_NE(workbook, nullptr) << error.text;
        EXPECT_EQ(workbook->ReadSheet(0, sheet, error), reads) << text << error.text;
    }
}
