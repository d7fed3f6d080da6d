// Every shipped template loads and holds the columns that the program reads by name.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/swsystem.h"
#include "excelimport/xlsupload.h"
#include "resume/resumeupload.h"
#include "support/tempdir.h"

using namespace talvex;

namespace {

// The loosest kind each required column must have; Any accepts every field type.
enum class TKind { Any, Text, Integer, Number, Date };

// Maps a kind to the field-type predicates. Text also rejects ftBoolean, and Number accepts
// integer or float types. The final return is reached only for a value outside the enum.
bool HasKind(TFieldType type, TKind kind) {
    switch (kind) {
    case TKind::Any:
        return true;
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

// Loads a shipped template from the folder named by the TALVEX_APPDATA macro. Callers check for
// null and also for Active.
std::unique_ptr<TRecordSet> Shipped(const std::string& file) {
    return TSWSystem::BuildDataStruct(std::string(TALVEX_APPDATA) + "/template/" + file);
}

// One template file and the columns it must hold, each with its kind.
struct TNeed {
    const char* file;
    std::vector<std::pair<const char*, TKind>> columns;
};

// Marks every given name as needing a text column.
std::vector<std::pair<const char*, TKind>> Texts(std::initializer_list<const char*> names) {
    std::vector<std::pair<const char*, TKind>> out;
    for (const char* n : names)
        out.push_back({n, TKind::Text});
    return out;
}

// The columns an upload reads into its records, from the program's own tables: a text
// member takes any column as text.
template <typename TRecord, size_t N>
std::vector<std::pair<const char*, TKind>> ReadByUpload(const TColumnMap<TRecord> (&table)[N]) {
    std::vector<std::pair<const char*, TKind>> out;
    // Every column kind other than Text, Number and Integer is required to be a date.
    for (const TColumnMap<TRecord>& c : table) {
        const TColumnKind kind = c.Kind();
        out.push_back({c.column, kind == TColumnKind::Text      ? TKind::Any
                                 : kind == TColumnKind::Number  ? TKind::Number
                                 : kind == TColumnKind::Integer ? TKind::Integer
                                                                : TKind::Date});
    }
    return out;
}

// Appends b to a; both are taken by value, so the callers' lists are not changed.
std::vector<std::pair<const char*, TKind>> Join(std::vector<std::pair<const char*, TKind>> a,
                                                std::vector<std::pair<const char*, TKind>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ShippedTemplates, EveryColumnReadByNameIsThereWithItsKind) {
    const TKind I = TKind::Integer, N = TKind::Number;
    // Each entry pairs a file with the columns it must hold. The upload tables contribute the
    // columns read by the importers, and the listed names add the columns read elsewhere.
    const std::vector<TNeed> needs = {
        {"table.xml",
         Join(Texts({"name", "cName", "id", "rptNames", "rptexts", "remark"}), {{"nType", I}, {"ctrl", I}})},
        {"field.xml", Join(Texts({"tbname", "fieldName", "cName", "sName", "format", "color"}),
                           {{"width", I}, {"showIt", I}, {"ctrl", I}})},
        {"codedic.xml", Join(Texts({"fieldName", "value"}), {{"id", I}})},
        {"diccontrast.xml", Texts({"dicName", "webName", "remark"})},
        // Beside what the uploads read: the names shown for coded columns, and the codes as integers.
        {"clerkbase.xml",
         Join(Join(ReadByUpload(kClerkColumns),
                   Texts({"sexName", "marriedName", "hasChildName", "bloodName", "politicsName", "degreeName",
                          "idTypeName", "insuranceName", "labourName", "checkWorkName"})),
              {{"sex", I},
               {"married", I},
               {"hasChild", I},
               {"blood", I},
               {"politics", I},
               {"degree", I},
               {"idType", I},
               {"insurance", I},
               {"labour", I},
               {"checkWork", I},
               {"id", N}})},
        {"clerkcheckin.xml", ReadByUpload(kCheckInColumns)},
        {"clerkpayment.xml", ReadByUpload(kPaymentColumns)},
        {"clerktrain.xml", ReadByUpload(kTrainColumns)},
        {"clerkevaluate.xml", ReadByUpload(kEvaluationColumns)},
        {"clerkreward.xml", ReadByUpload(kRewardColumns)},
        {"resumebase.xml",
         Join(ReadByUpload(kResumeColumns), Texts({"sexName", "serviceYearName", "degreeName"}))},
        {"resumeeducation.xml", Join(ReadByUpload(kResumeEduColumns), {{"resumeId", I}})},
        {"resumework.xml", Join(ReadByUpload(kResumeWorkColumns), {{"resumeId", I}})},
        {"resumelanguage.xml", Join(ReadByUpload(kResumeLanColumns), {{"resumeId", I}})},
    };
    // SCOPED_TRACE tags every failure in the loop with the file. Each ASSERT ends the whole test
    // at the first file that fails to load or the first column that is missing.
    for (const TNeed& need : needs) {
        SCOPED_TRACE(need.file);
        auto set = Shipped(need.file);
        ASSERT_NE(set, nullptr) << need.file << " does not load";
        ASSERT_TRUE(set->Active()) << need.file << " is missing";
        for (const auto& [column, kind] : need.columns) {
            // A negative index means the column is absent.
            const int index = set->FieldIndex(column);
            ASSERT_GE(index, 0) << need.file << " lacks " << column;
            EXPECT_TRUE(HasKind(set->Field(index).type, kind)) << need.file << "." << column;
        }
    }
}

// Requires that each field.xml row names a known table and a column that table's template holds.
// Titles must not repeat within a table, and every table in the map must have at least one row.
TEST(ShippedTemplates, FieldRowsNameColumnsOfTheirTemplates) {
    // Maps each tbname value to its template file. A row for any table outside this map fails the
    // unknown-table check.
    const std::map<std::string, std::string> files = {{"clerk_base", "clerkbase.xml"},
                                                      {"clerk_checkin", "clerkcheckin.xml"},
                                                      {"clerk_payment", "clerkpayment.xml"},
                                                      {"clerk_train", "clerktrain.xml"},
                                                      {"clerk_evaluate", "clerkevaluate.xml"},
                                                      {"clerk_reward", "clerkreward.xml"},
                                                      {"resume_education", "resumeeducation.xml"},
                                                      {"resume_work", "resumework.xml"},
                                                      {"resume_language", "resumelanguage.xml"}};
    auto fields = Shipped("field.xml");
    ASSERT_NE(fields, nullptr);
    std::map<std::string, std::set<std::string>> titles;
    std::map<std::string, int> rows;
    for (fields->First(); !fields->Eof(); fields->Next()) {
        const std::string table = fields->GetValue("tbname").AsString();
        const std::string column = fields->GetValue("fieldName").AsString();
        ASSERT_TRUE(files.count(table)) << "unknown table " << table;
        // Each row reloads its table's template, which costs one file read per row.
        auto set = Shipped(files.at(table));
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->HasField(column)) << table << "." << column;
        // insert returns false in .second when the title is already in the table's set, which
        // flags a repeat.
        EXPECT_TRUE(titles[table].insert(fields->GetValue("sName").AsString()).second)
            << table << " repeats the title " << fields->GetValue("sName").AsString();
        ++rows[table];
    }
    // Every counted table is known to be in files, so equal sizes mean every known table has at
    // least one row.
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
    // The set of fieldName values in codedic.xml must equal the set of dicName values. So no code
    // is left without a dictionary, and no listed dictionary lacks codes.
    EXPECT_EQ(coded, listed);
    // The coded columns that the templates and uploads use must each have a listed dictionary.
    for (const char* name : {"sex", "married", "hasChild", "blood", "politics", "degree", "idType",
                             "insurance", "labour", "checkWork", "serviceYear"})
        EXPECT_TRUE(listed.count(name)) << name;
}
