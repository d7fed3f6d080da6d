/*
 * Tests the dictionary object's reads of field.xml, table.xml and codedic.xml. It covers field
 * lists filtered by table, visibility and ctrl, colour parsing, single-table lookup and the
 * readable and writable table lists. It also covers pick lists and code maps built from the coded
 * values. The two column lists below give the layouts of field.xml and table.xml, and each test
 * writes its own rows through the fixture.
 */
#include "dictionary/dictionaryfixture.h"

#include "dictionary/swdictobj.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Column order of field.xml; the rows in the tests give their values in this order.
const TColumns kFieldColumns = {{"tbname", TFieldType::ftWideString}, {"fieldName", TFieldType::ftWideString},
                                {"cName", TFieldType::ftWideString},  {"sName", TFieldType::ftWideString},
                                {"format", TFieldType::ftWideString}, {"width", TFieldType::ftInteger},
                                {"color", TFieldType::ftWideString},  {"showIt", TFieldType::ftSmallint},
                                {"ctrl", TFieldType::ftSmallint}};

const TColumns kTableColumns = {{"name", TFieldType::ftWideString}, {"cName", TFieldType::ftWideString},
                                {"id", TFieldType::ftWideString},   {"nType", TFieldType::ftSmallint},
                                {"ctrl", TFieldType::ftSmallint},   {"remark", TFieldType::ftWideString}};

} // namespace

TEST_F(DictionaryTest, FieldListsFilterAndConvert) {
    // The colours cover a null value, "FF0000", an empty string, and in a later test a non-hex
    // value. "FF0000" is read as hexadecimal, 0xFF0000 = 16711680, and both null and empty read as
    // 0xFFFFFF = 16777215.
    WriteTemplate("field.xml", kFieldColumns,
                  {{"t1", "a", "甲长", "甲", "", 80, TVariant(), 1, 3},
                   {"t1", "b", "乙长", "乙", "yyyy-mm-dd", 90, "FF0000", 1, 2},
                   {"t1", "c", "丙长", "丙", "", 60, "", 0, 3},
                   {"t1", "d", "丁长", "丁", "", 60, TVariant(), 1, 1},
                   {"t2", "x", "戊长", "戊", "", 70, TVariant(), 1, 3},
                   {"o'brien", "q", "引号", "引", "", 70, TVariant(), 1, 3}});
    TSWDictObj dict;
    TDicFieldLst all, shown, none, quoted;
    // With true, every row of t1 comes back in file order, hidden ones included.
    ASSERT_TRUE(dict.GetTableFieldLst("t1", all, true));
    ASSERT_EQ(all.count, 4);
    EXPECT_EQ(all.fields[0].color, 16777215) << "no colour reads as white";
    EXPECT_EQ(all.fields[1].color, 16711680);
    EXPECT_EQ(all.fields[2].color, 16777215) << "an empty colour reads as white";
    EXPECT_EQ(all.fields[1].format, "yyyy-mm-dd");
    EXPECT_EQ(all.fields[1].width, 90);
    EXPECT_EQ(all.fields[1].sName, "乙");
    EXPECT_EQ(all.fields[1].tbName, "t1");
    EXPECT_TRUE(all.fields[0].isShow);
    EXPECT_FALSE(all.fields[2].isShow);

    // With false, only rows with showIt 1 and a ctrl other than 1 remain. c is hidden and d has
    // ctrl 1, which leaves a and b.
    ASSERT_TRUE(dict.GetTableFieldLst("t1", shown, false));
    ASSERT_EQ(shown.count, 2) << "hidden columns and ctrl 1 are left out";
    EXPECT_EQ(shown.fields[0].name, "a");
    EXPECT_EQ(shown.fields[1].name, "b");

    // An unknown table is not an error; the list is simply empty.
    ASSERT_TRUE(dict.GetTableFieldLst("no such table", none, true));
    EXPECT_EQ(none.count, 0);
    ASSERT_TRUE(dict.GetTableFieldLst("o'brien", quoted, true));
    EXPECT_EQ(quoted.count, 1) << "a quote in a table name stays a quote";
}

TEST_F(DictionaryTest, FieldListFailures) {
    TSWDictObj dict;
    TDicFieldLst fields;
    // Three failures are checked: a missing file, a file that does not parse (which also leaves
    // the count at 0), and a colour that is not hex, whose message names the bad value.
    EXPECT_FALSE(dict.GetTableFieldLst("t1", fields, true)) << "no field.xml";
    appDir.Write("template/field.xml", "<xml>broken");
    EXPECT_FALSE(dict.GetTableFieldLst("t1", fields, true));
    EXPECT_EQ(fields.count, 0);
    WriteTemplate("field.xml", kFieldColumns, {{"t1", "a", "甲", "甲", "", 80, "GG0000", 1, 3}});
    EXPECT_FALSE(dict.GetTableFieldLst("t1", fields, true));
    EXPECT_NE(dict.GetLastError().find("GG0000"), std::string::npos) << dict.GetLastError();
}

