// Every shipped template loads and holds the columns that the program reads by name.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/swsystem.h"
#include "support/tempdir.h"

using namespace talvex;

namespace {

enum class TKind { Text, Integer, Number, Date };

bool HasKind(TFieldType type, TKind kind) {
    switch (kind) {
    case TKind::Text:
        return IsTextField(type) && type != TFieldType::ftBoolean;
    case TKind::Integer:
        return IsIntegerField(type);
    case TKind::Number:
        return IsIntegerField(type) || IsFloatField(type);
    case TKind::Date:
        return IsDateTimeField(type);
    }
    return false;
}

std::unique_ptr<TRecordSet> Shipped(const std::string& file) {
    return TSWSystem::BuildDataStruct(std::string(TALVEX_APPDATA) + "/template/" + file);
}

struct TNeed {
    const char* file;
    std::vector<std::pair<const char*, TKind>> columns;
};

std::vector<std::pair<const char*, TKind>> Texts(std::initializer_list<const char*> names) {
    std::vector<std::pair<const char*, TKind>> out;
    for (const char* n : names)
        out.push_back({n, TKind::Text});
    return out;
}

std::vector<std::pair<const char*, TKind>> Join(std::vector<std::pair<const char*, TKind>> a,
                                                 std::vector<std::pair<const char*, TKind>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ShippedTemplates, EveryColumnReadByNameIsThereWithItsKind) {
    const TKind I = TKind::Integer, N = TKind::Number, D = TKind::Date;
    const std::vector<TNeed> needs = {
        {"table.xml", Join(Texts({"name", "cName", "id", "rptNames", "rptexts", "remark"}), {{"nType", I}, {"ctrl", I}})},
        {"field.xml", Join(Texts({"tbname", "fieldName", "cName", "sName", "format", "color"}),
                           {{"width", I}, {"showIt", I}, {"ctrl", I}})},
        {"codedic.xml", Join(Texts({"fieldName", "value"}), {{"id", I}})},
        {"diccontrast.xml", Texts({"dicName", "webName", "remark"})},
        {"clerkbase.xml",
         Join(Texts({"jobNo", "name", "sexName", "marriedName", "hasChildName", "bloodName", "politicsName",
                     "degreeName", "school", "specialty", "birthPlace", "nation", "country", "archivePlace",
                     "idTypeName", "idNo", "insuranceName", "insuranceNo", "homeTel", "mobile", "postcode", "inhabit",
                     "im", "email", "officeTel", "orgId", "duty", "orgName", "labourName", "workPlace", "posName",
                     "rank", "checkWorkName", "linkMan", "linkTel", "remark", "status"}),
              {{"id", N}, {"birthday", D}, {"startWorkDate", D}, {"joinDate", D}, {"regularDate", D}, {"sex", I},
               {"married", I}, {"hasChild", I}, {"blood", I}, {"politics", I}, {"degree", I}, {"idType", I},
               {"insurance", I}, {"labour", I}, {"checkWork", I}})},
        {"clerkcheckin.xml", Texts({"attDate", "attLocation", "name", "jobNo", "attComments", "orgName", "attTime",
                                    "attStatus"})},
        {"clerkpayment.xml", Texts({"jobNo", "name", "esMonth", "esRealWage", "esBasicTotal", "esSubsidyTotal",
                                    "floatWageTotal", "deductionTotal", "otherTotal", "esShouldWage", "esComments"})},
        {"clerktrain.xml", Join(Texts({"jobNo", "name", "orgName", "thTimeOfPeriod", "thComments",
                                       "thNameOfTrainingOrg", "thAwarded", "thTrainingPlace", "thStartDate",
                                       "thEndDate", "thCourse"}),
                                {{"orgId", N}})},
        {"clerkevaluate.xml", Texts({"asmType", "asmDep", "asmBy", "name", "jobNo", "asmResult", "asmFrom", "asmTo",
                                     "asmComments", "orgName", "posName"})},
        {"clerkreward.xml",
         Texts({"jobNo", "name", "posName", "orgName", "erType", "erDep", "erDate", "erComments", "erEvent"})},
        {"resumebase.xml",
         Join(Texts({"guid", "name", "sexName", "serviceYearName", "inhabit", "mobile", "email", "degreeName", "major",
                     "graduatedFrom", "lastCompany", "lastPosition", "selfEvaluation", "imageUrl", "sourceFile"}),
              {{"resumeId", I}, {"syncId", I}, {"sex", I}, {"birthday", D}, {"serviceYear", I}, {"degree", I}})},
        {"resumeeducation.xml", Join(Texts({"guid", "school", "specialty", "degree", "remark"}),
                                     {{"resumeId", I}, {"syncId", I}, {"recordState", I}, {"fromTime", D},
                                      {"endTime", D}})},
        {"resumework.xml", Join(Texts({"guid", "company", "duty", "workDesc"}),
                                {{"resumeId", I}, {"syncId", I}, {"recordState", I}, {"fromTime", D}, {"endTime", D}})},
        {"resumelanguage.xml", Join(Texts({"guid", "language", "degree", "remark"}),
                                    {{"resumeId", I}, {"syncId", I}, {"recordState", I}})},
    };
    for (const TNeed& need : needs) {
        auto set = Shipped(need.file);
        ASSERT_NE(set, nullptr) << need.file << " does not load";
        ASSERT_TRUE(set->Active()) << need.file << " is missing";
        for (const auto& [column, kind] : need.columns) {
            const int index = set->FieldIndex(column);
            ASSERT_GE(index, 0) << need.file << " lacks " << column;
            EXPECT_TRUE(HasKind(set->Field(index).type, kind)) << need.file << "." << column;
        }
    }
}

TEST(ShippedTemplates, FieldRowsNameColumnsOfTheirTemplates) {
    const std::map<std::string, std::string> files = {
        {"clerk_base", "clerkbase.xml"},         {"clerk_checkin", "clerkcheckin.xml"},
        {"clerk_payment", "clerkpayment.xml"},   {"clerk_train", "clerktrain.xml"},
        {"clerk_evaluate", "clerkevaluate.xml"}, {"clerk_reward", "clerkreward.xml"},
        {"resume_education", "resumeeducation.xml"}, {"resume_work", "resumework.xml"},
        {"resume_language", "resumelanguage.xml"}};
    auto fields = Shipped("field.xml");
    ASSERT_NE(fields, nullptr);
    std::map<std::string, std::set<std::string>> titles;
    std::map<std::string, int> rows;
    for (fields->First(); !fields->Eof(); fields->Next()) {
        const std::string table = fields->GetValue("tbname").AsString();
        const std::string column = fields->GetValue("fieldName").AsString();
        ASSERT_TRUE(files.count(table)) << "unknown table " << table;
        auto set = Shipped(files.at(table));
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->HasField(column)) << table << "." << column;
        EXPECT_TRUE(titles[table].insert(fields->GetValue("sName").AsString()).second)
            << table << " repeats the title " << fields->GetValue("sName").AsString();
        ++rows[table];
    }
    EXPECT_EQ(rows.size(), files.size()) << "every table has its columns described";

    // Every coded column's values are listed, and every dictionary has a name at the service.
    auto dictionaries = Shipped("diccontrast.xml");
    auto codes = Shipped("codedic.xml");
    ASSERT_NE(dictionaries, nullptr);
    ASSERT_NE(codes, nullptr);
    std::set<std::string> coded;
    for (codes->First(); !codes->Eof(); codes->Next())
        coded.insert(codes->GetValue("fieldName").AsString());
    std::set<std::string> listed;
    for (dictionaries->First(); !dictionaries->Eof(); dictionaries->Next()) {
        listed.insert(dictionaries->GetValue("dicName").AsString());
        EXPECT_FALSE(dictionaries->GetValue("webName").AsString().empty());
    }
    EXPECT_EQ(coded, listed);
    for (const char* name : {"sex", "married", "hasChild", "blood", "politics", "degree", "idType", "insurance",
                             "labour", "checkWork", "serviceYear"})
        EXPECT_TRUE(listed.count(name)) << name;
}
