/*
 * Tests the dictionary object that reads the dictionary list and rewrites codedic.xml. It also
 * tests the UI driver that builds grid columns from field.xml and writes pick-list choices back
 * into a record set. Each test first writes its own templates into the fixture's directory. Saved
 * results are read back through the same record-set loader the program uses.
 */
#include "dictionary/dictionaryfixture.h"

#include "dictionary/dicobj.h"
#include "dictionary/swdictobj.h"
#include "dictionary/uiobj.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Builds a TDics whose items all share one owning name. Each id is stored as a double in the
// item's fourth field.
TDics Dics(std::vector<std::pair<int, std::string>> values, const std::string& ownName = "") {
    TDics dics;
    std::vector<TDic> items;
    for (const auto& [id, value] : values)
        items.push_back({ownName, 0, 0, static_cast<double>(id), value});
    SetListItems(dics.count, dics.datas, std::move(items));
    return dics;
}

// Returns each row of a codedic.xml as "fieldName:id:value" in file order. A file that does not
// load gives the single entry "<unreadable>", so the comparisons fail cleanly instead of
// dereferencing a null set.
std::vector<std::string> CodeDicRows(const std::string& path) {
    std::vector<std::string> rows;
    auto set = TSWSystem::BuildDataStruct(path);
    if (!set || !set->Active())
        return {"<unreadable>"};
    for (set->First(); !set->Eof(); set->Next())
        rows.push_back(set->GetValue("fieldName").AsString() + ":" + set->GetValue("id").AsString() + ":" +
                       set->GetValue("value").AsString());
    return rows;
}

} // namespace

TEST_F(DictionaryTest, DictionaryList) {
    TDicObj dicObj;
    TDicTypes types;
    // Before diccontrast.xml exists, the call fails and leaves the message naming the missing
    // file.
    EXPECT_FALSE(dicObj.GetDicType(types));
    EXPECT_EQ(dicObj.GetLastError(), "未能找到template目录下的DicContrast.xml 字典配置文件！");
    WriteTemplate("diccontrast.xml",
                  {{"dicName", TFieldType::ftWideString},
                   {"webName", TFieldType::ftWideString},
                   {"remark", TFieldType::ftWideString}},
                  {{"sex", "GENDER", "性别"}, {"degree", "EDUCATION", "学历"}});
    ASSERT_TRUE(dicObj.GetDicType(types));
    ASSERT_EQ(types.count, 2);
    EXPECT_EQ(types.datas[1].dicName, "degree");
    EXPECT_EQ(types.datas[1].webName, "EDUCATION");
}

TEST_F(DictionaryTest, SavingOneDictionaryKeepsTheOthers) {
    TDicObj dicObj;
    EXPECT_FALSE(dicObj.DoSaveTypeDic("sex", Dics({{1, "男"}})));
    EXPECT_EQ(dicObj.GetLastError(), "未能找到 CodeDic.xml 字典配置文件！");

    WriteCodeDic({{"sex", 1, "M"}, {"degree", 5, "本科"}, {"sex", 2, "F"}});
    // The items' own name "ignored" is not saved; the rows take the dictionary name passed in. The
    // old sex rows are dropped and the new ones appended after the rows that remain, which is why
    // degree now comes first.
    ASSERT_TRUE(dicObj.DoSaveTypeDic("sex", Dics({{1, "男"}, {2, "女"}}, "ignored")));
    EXPECT_EQ(CodeDicRows(Template("codedic.xml")),
              (std::vector<std::string>{"degree:5:本科", "sex:1:男", "sex:2:女"}));
    ASSERT_TRUE(dicObj.DoSaveTypeDic("sex", Dics({{1, "男"}, {2, "女"}})));
    EXPECT_EQ(CodeDicRows(Template("codedic.xml")),
              (std::vector<std::string>{"degree:5:本科", "sex:1:男", "sex:2:女"}))
        << "twice leaves one copy";
    ASSERT_TRUE(dicObj.DoSaveTypeDic("blood", Dics({{1, "A型"}})));
    EXPECT_EQ(CodeDicRows(Template("codedic.xml")).back(), "blood:1:A型");
    // Saving an empty list only deletes that dictionary's rows and leaves the others in their
    // order.
    ASSERT_TRUE(dicObj.DoSaveTypeDic("sex", Dics({})));
    EXPECT_EQ(CodeDicRows(Template("codedic.xml")),
              (std::vector<std::string>{"degree:5:本科", "blood:1:A型"}))
        << "an empty download removes the dictionary's values";

    // DoSaveDics replaces the whole file and writes each item's own name as its fieldName.
    ASSERT_TRUE(dicObj.DoSaveDics(Dics({{7, "x"}}, "only")));
    EXPECT_EQ(CodeDicRows(Template("codedic.xml")), (std::vector<std::string>{"only:7:x"}));

    // Once the file no longer parses as a table, the typed save fails with the save-failure
    // message.
    appDir.Write("template/codedic.xml", "not a table");
    EXPECT_FALSE(dicObj.DoSaveTypeDic("sex", Dics({{1, "男"}})));
    EXPECT_EQ(dicObj.GetLastError(), "保存CodeDic.xml字典配置文件失败！");
    EXPECT_EQ(appDir.Read("template/codedic.xml"), "not a table")
        << "a failed save leaves the file as it was";
}

