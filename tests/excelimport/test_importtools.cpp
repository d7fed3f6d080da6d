// What the wizard and talvex-import share beyond the upload: the mapping they start from,
// the check before an upload, and the rows left written back to a workbook.
#include "excelimport/uploadfixture.h"

#include "workbook/failedrows.h"
#include "excelimport/importcheck.h"
#include "excelimport/matchproposal.h"
#include "support/sheettext.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Wraps a runtime string as a cell, for names built from firstName and dates built in loops, where
// S takes only literals.
TCell T(const std::string& text) {
    return text;
}

} // namespace

TEST_F(ImportTest, TheMappingStartsFromTheSavedChoiceThenTheRuleAndRefusesWithoutKeys) {
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    // The title 员工编号 matches no field title, so jobNo gets no proposal; the one row below the
    // titles is the single data row.
    reader.SetClerkExcelFile(Workbook(
        "a.xlsx", {{S("员工编号"), S("姓名"), S("考勤日期"), S("日期2")}, {S("1"), S("2"), S("3"), S("4")}}));
    ASSERT_EQ(reader.DoOpenSheet("Sheet1"), 1);
    int saved = -1;
    // saved receives how many fields came from a stored choice; with none stored yet it is 0 and
    // every proposal comes from title matching.
    std::map<std::string, std::string> mapping = ProposedMapping(reader, &saved);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(mapping.count("jobNo"), 0u); // "员工编号" holds no field's title
    EXPECT_EQ(mapping["name"], "姓名");
    EXPECT_EQ(mapping["attDate"], "考勤日期");
    // ApplyMapping returns its refusal text; an empty string, as at 475, means the mapping was
    // accepted.
    EXPECT_EQ(ApplyMapping(reader, mapping), "关键字段【工号】必须选择！");

    // Titles are matched to field names ignoring case, so 工号 and JOBNO both give jobNo; an unknown
    // title gives an empty string.
    ASSERT_EQ(SystemColumn(reader, "工号"), "jobNo");
    ASSERT_EQ(SystemColumn(reader, "JOBNO"), "jobNo");
    EXPECT_EQ(SystemColumn(reader, "工资"), "");
    mapping["jobNo"] = "员工编号";
    mapping["attDate"] = "日期2";
    EXPECT_EQ(ApplyMapping(reader, mapping), "");
    EXPECT_EQ(reader.IndexMatchXlsField("attDate"), "日期2");
    // kIgnoredColumn leaves a field out; name is a key field, so leaving it out is refused.
    mapping["name"] = kIgnoredColumn;
    EXPECT_EQ(ApplyMapping(reader, mapping), "关键字段【姓名】必须选择！");
    mapping["name"] = "日期2";
    // 日期2 is already taken by attDate, so giving it to name is refused with both fields named.
    EXPECT_EQ(ApplyMapping(reader, mapping), "列【日期2】已对应【姓名】，不能再对应【考勤日期】");
    mapping["name"] = "没有这列";
    EXPECT_EQ(ApplyMapping(reader, mapping), "工作表中没有列【没有这列】！");
    EXPECT_EQ(ApplyMapping(reader, {}), "未选择任何导入项！");

    // Confirmed once, the choice comes back first for the same titles; a left-out field stays out.
    ASSERT_TRUE(
        reader.SaveMapping({{"jobNo", "员工编号"}, {"attDate", "日期2"}, {"attTime", kIgnoredColumn}}));
    // 3 counts every stored entry, including the ignored attTime; name still comes from its title.
    mapping = ProposedMapping(reader, &saved);
    EXPECT_EQ(saved, 3);
    EXPECT_EQ(mapping["jobNo"], "员工编号");
    EXPECT_EQ(mapping["attDate"], "日期2");
    EXPECT_EQ(mapping["attTime"], kIgnoredColumn);
    EXPECT_EQ(mapping["name"], "姓名");
}

