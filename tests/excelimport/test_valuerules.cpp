// Values that are what they say: amounts, text dates and date pairs, before anything is sent.
#include <gtest/gtest.h>

#include "excelimport/importcheck.h"
#include "excelimport/uploadfixture.h"
#include "excelimport/valuerules.h"

using namespace talvex;
using namespace talvex::test;

// Checks value rules at two levels: single cells first, then whole sheets. CheckValue takes a
// field and its rule, may rewrite the cell text in place into the text that is sent, and returns a
// refusal message, which is empty when the value passes. Amounts drop currency signs, 元 and
// thousands separators, and text dates become yyyy-mm-dd. A value that cannot be read is refused
// rather than guessed. The upload tests then show that CheckImportRows reports the same refusals,
// on the same rows, that the upload later writes into its report.
TEST(ValueRules, AmountsAndDatesAreReadOrRefusedNeverGuessed) {
    // basic and tax differ only in their last two numbers, and the cases show what that changes:
    // basic refuses -5, while tax sends it unchanged.
    TDicField basic{"clerk_payment", "ID11", "基本工资", "基本工资", 0, 0, "", 80, 0, true, 3, 101, 1};
    TDicField tax{"clerk_payment", "ID43", "个人所得税", "个人所得税", 0, 0, "", 80, 0, true, 3, 403, 4};
    TDicField real{"clerk_payment", "esRealWage", "实发工资", "实发工资", 0, 0, "", 80, 0, true, 3, 0, 0};
    // Only start carries the yyyy-mm-dd format, so only its cells are rewritten: 2024年1月4日,
    // 2024/1/4, 2024.1.4 and 20240104 all become 2024-01-04, while 2024-02-30 and 2024-1/4 pass
    // unchanged.
    TDicField start{
        "clerk_train", "thStartDate", "培训开始日期", "开始日期", 0, 0, "yyyy-mm-dd", 90, 0, true, 3, 0, 0};
    TDicField course{"clerk_train", "thCourse", "培训课程", "培训课程", 0, 0, "", 140, 0, true, 3, 0, 0};
    // The sent text is compared only when refused is empty.
    const struct {
        const TDicField* field;
        const char* cell;
        const char* sent;    // what goes to the service when it passes
        const char* refused; // else why not
    } cases[] = {
        {&basic, "8000", "8000", ""},
        {&basic, "8000.50", "8000.50", ""},
        {&basic, "8,000.50", "8000.50", ""},
        {&basic, "¥8,000.50", "8000.50", ""},
        {&basic, "￥12,345,678元", "12345678", ""},
        {&basic, "", "", ""},
        {&basic, "八千", "", "【基本工资】不是数字：八千"},
        {&basic, "abc", "", "【基本工资】不是数字：abc"},
        {&basic, "1,00", "", "【基本工资】不是数字：1,00"},
        {&basic, "8.000.5", "", "【基本工资】不是数字：8.000.5"},
        {&basic, "-5", "", "【基本工资】不能为负数"},
        {&real, "-0.00", "-0.00", ""},
        {&tax, "-5", "-5", ""},
        {&start, "2024年1月4日", "2024-01-04", ""},
        {&start, "2024/1/4", "2024-01-04", ""},
        {&start, "2024.1.4", "2024-01-04", ""},
        {&start, "20240104", "2024-01-04", ""},
        {&start, "2024-02-30", "2024-02-30", ""}, // no date: sent as it is, and the check says so
        {&start, "2024-1/4", "2024-1/4", ""},
        {&course, "1,000", "1,000", ""}, // not an amount: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field->sName) + " " + c.cell);
        std::string value = c.cell;
        // value starts as the cell text and CheckValue overwrites it, so after a pass it holds
        // what the upload would send; for example, ¥8,000.50 becomes 8000.50.
        const std::string refused = CheckValue(*c.field, ValueRuleOf(*c.field), value);
        EXPECT_EQ(refused, c.refused);
        if (refused.empty()) {
            EXPECT_EQ(value, c.sent);
        }
    }
}