TEST_F(DictionaryTest, GridColumnsFromTheFieldDictionary) {
    WriteTemplate("field.xml",
                  {{"tbname", TFieldType::ftWideString},
                   {"fieldName", TFieldType::ftWideString},
                   {"sName", TFieldType::ftWideString},
                   {"format", TFieldType::ftWideString},
                   {"width", TFieldType::ftInteger},
                   {"showIt", TFieldType::ftSmallint},
                   {"ctrl", TFieldType::ftSmallint}},
                  {{"resume_work", "company", "公司", "", 120, 1, 3},
                   {"resume_work", "fromTime", "开始", "yyyy-mm", 80, 1, 2},
                   {"resume_work", "guid", "标识", "", 0, 0, 3},
                   {"resume_work", "syncId", "同步", "", 0, 1, 1},
                   {"hidden_only", "x", "x", "", 10, 0, 3}});
    // The rows cover each case. ctrl 3 gives an editable white column, and ctrl 2 a read-only one
    // tinted 225 in red and green. showIt 0 leaves out guid, and ctrl 1 leaves out syncId even
    // though it is shown. So only company and fromTime are appended after the existing column.
    TUIDrv drv;
    std::vector<TGridColumn> columns = {{"已有", "existing", 50, false, 255, 255, 255, ""}};
    drv.InitDBGridTitle("resume_work", columns);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].fieldName, "existing") << "columns already there stay in front";
    EXPECT_EQ(columns[1].title, "公司");
    EXPECT_EQ(columns[1].width, 120);
    EXPECT_FALSE(columns[1].readOnly);
    EXPECT_EQ(columns[1].red, 255);
    EXPECT_EQ(columns[2].fieldName, "fromTime");
    EXPECT_TRUE(columns[2].readOnly);
    EXPECT_EQ(columns[2].red, 225);
    EXPECT_EQ(columns[2].green, 225);
    EXPECT_EQ(columns[2].displayFormat, "yyyy-mm");
    // A table whose only row is hidden appends nothing.
    drv.InitDBGridTitle("hidden_only", columns);
    EXPECT_EQ(columns.size(), 3u);
}

TEST_F(DictionaryTest, PickListChoicesBecomeCodes) {
    WriteCodeDic({{"sex", 1, "男"}, {"sex", 2, "女"}});
    TRecordSet data;
    ASSERT_TRUE(data.AddField("sex", TFieldType::ftInteger));
    ASSERT_TRUE(data.AddField("sexName", TFieldType::ftWideString, 10));
    ASSERT_TRUE(data.CreateDataSet());
    ASSERT_TRUE(data.Append());
    ASSERT_TRUE(data.SetValue("sex", 1));
    ASSERT_TRUE(data.SetValue("sexName", "男"));

    TSWDictObj dict;
    TPickList list;
    list.helpKeyword = "sex";
    ASSERT_TRUE(dict.LoadCodeValue("sex", list));
    // With no item selected the call returns false and clears both the code column "sex" and its
    // name column "sexName".
    EXPECT_FALSE(TUIDrv::SetCodeValue(list, &data)) << "no selection";
    EXPECT_TRUE(data.GetValue("sex").IsNull());
    EXPECT_TRUE(data.GetValue("sexName").IsNull());

    // Selecting index 1 writes that entry's code 2 into sex and the list's text into sexName.
    list.itemIndex = 1;
    list.text = "女";
    EXPECT_TRUE(TUIDrv::SetCodeValue(list, &data));
    EXPECT_EQ(data.GetValue("sex").AsInteger(), 2);
    EXPECT_EQ(data.GetValue("sexName").AsString(), "女");

    TPickList typed;
    typed.helpKeyword = "sex";
    // An entry added without a code object gets the code -1 when it is written back.
    typed.AddEntry("未知");
    typed.itemIndex = 0;
    typed.text = "未知";
    EXPECT_TRUE(TUIDrv::SetCodeValue(typed, &data));
    EXPECT_EQ(data.GetValue("sex").AsInteger(), -1) << "an entry without a code writes -1";

    TPickList radio;
    // A radio group takes its name value from the selected item rather than from text, which is
    // left empty here.
    radio.kind = TPickList::plRadioGroup;
    radio.helpKeyword = "sex";
    ASSERT_TRUE(dict.LoadCodeValue("sex", radio));
    radio.itemIndex = 1;
    EXPECT_TRUE(TUIDrv::SetCodeValue(radio, &data));
    EXPECT_EQ(data.GetValue("sex").AsInteger(), 2);
    EXPECT_EQ(data.GetValue("sexName").AsString(), "女") << "a radio group writes its item's caption";

    TPickList other;
    other.kind = TPickList::plOther;
    other.helpKeyword = "sex";
    // A list of the plOther kind is refused.
    EXPECT_FALSE(TUIDrv::SetCodeValue(other, &data));
    TPickList missing;
    missing.helpKeyword = "degree";
    missing.AddEntry("本科", std::make_unique<TCodeObj>(TCodeObj{5, "本科"}));
    missing.itemIndex = 0;
    // The set has no degree or degreeName column, yet the call still succeeds.
    EXPECT_TRUE(TUIDrv::SetCodeValue(missing, &data)) << "columns the set lacks are passed over";
    // None of these calls sent a notification.
    EXPECT_TRUE(notifier.messages.empty());
}
