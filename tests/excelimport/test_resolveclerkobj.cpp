// The column-matching model and the personnel record sets.
#include "excelimport/importfixture.h"

#include "common/fileutil.h"
#include "excelimport/clerkobj.h"
#include "excelimport/matchproposal.h"
#include "excelimport/resolveclerkobj.h"
#include "support/scriptedserver.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Canned reply for the scripted server, with one salary item in structType1 and one in
// structType4. The payment tests expect each item to become a field named "ID" plus its eciId, so
// eciId 41 gives "ID41". That field keeps its columnCode and struct type, and structType1 items
// come ahead of structType4 ones.
const char* kSalary =
    R"({"flag":"SUCCESS","data":[{"structType1":[{"columnCode":101,"name":"基本工资","eciId":11}],
    "structType4":[{"columnCode":401,"name":"社保个人部分","eciId":41}]}]})";

// Returns the titles offered for the kind last given to SetExcelType, so each call sees the result
// of the latest switch.
std::vector<std::string> Titles(const TResolveClerkObj& r) {
    return r.DicFieldsTitle();
}

} // namespace

// Each kind of sheet offers its own titles. Only the payment kind asks the server, for the
// company's salary items, which are appended after the fixed columns.
TEST_F(ImportTest, FieldListsPerKind) {
    TScriptedServer server;
    // Every reply the reader needs must be queued with Push before the call that requests it;
    // Count tells how many requests reached the server.
    PointAt(server.BaseUrl());
    TResolveClerkObj reader;
    ASSERT_TRUE(reader.CodeMapsLoaded());
    reader.SetExcelType(xlsBase);
    const auto base = Titles(reader);
    EXPECT_NE(std::find(base.begin(), base.end(), "性别"), base.end());
    EXPECT_NE(std::find(base.begin(), base.end(), "工号"), base.end());
    // Choosing the base kind must make no request at all.
    EXPECT_EQ(server.Count(), 0u);

    // The reply is queued before the switch, because switching to payment is what downloads the
    // salary structure.
    server.Push(kSalary);
    reader.SetExcelType(xlsPayment);
    auto payment = Titles(reader);
    ASSERT_GE(payment.size(), 2u);
    EXPECT_EQ(payment[payment.size() - 2], "基本工资");
    EXPECT_EQ(payment.back(), "社保个人部分");
    EXPECT_EQ(reader.DicFields().fields.back().name, "ID41");
    EXPECT_EQ(reader.DicFields().fields.back().structType, 4);
    EXPECT_EQ(reader.DicFields().fields.back().columnCode, 401);

    // A failed download still switches the kind: the fixed columns stay, the two salary items are
    // gone, and SalaryStructError carries the server's info text after a fixed prefix.
    server.Push(R"({"flag":"FAIL","info":"登录已失效"})");
    reader.SetExcelType(xlsPayment);
    EXPECT_EQ(Titles(reader).size(), payment.size() - 2) << "a failed download offers only the fixed columns";
    EXPECT_EQ(reader.SalaryStructError(), "下载公司薪酬结构失败，薪资项目无法匹配：登录已失效");
    // The next successful download clears that error again.
    server.Push(kSalary);
    reader.SetExcelType(xlsPayment);
    EXPECT_EQ(reader.SalaryStructError(), "");

    // A damaged field.xml shows at the next switch: the check-in kind then offers no titles, and
    // GetLastError reports the dictionary load failure.
    appDir.Write("template/field.xml", "<broken");
    reader.SetExcelType(xlsCheckIn);
    EXPECT_TRUE(Titles(reader).empty());
    EXPECT_EQ(reader.GetLastError(), "加载表字典配置信息失败！");
}