TEST_F(UploadTest, TheCheckFindsWhatTheUploadWouldRefuseAndSendsNothing) {
    const std::string wrong = "不是" + firstName;
    const TSheetRows rows = {
        {S("工号"), S("姓名"), S("考勤日期"), S("考勤状态"), S("部门")},
        {S("XH0001"), T(firstName), S("2024-05-06"), S("正常"), S("")},       // 1 good
        {S("XH0001"), T(wrong), S("2024-05-07"), S(""), S("")},               // 2 name does not match
        {S("ZZ9999"), S("某人"), S("2024-05-06"), S(""), S("")},              // 3 unknown job number
        {S("XH0001"), T(firstName), S("2024-02-30"), S(""), S("")},           // 4 no such day
        {S(""), T(firstName), S("2024-05-06"), S(""), S("")},                 // 5 no job number
        {S("XH0001"), T(firstName), S(""), S(""), S("")},                     // 6 no date
        {S("XH0001"), T(firstName), S("2024-05-06"), S("正常"), S("")},       // 7 the same as 1
        {S("XH0001"), T(firstName), S("2024/5/8"), S(""), S("不存在的部门")}, // 8 unknown unit
    };
    Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}, {"部门", "部门"}},
        [] { return true; }); // opens and matches, sends nothing
    // Counted before the check and compared at 531, showing the check wrote nothing on the
    // service.
    const std::string before = Query("SELECT COUNT(*) FROM attendance");
    const TReferenceData reference = DownloadReferenceData(*client);
    EXPECT_TRUE(reference.error.empty()) << reference.error;
    const TCheckResult result = CheckImportRows(*reader, *clerks, reference);

    // p.row is zero-based among data rows; adding 1 gives the numbering in the row comments, so
    // the duplicate at row 7 names 第1行.
    std::vector<std::tuple<int, std::string, std::string>> found;
    for (const TCellProblem& p : result.problems)
        found.emplace_back(p.row + 1, p.column, p.reason);
    const std::vector<std::tuple<int, std::string, std::string>> expected = {
        {2, "姓名", "工号【XH0001】与姓名【" + wrong + "】不符"},
        {3, "工号", "工号【ZZ9999】的员工不存在"},
        {4, "考勤日期", "考勤日期格式错误：2024-02-30"},
        {5, "工号", "工号不能为空"},
        {6, "考勤日期", "考勤日期不能为空"},
        {7, "工号", "与第1行重复"},
        {8, "部门", "部门不存在：不存在的部门"},
    };
    EXPECT_EQ(found, expected);
    // Eight data rows, of which only row 1 passes every check; row 8 fails on its unit alone.
    EXPECT_EQ(result.rows, 8);
    EXPECT_EQ(result.failingRows, 7);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), before);
    // The reader still holds all eight data rows after the check.
    EXPECT_EQ(reader->XlsData().RecordCount(), 8);

    // Without the reference data the local checks still hold.
    std::vector<std::pair<int, int>> heard;
    // With empty reference data, only checks needing no service remain: the impossible date, the
    // empty job number, the empty date and the duplicate.
    const TCheckResult local = CheckImportRows(*reader, *clerks, TReferenceData{}, nullptr,
                                               [&](int done, int total) { heard.emplace_back(done, total); });
    EXPECT_EQ(local.failingRows, 4); // 4, 5, 6, 7
    // The callback was called once here, with 0 done of 8.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 8}})) << "a check says how far it got";

    // Only what would go in remains once the faulty rows are mended: the upload agrees.
    const TUploadOutcome out = Run(xlsCheckIn, rows, {});
    EXPECT_EQ(out.ok, 3); // 1, 7 and 8 pass the service; the unit is looked up only for employees
    EXPECT_EQ(out.failed, 5);
}

TEST_F(UploadTest, BaseDataChecksCodesAndTypedDates) {
    const TSheetRows rows = {
        {S("工号"), S("姓名"), S("性别"), S("出生日期")},
        {S("N1"), S("新人"), S("女"), S("1990-01-02")},
        {S("N2"), S("新人二"), S("不男不女"), S("1990-01-02")},
        {S("N3"), S("新人三"), S("男"), S("1990-13-02")},
        {S("XH0001"), S("另一个人"), S("男"), S("")},
        {S("N5"), S(""), S("男"), S("")},
    };
    Run(xlsBase, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"性别", "性别"}, {"出生日期", "出生日期"}},
        [] { return true; });
    const TCheckResult result = CheckImportRows(*reader, *clerks, DownloadReferenceData(*client));
    std::vector<std::pair<int, std::string>> found;
    for (const TCellProblem& p : result.problems)
        found.emplace_back(p.row + 1, p.column);
    // Row 1 passes; row 5's empty birth date is not flagged, so that field may be blank, while its
    // empty name is.
    EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{
                         {2, "性别"}, {3, "出生日期"}, {4, "工号"}, {5, "姓名"}}));
    ASSERT_EQ(result.problems.size(), 4u);
    EXPECT_EQ(result.problems[0].reason, "性别【不男不女】不在字典中");
    // problems[2] is row 4, whose job number belongs to an existing employee.
    EXPECT_EQ(result.problems[2].reason, "工号XH0001已被" + firstName + "使用");
}