TEST_F(UploadTest, AmountsAndDatePairsAreCheckedAndRefusedBeforeTheyAreSent) {
    const std::vector<std::pair<std::string, std::string>> payment = {{"工号", "工号"},
                                                                      {"姓名", "姓名"},
                                                                      {"月份", "发薪月份"},
                                                                      {"基本工资", "基本工资"},
                                                                      {"个税", "个人所得税"}};
    // The first data row passes with ¥8,000.50 and a negative tax. The next two rows carry 八千 and
    // -5 in the base wage, so two rows are refused.
    const TSheetRows rows = {{S("工号"), S("姓名"), S("月份"), S("基本工资"), S("个税")},
                             {S("XH0001"), firstName, S("2024-06"), S("¥8,000.50"), S("-12")},
                             {S("XH0001"), firstName, S("2024-07"), S("八千"), S("0")},
                             {S("XH0001"), firstName, S("2024-08"), S("-5"), S("0")}};
    // The check sees what the upload would refuse, on its cell.
    reader = std::make_unique<TResolveClerkObj>();
    reader->SetExcelType(xlsPayment);
    reader->SetClerkExcelFile(Workbook("pay.xlsx", rows));
    ASSERT_EQ(reader->DoOpenSheet("Sheet1"), 3);
    for (const auto& [xls, title] : payment)
        reader->AddMatchField(xls, title);
    clerks = std::make_unique<TClerkObj>();
    ASSERT_TRUE(clerks->BuildClerkStruct());
    // The check sends nothing. Its rows count from the first data row at 0, so row 1 is the 八千
    // row, which the upload report calls 第【2】行.
    const TCheckResult checked = CheckImportRows(*reader, *clerks, TReferenceData{});
    ASSERT_EQ(checked.problems.size(), 2u);
    EXPECT_EQ(checked.problems[0].row, 1);
    EXPECT_EQ(checked.problems[0].column, "基本工资");
    EXPECT_EQ(checked.problems[0].reason, "【基本工资】不是数字：八千");
    EXPECT_EQ(checked.problems[1].reason, "【基本工资】不能为负数");

    const TUploadOutcome out = Run(xlsPayment, rows, payment);
    EXPECT_EQ(out.ok, 1);
    EXPECT_EQ(out.report[3], "×导入第【2】行错误：【基本工资】不是数字：八千");
    EXPECT_EQ(out.report[4], "×导入第【3】行错误：【基本工资】不能为负数");
    // The stored items hold the amount as 8000.50 and the tax -12 as typed; the WHERE clause
    // leaves out empty values.
    EXPECT_EQ(Query("SELECT i.columnName, i.columnValue FROM salary s JOIN salary_item i ON i.salaryId = s.id"
                    " WHERE i.columnValue <> '' ORDER BY i.rowid"),
              "基本工资,8000.50|个人所得税,-12");

    // A training that ends before it starts never goes; dates typed the Chinese way go as dates.
    reader.reset();
    // The first row's Chinese-style and compact dates are both stored as yyyy-mm-dd. The second
    // row ends on 2024/3/4, a day before its 2024-03-05 start, so the pair is refused even though
    // each date is valid on its own.
    const TUploadOutcome train = Run(xlsTrain,
                                     {{S("工号"), S("姓名"), S("培训课程"), S("开始日期"), S("结束日期")},
                                      {S("XH0001"), firstName, S("消防"), S("2024年3月1日"), S("20240302")},
                                      {S("XH0001"), firstName, S("急救"), S("2024-03-05"), S("2024/3/4")}},
                                     {{"工号", "工号"},
                                      {"姓名", "姓名"},
                                      {"培训课程", "培训课程"},
                                      {"开始日期", "开始日期"},
                                      {"结束日期", "结束日期"}});
    EXPECT_EQ(train.ok, 1);
    EXPECT_EQ(train.report[3], "×导入第【2】行错误：结束日期早于开始日期");
    EXPECT_EQ(Query("SELECT thCourse, thStartDate, thEndDate FROM training"), "消防,2024-03-01,2024-03-02");
}

TEST_F(UploadTest, ADictionaryTextContainedInOneEntryStandsForIt) {
    const std::vector<std::pair<std::string, std::string>> matches = {
        {"工号", "工号"}, {"姓名", "姓名"}, {"证件类型", "证件类型"}, {"学历", "学历"}};
    const TSheetRows rows = {{S("工号"), S("姓名"), S("证件类型"), S("学历")},
                             {S("D1"), S("甲"), S("身份证"), S("本科")},
                             {S("D2"), S("乙"), S("护照"), S("中")}};
    // A callback returning true stops Run with nothing sent and leaves reader and clerks in place
    // for the check below.
    Run(xlsBase, rows, matches, [] { return true; }); // opened, nothing sent
    const TCheckResult checked = CheckImportRows(*reader, *clerks, TReferenceData{});
    ASSERT_EQ(checked.problems.size(), 1u);
    EXPECT_EQ(checked.problems[0].row, 1);
    // 中 is contained in three education entries, so it is refused rather than sent as any one of
    // them.
    EXPECT_EQ(checked.problems[0].reason, "学历【中】可能是多个字典项：初中及以下、高中、中专");
    // 身份证 is contained in one entry only, so it is taken as that entry and recorded as a note, not
    // a problem.
    ASSERT_EQ(checked.notes.size(), 1u);
    EXPECT_EQ(checked.notes[0].column, "证件类型");
    EXPECT_EQ(checked.notes[0].reason, "身份证 → 居民身份证");

    const TUploadOutcome out = Run(xlsBase, rows, matches);
    EXPECT_EQ(out.ok, 1);
    EXPECT_EQ(out.report[3], "×解析第【2】行错误：学历【中】可能是多个字典项：初中及以下、高中、中专")
        << "an ambiguous text is not sent as any entry";
    // D1 is stored with its entries' codes in place of its texts. D2 is missing because its parse
    // failed.
    EXPECT_EQ(
        Query(
            "SELECT employeeCode, typeOfIdCard, education FROM employee WHERE employeeCode IN ('D1', 'D2')"),
        "D1,1,5");
}