// Workbooks open by content, not by extension. Actived tells whether the file opened, and
// GetLastError gives the reason it did not, or a problem found in an opened file.
TEST_F(ImportTest, OpeningWorkbooks) {
    // The sheet is written as "人员$", and ExcelSheets lists it without the dollar sign.
    const std::string xlsx = Workbook("a.xlsx", {{S("工号"), S("姓名")}, {S("A1"), S("张三")}}, "人员$");
    TResolveClerkObj reader;
    reader.SetClerkExcelFile(xlsx);
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    EXPECT_EQ(reader.ExcelSheets(), (std::vector<std::string>{"人员"})) << "a $ in the name goes";
    EXPECT_EQ(reader.GetLastError(), "");

    // An .xls named .xlsx opens by its content.
    std::filesystem::copy_file(DataFile("clerks.xls"), appDir.File("renamed.xlsx"));
    reader.SetClerkExcelFile(appDir.File("renamed.xlsx"));
    ASSERT_TRUE(reader.Actived());
    EXPECT_EQ(reader.ExcelSheets().front(), "员工");

    // Text from another system opens as a one-sheet workbook, leading zeros kept.
    appDir.Write("punch clock.csv", "工号,姓名\n0007,张三\n");
    // A CSV file becomes a workbook with a single sheet named after the file without its
    // extension. The header line gives the columns, so one data line makes DoOpenSheet return 1,
    // and the cell keeps "0007" as text.
    reader.SetClerkExcelFile(appDir.File("punch clock.csv"));
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    EXPECT_EQ(reader.ExcelSheets(), (std::vector<std::string>{"punch clock"}));
    ASSERT_EQ(reader.DoOpenSheet("punch clock"), 1);
    reader.XlsData().First();
    EXPECT_EQ(reader.XlsData().GetValue("工号").AsString(), "0007");

    // A file that does not open says what it is, not what it is not.
    appDir.Write("notes.xls", "plain text");
    appDir.Write("cut.xlsx", std::string("PK\x03\x04", 4) + std::string(200, 'x'));
    appDir.Write("old.xls", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8));
    // Each refusal pairs a file with its whole expected message. Some messages name only the file
    // and others its full path, exactly as written here.
    const struct {
        const char* name;
        std::string file;
        std::string error;
    } refusals[] = {
        {"plain text named .xls", "notes.xls", "文件不是Excel工作簿：notes.xls"},
        {"a zip cut short", "cut.xlsx", "文件已损坏：cut.xlsx"},
        {"an Excel 4.0 workbook", "old.xls",
         "不可识别Excel97-2003版本文件，打开 " + appDir.File("old.xls") +
             " 失败！不支持Excel 5.0/95及更早的格式，请另存为新格式。"},
        {"no such file", "gone.xlsx", "文件不存在或无法读取：" + appDir.File("gone.xlsx")},
    };
    // The same reader is reused, so each failed open must also leave the earlier successful one
    // inactive.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        reader.SetClerkExcelFile(appDir.File(r.file));
        EXPECT_FALSE(reader.Actived());
        EXPECT_EQ(reader.GetLastError(), r.error);
    }

    // A Word document, whatever its name, is said to be no workbook.
    ASSERT_TRUE(
        WriteZip(appDir.File("letter.xlsx"),
                 {{"_rels/.rels", "<Relationships><Relationship Id='r1' Target='word/document.xml' Type="
                                  "'http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                  "officeDocument'/></Relationships>"},
                  {"word/document.xml", "<document/>"}}));
    // The package relationship points at a word-processing part, so the file is refused although
    // its name ends in .xlsx.
    reader.SetClerkExcelFile(appDir.File("letter.xlsx"));
    EXPECT_FALSE(reader.Actived());
    EXPECT_EQ(reader.GetLastError(), "文件不是Excel工作簿：letter.xlsx");

    ASSERT_TRUE(WriteZip(appDir.File("nosheets.xlsx"), {{"xl/workbook.xml", "<workbook><sheets/></workbook>"},
                                                        {"xl/_rels/workbook.xml.rels", "<Relationships/>"}}));
    // A workbook with no sheets still counts as opened, but the error is set at once, and any
    // sheet name then fails with -1.
    reader.SetClerkExcelFile(appDir.File("nosheets.xlsx"));
    EXPECT_TRUE(reader.Actived());
    EXPECT_EQ(reader.GetLastError(), appDir.File("nosheets.xlsx") + " Excel文件找不到Sheet页！");
    EXPECT_EQ(reader.DoOpenSheet("Sheet1"), -1);
    EXPECT_EQ(reader.GetLastError(), "打开Excel文件中Sheet名为【Sheet1】失败！");

    // A sheet past what Excel holds is refused, and the message says why.
    ASSERT_TRUE(WriteZip(
        appDir.File("far.xlsx"),
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"远\" r:id=\"r1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
         {"xl/s.xml", "<worksheet><sheetData><row r=\"19999999\"><c><v>1</v></c></row></sheetData>"
                      "</worksheet>"}}));
    // Row 19999999 lies past the 1048576 rows a sheet may hold, so opening fails with -1 and the
    // message adds the row limit.
    reader.SetClerkExcelFile(appDir.File("far.xlsx"));
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    EXPECT_EQ(reader.DoOpenSheet("远"), -1);
    EXPECT_EQ(reader.GetLastError(), "打开Excel文件中Sheet名为【远】失败！工作表超过1048576行。");

    // Within the rows but past the columns: the message names the limit met, not both.
    ASSERT_TRUE(WriteZip(
        appDir.File("wide.xlsx"),
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"宽\" r:id=\"r1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
         {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData>"
                      "</worksheet>"}}));
    // Column XFE is one past XFD, the 16384th and last column, while row 1 is in range, so only
    // the column limit is named.
    reader.SetClerkExcelFile(appDir.File("wide.xlsx"));
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    EXPECT_EQ(reader.DoOpenSheet("宽"), -1);
    EXPECT_EQ(reader.GetLastError(), "打开Excel文件中Sheet名为【宽】失败！工作表超过16384列。");

    // Within Excel's limits, only the memory budget of the settings refuses a sheet, by what
    // the sheet says it holds, and the message names the budget and where it is set.
    appDir.Write("system.webconfig", "[web]\nurl=http://127.0.0.1:1\n[excel]\nmemoryLimitMb=16\n");
    // The dimension claims columns A to T over 1048576 rows, about 21 million cells, while the
    // data holds one row. The refusal follows the claim, and the message gives the estimate, the
    // 16 MB budget from memoryLimitMb and the setting's name.
    ASSERT_TRUE(WriteZip(
        appDir.File("whole.xlsx"),
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"满\" r:id=\"r1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
         {"xl/s.xml", "<worksheet><dimension ref=\"A1:T1048576\"/><sheetData>" + std::string(4 << 20, ' ') +
                          "<row r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>"}}));
    reader.SetClerkExcelFile(appDir.File("whole.xlsx"));
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    EXPECT_EQ(reader.DoOpenSheet("满"), -1);
    EXPECT_EQ(
        reader.GetLastError(),
        "打开Excel文件中Sheet名为【满】失败！工作表约需25 MB内存，超出设定的16 MB（[excel] memoryLimitMb）");
}