TEST_F(DictionaryTest, Tables) {
    // The ctrl values decide the lists below. Readable takes ctrl 1 or 3, and writable takes ctrl
    // 2 or 3. nType 0 does not remove typeless from either list.
    WriteTemplate("table.xml", kTableColumns,
                  {{"clerk_base", "员工", "T1", 1, 3, ""},
                   {"read_only", "只读", "T2", 1, 1, ""},
                   {"write_only", "只写", "T3", 1, 2, ""},
                   {"typeless", "无类", "T4", 0, 3, ""},
                   {"twice", "一", "T5", 1, 3, "first"},
                   {"twice", "二", "T6", 1, 3, "second"}});
    TSWDictObj dict;
    TDicTable table;
    ASSERT_TRUE(dict.GetTable("clerk_base", table));
    EXPECT_EQ(table.cName, "员工");
    EXPECT_EQ(table.nType, 1);
    EXPECT_EQ(table.ctrl, 3);
    // A duplicated name fails, yet the output is still filled from the first matching row.
    EXPECT_FALSE(dict.GetTable("twice", table)) << "a name that occurs twice fails";
    EXPECT_EQ(table.remark, "first") << "although the first row is copied";
    EXPECT_FALSE(dict.GetTable("none", table));

    auto names = [](const TDicTableLst& list) {
        std::vector<std::string> out;
        for (const TDicTable& t : list.tables)
            out.push_back(t.name);
        return out;
    };
    TDicTableLst list;
    // -1 returns all six rows whatever their nType.
    ASSERT_TRUE(dict.GetTableLst(-1, list));
    EXPECT_EQ(list.count, 6);
    ASSERT_TRUE(dict.GetReadableTableLst(list));
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"clerk_base", "read_only", "typeless", "twice", "twice"}));
    ASSERT_TRUE(dict.GetWritableTableLst(list));
    EXPECT_EQ(names(list), (std::vector<std::string>{"clerk_base", "write_only", "twice", "twice"}));
}

TEST_F(DictionaryTest, CodeValuesAndPickLists) {
    // The "Sex" row with a capital S also matches "sex", which gives three entries. The stale
    // entry is cleared before loading.
    WriteCodeDic({{"sex", 1, "男"}, {"sex", 2, "女"}, {"degree", 5, "本科"}, {"Sex", 9, "Other"}});
    TSWDictObj dict;
    TPickList list;
    list.AddEntry("stale");
    ASSERT_TRUE(dict.LoadCodeValue("sex", list));
    ASSERT_EQ(list.entries.size(), 3u)
        << "the filter ignores the case of the value, as the record set compares";
    EXPECT_EQ(list.entries[0].text, "男");
    // Index 1 is 女, whose code is 2. An index outside 0 to 2 returns -1.
    EXPECT_EQ(TSWDictObj::GetCodeValue(list, 1), 2);
    for (int index : {-1, 3, 99})
        EXPECT_EQ(TSWDictObj::GetCodeValue(list, index), -1) << index;
    // FreeCodeValue drops the code objects but keeps the entries, so every lookup then returns -1.
    TSWDictObj::FreeCodeValue(list);
    EXPECT_EQ(list.entries.size(), 3u) << "the entries stay";
    EXPECT_EQ(TSWDictObj::GetCodeValue(list, 0), -1) << "their codes are gone";

    TPickList empty;
    ASSERT_TRUE(dict.LoadCodeValue("nothing", empty));
    EXPECT_TRUE(empty.entries.empty());

    TCodeTable table;
    // The maps keep file order, so index 2 is the degree row.
    ASSERT_TRUE(dict.LoadCodeMapTable(table));
    ASSERT_EQ(table.count, 4);
    EXPECT_EQ(table.maps[2].fieldName, "degree");
    EXPECT_EQ(table.maps[2].codeId, 5);
    // The arguments are the dictionary name, the name column in lower case and the shown text.
    // Text is matched without regard to case, so "other" finds code 9. Passing the code column
    // "sex" instead returns -1, as does text that is not in the dictionary.
    EXPECT_EQ(dict.GetCodeMapValue("sex", "sexname", "女", table), 2);
    EXPECT_EQ(dict.GetCodeMapValue("sex", "sexname", "other", table), 9) << "compared in lower case";
    EXPECT_EQ(dict.GetCodeMapValue("sex", "sex", "女", table), -1);
    EXPECT_EQ(dict.GetCodeMapValue("degree", "degreename", "硕士", table), -1);
}