TEST_F(UploadTest, TheRowsLeftGoBackToAWorkbookTheImportOpensUnchanged) {
    const std::string wrong = "不是" + firstName;
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期"), S("备注栏")}};
    for (int i = 1; i <= 6; ++i)
        rows.push_back(
            {S("XH0001"), T(i == 2 ? wrong : firstName), T("2024-05-0" + std::to_string(i)), S("")});
    int asked = 0;
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}},
            [&] { return ++asked > 4; }); // rows 5 and 6 are never sent
    // Rows 1, 3 and 4 go in, and row 2 is refused by the service.
    ASSERT_EQ(out.ok, 3);
    const std::string refusal = "工号【XH0001】与姓名【" + wrong + "】不符";
    // One reason per row not imported, in row order: the refusal for row 2, then the stop for rows
    // 5 and 6.
    EXPECT_EQ(out.leftReasons,
              (std::vector<std::string>{refusal, "未导入：导入已停止", "未导入：导入已停止"}));

    const std::string path = appDir.File("left.xlsx");
    std::string error;
    ASSERT_TRUE(WriteFailedRows(reader->XlsData(), RowsLeft(out.leftReasons), path, error)) << error;
    const auto back = ReadBackFirstSheet(path);
    using TRows = std::vector<std::vector<std::string>>;
    // The written sheet keeps the titles and adds a 失败原因 column holding each row's reason.
    EXPECT_EQ(back, (TRows{{"工号", "姓名", "考勤日期", "备注栏", "失败原因"},
                           {"XH0001", wrong, "2024-05-02", "", refusal},
                           {"XH0001", firstName, "2024-05-05", "", "未导入：导入已停止"},
                           {"XH0001", firstName, "2024-05-06", "", "未导入：导入已停止"}}));

    // The file goes through the import again; its reason column takes the new reasons, not a second one.
    TResolveClerkObj again;
    again.SetExcelType(xlsCheckIn);
    again.SetClerkExcelFile(path);
    // Opened again, the file has three data rows below its titles.
    ASSERT_EQ(again.DoOpenSheet(again.ExcelSheets().at(0)), 3);
    EXPECT_EQ(ProposedMapping(again).count("attComments"), 0u);
    // Index 1 is the second data row, dated 2024-05-05. Only that row is written, and its existing
    // 失败原因 column takes the new text instead of a second column being added.
    ASSERT_TRUE(WriteFailedRows(again.XlsData(), {{1, "新的原因"}}, path, error)) << error;
    EXPECT_EQ(ReadBackFirstSheet(path), (TRows{{"工号", "姓名", "考勤日期", "备注栏", "失败原因"},
                                               {"XH0001", firstName, "2024-05-05", "", "新的原因"}}));

    // A path inside a missing directory makes the write return false, with an error text
    // containing 失败.
    EXPECT_FALSE(WriteFailedRows(again.XlsData(), {}, appDir.File("no/such/dir/x.xlsx"), error));
    EXPECT_NE(error.find("失败"), std::string::npos);
}

TEST_F(UploadTest, TheTextOfALeftRowStaysText) {
    const TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期"), S("备注栏")},
                             {S("ZZ0001"), S("某"), S("2024-05-06"), S("0012345678901234567890")}};
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}});
    ASSERT_EQ(out.failed, 1);
    const std::string path = appDir.File("left.xlsx");
    std::string error;
    ASSERT_TRUE(WriteFailedRows(reader->XlsData(), RowsLeft(out.leftReasons), path, error)) << error;
    const auto back = ReadBackFirstSheet(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1][3], "0012345678901234567890");
}