// DoOpenSheet returns the number of data rows left after rows whose cells are all empty or only
// spaces are removed. Of the five rows below the header, the spaces-only row and the empty row go,
// while the row with only 性别 filled stays, giving 3.
TEST_F(ImportTest, OpeningASheetDropsBlankRows) {
    const std::string path = Workbook("b.xlsx", {{S("工号"), S("姓名"), S("性别")},
                                                 {S("A1"), S("张三"), S("男")},
                                                 {S("  "), S(" "), S("   ")},
                                                 {},
                                                 {S(""), S(""), S("女")},
                                                 {S("A3"), S("王五"), S("男")}});
    TResolveClerkObj reader;
    reader.SetClerkExcelFile(path);
    EXPECT_EQ(reader.DoOpenSheet("Sheet1"), 3);
    // SheetColumns starts with the "<忽略>" entry, ahead of the header titles in sheet order.
    EXPECT_EQ(reader.SheetColumns(), (std::vector<std::string>{"<忽略>", "工号", "姓名", "性别"}));
    EXPECT_TRUE(reader.XlsData().Eof()) << "left at its end";
    reader.XlsData().First();
    ASSERT_TRUE(reader.XlsData().Delete());
    // Opening the sheet that is already open keeps the loaded rows, so the deleted row stays gone
    // and only 2 are counted.
    EXPECT_EQ(reader.DoOpenSheet("Sheet1"), 2) << "the open sheet keeps what was removed";

    // A sheet whose only data row is blank opens with no rows, yet its column list still starts
    // with the "<忽略>" entry.
    const std::string blank = Workbook("c.xlsx", {{S("工号"), S("姓名")}, {S(" "), S("")}});
    TResolveClerkObj other;
    other.SetClerkExcelFile(blank);
    EXPECT_EQ(other.DoOpenSheet("Sheet1"), 0);
    EXPECT_EQ(other.SheetColumns().front(), "<忽略>");
}

// AddMatchField pairs a sheet column with a dictionary title, and the dictionary turns the title
// into a field name. ImportOneClerk then copies the current sheet row through these pairs into the
// one-row base set.
TEST_F(ImportTest, MatchesAndRowConversion) {
    const std::string path =
        Workbook("d.xlsx", {{S("员工工号"), S("员工姓名"), S("性别"), S("学历"), S("出生日期")},
                            {S("A1"), S("张三"), S(" 男 "), S("本科"), S("1985/3/7")},
                            {S("A2"), S("李四"), S("Male"), S("硕士 "), S("")},
                            {S("A3"), S(""), S("女"), S(""), S("")},
                            {S(""), S("赵六"), S("女"), S(""), S("")},
                            {S("A5"), S("钱七"), S("女"), S(""), S("1999-02-30")}});
    TResolveClerkObj reader;
    reader.SetExcelType(xlsBase);
    reader.SetClerkExcelFile(path);
    ASSERT_EQ(reader.DoOpenSheet("Sheet1"), 5);
    reader.ResetMatchField();
    reader.AddMatchField("员工工号", "工号");
    reader.AddMatchField("员工姓名", "姓名");
    reader.AddMatchField("性别", "性别");
    reader.AddMatchField("学历", "学历");
    reader.AddMatchField("出生日期", "出生日期");
    // A second pair for the same column is kept as its own entry, so the count is 6, and its
    // unknown title leaves dicField empty.
    reader.AddMatchField("员工姓名", "没有这个标题");
    EXPECT_EQ(reader.MatchFields().count, 6);
    EXPECT_EQ(reader.MatchFields().field[2].dicField, "sexName");
    EXPECT_EQ(reader.MatchFields().field[5].dicField, "") << "an unknown title matches nothing";
    // IndexMatchXlsField goes the other way: given a dictionary field name, here written in upper
    // case, it returns the sheet column matched to it, or an empty string.
    EXPECT_EQ(reader.IndexMatchXlsField("JOBNO"), "员工工号");
    EXPECT_EQ(reader.IndexMatchXlsField("missing"), "");

    TClerkObj clerks;
    ASSERT_TRUE(clerks.BuildClerkStruct()) << clerks.GetLastError();
    TRecordSet& base = *clerks.baseData();
    TRecordSet& data = reader.XlsData();
    data.First();
    // In row 1, the cell " 男 " is stored trimmed as sexName, and its code 1 comes from the code
    // map. 本科 gives degree 5, and "1985/3/7" is read as a date.
    ASSERT_TRUE(reader.ImportOneClerk(base)) << reader.GetLastError();
    EXPECT_EQ(base.RecordCount(), 1);
    EXPECT_EQ(base.GetValue("jobNo").AsString(), "A1");
    EXPECT_EQ(base.GetValue("sexName").AsString(), "男");
    EXPECT_EQ(base.GetValue("sex").AsInteger(), 1) << "the display text finds its code";
    EXPECT_EQ(base.GetValue("degree").AsInteger(), 5);
    EXPECT_EQ(FormatDate(base.GetValue("birthday").AsDateTime()), "1985-03-07");

    // Row 2 replaces row 1 in the base set rather than adding to it.
    data.Next();
    ASSERT_TRUE(reader.ImportOneClerk(base));
    EXPECT_EQ(base.RecordCount(), 1) << "the set holds one row at a time";
    EXPECT_EQ(base.GetValue("sexName").AsString(), "Male");
    EXPECT_TRUE(base.GetValue("sex").IsNull()) << "a text without a code leaves the code unset";
    EXPECT_EQ(base.GetValue("degree").AsInteger(), 6) << "the cell is trimmed before the look-up";
    EXPECT_TRUE(base.GetValue("birthday").IsNull());

    // Row 3 has no name, which fails only the base kind; the check-in import of the same row
    // succeeds.
    data.Next();
    EXPECT_FALSE(reader.ImportOneClerk(base));
    EXPECT_EQ(reader.GetLastError(), "员工记录的姓名为空，不可导入");
    EXPECT_TRUE(reader.ImportOneExtend(*clerks.checkIn())) << "the other kinds do not ask for a name";
    // Row 4 has a name but no job number, and the message starts with that name.
    data.Next();
    EXPECT_FALSE(reader.ImportOneClerk(base));
    EXPECT_EQ(reader.GetLastError(), "赵六 工号是空的，不可导入");

    // A date that does not exist fails its row instead of becoming today's date.
    data.Next();
    EXPECT_FALSE(reader.ImportOneClerk(base));
    EXPECT_EQ(reader.GetLastError(), "钱七出生日期数据格式错误：1999-02-30");
    EXPECT_EQ(base.RecordCount(), 0) << "the row is cancelled";
}