TEST_F(UploadTest, ALeftRowsCellsComeBackAsTheyWent) {
    // What a workbook holds, and what the clerk sees of it: the format's escapes are read as Excel reads
    // them.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"a\x01b", "a\x01b"},         {"行\x1F尾", "行\x1F尾"}, {"_x0041_", "A"},
        {"_x005F_x0041_", "_x0041_"}, {"x_x005F_y", "x_y"},     {"_x", "_x"},
        {"tab\there", "tab\there"},   {"普通", "普通"},
    };
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期"), S("备注栏")}};
    for (const auto& [held, seen] : cells)
        rows.push_back({S("ZZ0001"), S("某"), S("2024-05-06"), held});
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}});
    ASSERT_EQ(out.failed, static_cast<int>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(reader->XlsData().GetValueAt(static_cast<int>(i), 3).AsString(), cells[i].second) << i;
    // The rows left, written and read again, are what the clerk saw.
    const std::string path = appDir.File("left.xlsx");
    std::string error;
    ASSERT_TRUE(WriteFailedRows(reader->XlsData(), RowsLeft(out.leftReasons), path, error)) << error;
    const auto back = ReadBackFirstSheet(path);
    ASSERT_EQ(back.size(), cells.size() + 1);
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(back[i + 1][3], cells[i].second) << i;
}

TEST_F(ImportTest, AFieldsFullTitleIsProposedAsItsShortOneIs) {
    TResolveClerkObj reader;
    reader.SetExcelType(xlsBase);
    // 员工工号 and 邮政编码 are full titles of fields whose short titles are 工号 and 邮编-style names.
    reader.SetClerkExcelFile(Workbook(
        "a.xlsx", {{S("员工工号"), S("姓名"), S("邮政编码"), S("日期")}, {S("1"), S("2"), S("3"), S("4")}}));
    ASSERT_EQ(reader.DoOpenSheet("Sheet1"), 1);
    const std::map<std::string, std::string> mapping = ProposedMapping(reader);
    EXPECT_EQ(mapping.at("postcode"), "邮政编码");
    EXPECT_EQ(mapping.at("jobNo"), "员工工号");
    // "日期" resembles several date fields: it is proposed for the first alone.
    int dateFields = 0;
    // Counts how many fields were proposed the column 日期.
    for (const auto& [field, column] : mapping)
        dateFields += column == "日期";
    EXPECT_EQ(dateFields, 1);
    EXPECT_EQ(ApplyMapping(reader, mapping), "");
}

TEST_F(ImportTest, TheRowOfTitlesIsFoundAmongTheFirstTen) {
    const TCell title = S("星河科技2024年7月考勤表");
    const TSheetRows attendance = {{S("工号"), S("姓名"), S("考勤日期")},
                                   {S("A1"), S("张三"), S("2024-07-01")}};
    struct {
        const char* name;
        TSheetRows rows;
        // wanted is the clerk's chosen title row, counted from 1, with 0 asking for a search;
        // headerRow is the row actually used.
        int wanted;    // 0: found
        int headerRow; // the row in use
        std::string firstColumn;
        int dataRows;
    } cases[] = {
        {"titles on the first row", attendance, 0, 1, "工号", 1},
        {"a title row above them", {{title}, attendance[0], attendance[1]}, 0, 2, "工号", 1},
        {"a title and a blank row above them", {{title}, {}, attendance[0], attendance[1]}, 0, 3, "工号", 1},
        {"a tie goes to the upper row", {attendance[0], attendance[0], attendance[1]}, 0, 1, "工号", 2},
        {"nothing named: the first row", {{S("a"), S("b")}, {S("1"), S("2")}}, 0, 1, "a", 1},
        {"the clerk's row", {{title}, attendance[0], attendance[1]}, 1, 1, "星河科技2024年7月考勤表", 2},
        {"the clerk's row past the sheet: the last", attendance, 9, 2, "A1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TResolveClerkObj reader;
        reader.SetExcelType(xlsCheckIn);
        reader.SetClerkExcelFile(Workbook("h.xlsx", c.rows));
        // In the last case, 9 lies past a two-row sheet, so the last row becomes the titles and no
        // data rows remain.
        reader.SetHeaderRow(c.wanted);
        // In the tie case, both identical title rows qualify; the upper one is used and the lower
        // one is counted as data, giving 2.
        EXPECT_EQ(reader.DoOpenSheet("Sheet1"), c.dataRows);
        EXPECT_EQ(reader.HeaderRow(), c.headerRow);
        ASSERT_GE(reader.SheetColumns().size(), 2u);
        EXPECT_EQ(reader.SheetColumns()[1], c.firstColumn);
    }
}