// The check-in template is replaced by one whose attStatus column is a small integer, so 99999
// cannot be stored in it.
TEST_F(ImportTest, ACellThatCannotBeWrittenFailsItsRow) {
    // A template of the test's own with a narrow number column.
    TRecordSet narrow;
    narrow.AddField("jobNo", TFieldType::ftWideString, 20);
    narrow.AddField("attStatus", TFieldType::ftSmallint);
    ASSERT_TRUE(narrow.CreateDataSet());
    ASSERT_TRUE(narrow.SaveToFile(appDir.File("template/clerkcheckin.xml")));
    const std::string path = Workbook("e.xlsx", {{S("工号"), S("考勤状态")}, {S("A1"), S("99999")}});
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(path);
    ASSERT_EQ(reader.DoOpenSheet("Sheet1"), 1);
    reader.AddMatchField("工号", "工号");
    reader.AddMatchField("考勤状态", "考勤状态");
    TClerkObj clerks;
    ASSERT_TRUE(clerks.BuildClerkStruct());
    reader.XlsData().First();
    // The failure is reported through GetLastError with the job number in front, since no name
    // column is matched, and the half-written row is cancelled.
    EXPECT_FALSE(reader.ImportOneExtend(*clerks.checkIn()));
    EXPECT_EQ(reader.GetLastError(), "A1考勤状态数据格式错误：99999");
    EXPECT_TRUE(notifier.messages.empty()) << "no message box in the middle of a run";
    EXPECT_EQ(clerks.checkIn()->RecordCount(), 0) << "the row is cancelled";
}

// BuildClerkStruct opens one record set for each of the six kinds, 0 to 5. It builds the payment
// set's fields from the downloaded salary structure, so the reply is queued first.
TEST_F(ImportTest, ClerkRecordSets) {
    TScriptedServer server;
    PointAt(server.BaseUrl());
    server.Push(kSalary);
    TClerkObj clerks;
    ASSERT_TRUE(clerks.BuildClerkStruct()) << clerks.GetLastError();
    for (int kind = 0; kind < 6; ++kind)
        ASSERT_TRUE(clerks.SetOfKind(kind) && clerks.SetOfKind(kind)->Active()) << kind;
    TRecordSet& payment = *clerks.payment();
    std::vector<std::string> names;
    for (const TFieldDef& f : payment.Fields())
        names.push_back(f.name);
    // The eleven fixed payment fields come first, then one field per salary item in download
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"jobNo", "name", "esMonth", "esRealWage", "esBasicTotal",
                                               "esSubsidyTotal", "floatWageTotal", "deductionTotal",
                                               "otherTotal", "esShouldWage", "esComments", "ID11", "ID41"}));
    EXPECT_EQ(payment.Field(10).size, 256);
    // Reading the template file back shows that the extended layout was written to it, so the
    // template now holds 13 fields.
    auto saved = TSWSystem::BuildDataStruct(appDir.File("template/clerkpayment.xml"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->FieldCount(), 13) << "the layout is saved over the template";

    // With a failed download, only the eleven fixed fields remain.
    server.Push(R"({"flag":"FAIL"})");
    TClerkObj fixedOnly;
    ASSERT_TRUE(fixedOnly.BuildClerkStruct());
    EXPECT_EQ(fixedOnly.payment()->FieldCount(), 11);

    // With both templates removed, building fails and the message names clerkcheckin.xml.
    std::filesystem::remove(appDir.File("template/clerkcheckin.xml"));
    std::filesystem::remove(appDir.File("template/clerktrain.xml"));
    TClerkObj missing;
    EXPECT_FALSE(missing.BuildClerkStruct());
    EXPECT_EQ(missing.GetLastError(), "系统异常，丢失 clerkcheckin.xml 配置文件！");
}

// The clock is fixed at 29 February 2024 plus 0.4 of a day, so a new clerk's dates come from a
// leap day that also has a time part.
TEST_F(ImportTest, NewClerkDates) {
    TDateTime leapDay = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 2, 29, leapDay));
    SetClock([&] { return leapDay + 0.4; });
    TClerkObj clerks;
    ASSERT_TRUE(clerks.BuildClerkStruct());
    ASSERT_TRUE(clerks.DoNewClerk());
    // The default birthday falls on 28 February 2001, a year with no 29 February.
    EXPECT_EQ(FormatDate(clerks.baseData()->GetValue("birthday").AsDateTime()), "2001-02-28");
    // joinDate keeps only the day: the 0.4-day part of the clock is dropped, so even the full
    // date-time text shows no time.
    EXPECT_EQ(FormatDateTime(clerks.baseData()->GetValue("joinDate").AsDateTime()), "2024-02-29")
        << "no time part";
    EXPECT_EQ(FormatDate(clerks.baseData()->GetValue("regularDate").AsDateTime()), "2024-02-29");
    // The clock is reset so later tests see the real time.
    SetClock(nullptr);
}

// ProposeColumns returns, for each field title, the index of the sheet column it proposes, or -1.
// In the case "a column exactly another field's is not proposed", 部门 appears inside the column
// 考评部门, but that column is exactly the second field's title. So the first field gets -1 and the
// second gets 0.
TEST(MatchProposal, TheClosestTitleIsProposed) {
    struct {
        const char* name;
        std::vector<std::string> fields;
        std::vector<std::string> columns;
        std::vector<int> expected;
    } cases[] = {
        {"exact title beats a column it holds",
         {"基本工资合计", "基本工资"},
         {"基本工资", "基本工资合计"},
         {1, 0}},
        {"exact title beats an earlier look-alike", {"考评部门", "部门"}, {"部门", "考评部门"}, {1, 0}},
        {"blanks and letter case do not count", {"工号", "Email"}, {" 工 号", "EMAIL\xE3\x80\x80"}, {0, 1}},
        {"a column held in the title", {"员工工号"}, {"姓名", "工号"}, {1}},
        {"the longest shared title wins", {"工号"}, {"号", "员工工号"}, {1}},
        {"a tie goes to the first column", {"部门"}, {"所属部门", "考评部门"}, {0}},
        {"a column exactly another field's is not proposed", {"部门", "考评部门"}, {"考评部门"}, {-1, 0}},
        {"nothing alike", {"手机"}, {"工号", "姓名"}, {-1}},
        {"empty titles match nothing", {"", "姓名"}, {"", "姓名"}, {-1, 1}},
        {"several fields may share a look-alike column", {"入职日期", "转正日期"}, {"日期"}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProposeColumns(c.fields, c.columns), c.expected) << c.name;
}
