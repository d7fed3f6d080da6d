/*
 * Exercises TRecordSet's XML persistence (SaveToXml, LoadFromXml and their file forms) in the
 * rowset format whose namespace header kHead and SmallFile build by hand. FillAllKinds builds a
 * set holding every field type, and ExpectSameSet compares two sets attribute by attribute and
 * cell by cell, so a test can save, reload and check that columns, flags, rows and nulls survive.
 * Other tests feed hand-written or stored documents to check how namespace prefixes are resolved,
 * how columns are ordered, and that bad input fails while leaving an already loaded set unchanged.
 * The last test checks that saving to a file replaces it whole.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "common/fileutil.h"
#include "common/recordset.h"
#include "support/tempdir.h"

using namespace talvex;
using talvex::test::DataFile;
using talvex::test::TTempDir;

namespace {

// Opening root tag with the four namespace declarations; each test appends a schema and data after
// it and closes the document with "</xml>" itself.
const char* kHead = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                    "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                    "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>";

// Wraps the given row elements in a complete document with a two-column schema: id as int and
// value as a string of at most 20. It serves as a known-good base, and with bad rows it builds the
// failing cases.
std::string SmallFile(const std::string& rows) {
    return std::string(kHead) +
           "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
           "<s:AttributeType name='id' rs:number='1' rs:write='true'><s:datatype "
           "dt:type='int'/></s:AttributeType>"
           "<s:AttributeType name='value' rs:number='2' rs:write='true'><s:datatype dt:type='string' "
           "dt:maxLength='20'/></s:AttributeType>"
           "</s:ElementType></s:Schema><rs:data>" +
           rows + "</rs:data></xml>";
}

// Every field type, nulls, empty texts and values that need escaping.
void FillAllKinds(TRecordSet& rs) {
    // Each pair gives a column name and its field type; the last name holds a space and non-ASCII
    // letters, so it is no XML name and drives the rs:name check in the round-trip test.
    const std::pair<const char*, TFieldType> kinds[] = {
        {"i1", TFieldType::ftShortint},    {"ui1", TFieldType::ftByte},
        {"i2", TFieldType::ftSmallint},    {"ui2", TFieldType::ftWord},
        {"i4", TFieldType::ftInteger},     {"ui4", TFieldType::ftLongWord},
        {"i8", TFieldType::ftLargeint},    {"ui8", TFieldType::ftULargeint},
        {"r4", TFieldType::ftSingle},      {"r8", TFieldType::ftFloat},
        {"cy", TFieldType::ftCurrency},    {"bcd", TFieldType::ftBCD},
        {"d", TFieldType::ftDate},         {"t", TFieldType::ftTime},
        {"dt", TFieldType::ftDateTime},    {"s", TFieldType::ftString},
        {"ws", TFieldType::ftWideString},  {"memo", TFieldType::ftMemo},
        {"wmemo", TFieldType::ftWideMemo}, {"b", TFieldType::ftBoolean},
        {"g", TFieldType::ftGuid},         {"工号 no", TFieldType::ftWideString},
    };
    for (const auto& [name, type] : kinds) {
        TFieldDef def;
        def.name = name;
        def.type = type;
        // Only text fields get a size (40); the others keep 0, and ExpectSameSet compares sizes
        // after reload, so a writer that invents sizes would fail.
        def.size = IsTextField(type) ? 40 : 0;
        // BCD is the one type given precision and scale, so the round trip checks that both are
        // written and read back.
        if (type == TFieldType::ftBCD) {
            def.precision = 18;
            def.scale = 4;
        }
        ASSERT_TRUE(rs.AddField(def)) << name;
    }
    // r8 is marked read-only before CreateDataSet and cleared for the writes below; the mark is
    // set again at the end, so the saved schema carries the flag while the row still holds a
    // value.
    ASSERT_TRUE(rs.SetFieldReadOnly("r8", true));
    ASSERT_TRUE(rs.CreateDataSet());
    ASSERT_TRUE(rs.SetFieldReadOnly("r8", false));
    ASSERT_TRUE(rs.Append());
    // Values sit at their types' edges: integer minima and maxima, an int64 of magnitude 2^53+1
    // that a double cannot hold exactly, text with quotes, angle brackets, an ampersand and
    // control bytes that must be escaped, a tab, CR LF, and an empty text that must stay distinct
    // from null.
    const std::pair<const char*, TVariant> values[] = {
        {"i1", -128},
        {"ui1", 255},
        {"i2", -32768},
        {"ui2", 65535},
        {"i4", 2147483647},
        {"ui4", 4294967295.0},
        {"i8", int64_t{-9007199254740993}},
        {"ui8", int64_t{42}},
        {"r4", 0.5},
        {"r8", 0.1},
        {"cy", 3000.1234},
        {"bcd", 12.5},
        {"d", "2012-05-03"},
        {"t", "08:30:15"},
        {"dt", "2012-05-03 08:30:15"},
        {"s", "a'b\"c<d>&e\x01\x1F"},
        {"ws", "中文\ttab"},
        {"memo", "line1\r\nline2"},
        {"wmemo", ""},
        {"b", true},
        {"g", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"工号 no", "A001"},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(rs.SetValue(name, value)) << name << ": " << rs.GetLastError();
    ASSERT_TRUE(rs.Post());
    // The second row is posted with every field unset; the round-trip test expects it to read back
    // as null.
    ASSERT_TRUE(rs.Append()); // a row of nulls
    ASSERT_TRUE(rs.Post());
    ASSERT_TRUE(rs.SetFieldReadOnly("r8", true));
}

// Compares the schema by position, then every cell through TVariant equality; the failure message
// prints both cells as text. The ASSERTs on the counts stop the loops before they index past the
// shorter set.
void ExpectSameSet(TRecordSet& a, TRecordSet& b) {
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        EXPECT_EQ(a.Field(i).name, b.Field(i).name);
        EXPECT_EQ(a.Field(i).type, b.Field(i).type) << a.Field(i).name;
        EXPECT_EQ(a.Field(i).size, b.Field(i).size) << a.Field(i).name;
        EXPECT_EQ(a.Field(i).readOnly, b.Field(i).readOnly) << a.Field(i).name;
        EXPECT_EQ(a.Field(i).precision, b.Field(i).precision) << a.Field(i).name;
        EXPECT_EQ(a.Field(i).scale, b.Field(i).scale) << a.Field(i).name;
    }
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    for (int r = 0; r < a.RecordCount(); ++r)
        for (int f = 0; f < a.FieldCount(); ++f)
            EXPECT_TRUE(a.GetValueAt(r, f) == b.GetValueAt(r, f))
                << "row " << r << " field " << a.Field(f).name << ": '" << a.GetValueAt(r, f).AsString()
                << "' vs '" << b.GetValueAt(r, f).AsString() << "'";
}

} // namespace

// Besides the full comparison, this expects row 1 to read back null, the empty wmemo to stay a
// non-null empty string, a second save of the loaded set to match the first byte for byte, and the
// unusable column name to be written as an rs:name attribute.
TEST(RecordSetXml, RoundTripKeepsColumnsRowsAndNulls) {
    TRecordSet original;
    FillAllKinds(original);
    const std::string saved = original.SaveToXml();

    TRecordSet loaded;
    ASSERT_TRUE(loaded.LoadFromXml(saved)) << loaded.GetLastError();
    ExpectSameSet(original, loaded);
    EXPECT_TRUE(loaded.GetValueAt(1, 0).IsNull());
    EXPECT_EQ(loaded.GetValueAt(0, loaded.FieldIndex("wmemo")).AsString(), "") << "empty text is not null";
    EXPECT_FALSE(loaded.GetValueAt(0, loaded.FieldIndex("wmemo")).IsNull());
    EXPECT_EQ(loaded.SaveToXml(), saved) << "saving is stable";
    EXPECT_NE(saved.find("rs:name='工号 no'"), std::string::npos)
        << "a name that is no XML name is kept aside";
}

// The values span year 1 to the last millisecond of 9999, times on days in the 1800s, a leap day
// with milliseconds, and a date with no time part.
TEST(RecordSetXml, DateTimesRoundTripExactly) {
    TDateTime midnight1850 = 0;
    // Built with TryEncodeDate so the list also holds a bare date at midnight, next to 18:00 on
    // the same day.
    ASSERT_TRUE(TryEncodeDate(1850, 6, 1, midnight1850));
    const TDateTime values[] = {
        EncodeDateTime({1850, 6, 1, 18, 0, 0, 0}),       EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}),
        EncodeDateTime({1, 1, 1, 12, 0, 0, 0}),          EncodeDateTime({2024, 2, 29, 6, 30, 15, 250}),
        EncodeDateTime({9999, 12, 31, 23, 59, 59, 999}), midnight1850,
    };
    TRecordSet rs;
    ASSERT_TRUE(rs.AddField("at", TFieldType::ftDateTime));
    ASSERT_TRUE(rs.CreateDataSet());
    for (TDateTime v : values) {
        ASSERT_TRUE(rs.Append());
        ASSERT_TRUE(rs.SetValue("at", TVariant::FromDateTime(v)));
        ASSERT_TRUE(rs.Post());
    }
    std::string xml = rs.SaveToXml();
    // Three save and load cycles, each loading the previous cycle's output, so an error that grows
    // a little on every pass would still show.
    for (int round = 0; round < 3; ++round) {
        TRecordSet loaded;
        ASSERT_TRUE(loaded.LoadFromXml(xml)) << loaded.GetLastError();
        ASSERT_EQ(loaded.RecordCount(), static_cast<int>(std::size(values)));
        for (int r = 0; r < loaded.RecordCount(); ++r) {
            // Comparing decoded parts down to milliseconds rather than raw doubles makes only a
            // real change of value count as a mismatch.
            const TDateParts want = DecodeDateTime(values[r]),
                             got = DecodeDateTime(loaded.GetValueAt(r, 0).AsDateTime());
            EXPECT_EQ(
                std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second, got.msec),
                std::tie(want.year, want.month, want.day, want.hour, want.minute, want.second, want.msec))
                << "round " << round << " row " << r;
        }
        xml = loaded.SaveToXml();
    }
    // Pins the written text form: date, a T, the time, and milliseconds after a dot when they are
    // not zero.
    EXPECT_NE(xml.find("1850-06-01T18:00:00"), std::string::npos);
    EXPECT_NE(xml.find("2024-02-29T06:30:15.250"), std::string::npos);
}

// The real columns c0 and c0_ sit beside two names that are no XML names, so any substitute name
// the writer makes up for those must avoid both; reload must give back all four columns and their
// values.
TEST(RecordSetXml, MadeUpNamesNeverClashWithRealOnes) {
    TRecordSet original;
    for (const char* name : {"姓名", "c0", "c0_", "工号"}) {
        TFieldDef def;
        def.name = name;
        def.type = TFieldType::ftWideString;
        def.size = 20;
        ASSERT_TRUE(original.AddField(def)) << name;
    }
    ASSERT_TRUE(original.CreateDataSet());
    ASSERT_TRUE(original.Append());
    for (const char* name : {"姓名", "c0", "c0_", "工号"})
        ASSERT_TRUE(original.SetValue(name, std::string(name) + " value"));
    ASSERT_TRUE(original.Post());
    TRecordSet loaded;
    ASSERT_TRUE(loaded.LoadFromXml(original.SaveToXml())) << loaded.GetLastError();
    ExpectSameSet(original, loaded);
}

// Loads a stored data file and checks type mapping, a name with a space, the read-only rule and
// the rows; of the file's pending changes, the insert and update appear and the delete is dropped,
// leaving 5 rows.
TEST(RecordSetXml, LoadsWhatAdoWrites) {
    TRecordSet rs;
    ASSERT_TRUE(rs.LoadFromFile(DataFile("ado_written.xml"))) << rs.GetLastError();
    ASSERT_EQ(rs.FieldCount(), 10);
    EXPECT_EQ(rs.Field(0).type, TFieldType::ftString);
    EXPECT_EQ(rs.Field(0).size, 32);
    EXPECT_EQ(rs.Field(1).type, TFieldType::ftInteger);
    EXPECT_EQ(rs.Field(2).type, TFieldType::ftWideString);
    EXPECT_EQ(rs.Field(3).name, "job no");
    EXPECT_EQ(rs.Field(4).type, TFieldType::ftCurrency);
    EXPECT_EQ(rs.Field(5).type, TFieldType::ftDateTime);
    EXPECT_EQ(rs.Field(6).type, TFieldType::ftBoolean);
    EXPECT_EQ(rs.Field(7).type, TFieldType::ftWideMemo);
    EXPECT_EQ(rs.Field(8).type, TFieldType::ftFloat);
    EXPECT_TRUE(rs.Field(8).readOnly) << "a column neither writable nor write-unknown is read-only";
    EXPECT_FALSE(rs.Field(0).readOnly);
    EXPECT_EQ(rs.Field(9).type, TFieldType::ftGuid);

    // Plain rows, the pending insert and update; the pending delete is gone.
    ASSERT_EQ(rs.RecordCount(), 5);
    ASSERT_TRUE(rs.First());
    // Lookups use both "VALUE" and "value", so field names are expected to match without regard to
    // case.
    EXPECT_EQ(rs.GetValue("VALUE").AsString(), "男");
    EXPECT_EQ(rs.GetValue("job no").AsString(), "A001");
    EXPECT_EQ(rs.GetValue("salary").AsFloat(), 3000.5);
    EXPECT_EQ(rs.GetValue("created").AsString(), "2012-05-03 08:30:00");
    EXPECT_TRUE(rs.GetValue("active").AsBoolean());
    // The memo is expected back with a bare \n as its line break.
    EXPECT_EQ(rs.GetValue("note").AsString(), "line one\nline two");
    ASSERT_TRUE(rs.Next());
    EXPECT_FALSE(rs.GetValue("active").AsBoolean());
    EXPECT_TRUE(rs.GetValue("job no").IsNull());
    ASSERT_TRUE(rs.Next());
    EXPECT_FALSE(rs.GetValue("value").IsNull());
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.GetValue("value").AsString(), "本科");
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.GetValue("fieldName").AsString(), "blood");
    EXPECT_EQ(rs.GetValue("value").AsString(), "A型");
    EXPECT_EQ(rs.GetValue("job no").AsString(), "old");
}

// Prefixes a to d replace s, dt, rs and z, so the loader must match elements and attributes by
// namespace URI and not by prefix text; the type i2 must map to ftSmallint.
TEST(RecordSetXml, PrefixesAreResolvedByNamespace) {
    const std::string xml =
        "<?xml version='1.0' encoding='UTF-8'?>"
        "<xml xmlns:a='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:b='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:c='urn:schemas-microsoft-com:rowset' xmlns:d='#RowsetSchema'>"
        "<a:Schema id='RowsetSchema'><a:ElementType name='row'>"
        "<a:AttributeType name='n' c:number='1' c:write='true'><a:datatype b:type='i2'/></a:AttributeType>"
        "</a:ElementType></a:Schema><c:data><d:row n='12'/></c:data></xml>";
    TRecordSet rs;
    ASSERT_TRUE(rs.LoadFromXml(xml)) << rs.GetLastError();
    EXPECT_EQ(rs.Field(0).type, TFieldType::ftSmallint);
    EXPECT_EQ(rs.GetValue("n").AsInteger(), 12);
}

// The schema lists b before a; columns must follow rs:number, so a is field 0 and cell (0, 1)
// holds b's value 2.
TEST(RecordSetXml, ColumnsComeInNumberOrder) {
    const std::string xml =
        std::string(kHead) +
        "<s:Schema id='RowsetSchema'><s:ElementType name='row'>"
        "<s:AttributeType name='b' rs:number='2'><s:datatype dt:type='int'/></s:AttributeType>"
        "<s:AttributeType name='a' rs:number='1'><s:datatype dt:type='int'/></s:AttributeType>"
        "</s:ElementType></s:Schema><rs:data><z:row a='1' b='2'/></rs:data></xml>";
    TRecordSet rs;
    ASSERT_TRUE(rs.LoadFromXml(xml)) << rs.GetLastError();
    EXPECT_EQ(rs.Field(0).name, "a");
    EXPECT_EQ(rs.GetValueAt(0, 1).AsInteger(), 2);
}

// Each case loads a good one-row set first, then expects the bad load to fail, set an error and
// leave the two fields, the single row and its value as they were. The cases cover a document cut
// at 200 characters, entity expansion, a value that is not valid UTF-8, and names a and A counted
// as one column.
TEST(RecordSetXml, BadFilesFailWithoutTouchingTheSet) {
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"not xml", "this is not xml"},
        {"empty", ""},
        {"truncated", SmallFile("<z:row id='1'/>").substr(0, 200)},
        {"wrong root", "<rows/>"},
        {"no schema", std::string(kHead) + "<rs:data/></xml>"},
        {"schema without columns",
         std::string(kHead) + "<s:Schema id='RowsetSchema'><s:ElementType name='row'/></s:Schema></xml>"},
        {"unknown column in a row", SmallFile("<z:row id='1' other='x'/>")},
        {"value that is no integer", SmallFile("<z:row id='abc'/>")},
        {"integer out of its width", SmallFile("<z:row id='1.5'/>")},
        {"foreign element in the data", SmallFile("<other/>")},
        {"not UTF-8", SmallFile("<z:row id='1' value='\xD6\xD0'/>")},
        {"billion laughs",
         "<!DOCTYPE xml [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>]>" +
             SmallFile("<z:row id='1' value='&lol2;'/>")},
        {"duplicate column",
         std::string(kHead) +
             "<s:Schema id='RowsetSchema'><s:ElementType name='row'>"
             "<s:AttributeType name='a' rs:number='1'/><s:AttributeType name='A' rs:number='2'/>"
             "</s:ElementType></s:Schema></xml>"},
    };
    // SCOPED_TRACE labels every failure inside the loop with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordSet rs;
        ASSERT_TRUE(rs.LoadFromXml(SmallFile("<z:row id='7' value='kept'/>")));
        EXPECT_FALSE(rs.LoadFromXml(c.xml)) << c.name;
        EXPECT_FALSE(rs.GetLastError().empty()) << c.name;
        ASSERT_EQ(rs.FieldCount(), 2) << c.name;
        ASSERT_EQ(rs.RecordCount(), 1) << c.name;
        EXPECT_EQ(rs.GetValue("value").AsString(), "kept") << c.name;
    }
}

// A second save after Append must post the pending row, so the reread file holds 2 rows. A save
// into directories that do not exist must fail without creating the file, and set.xml must still
// differ from the first save.
TEST(RecordSetXml, SavingReplacesTheFileWhole) {
    TTempDir dir;
    TRecordSet rs;
    ASSERT_TRUE(rs.LoadFromXml(SmallFile("<z:row id='1' value='one'/>")));
    const std::string path = dir.File("set.xml");
    ASSERT_TRUE(rs.SaveToFile(path)) << rs.GetLastError();
    const std::string first = dir.Read("set.xml");

    ASSERT_TRUE(rs.Append());
    ASSERT_TRUE(rs.SetValue("id", 2));
    // Saving posts the pending row.
    ASSERT_TRUE(rs.SaveToFile(path));
    TRecordSet again;
    ASSERT_TRUE(again.LoadFromFile(path));
    EXPECT_EQ(again.RecordCount(), 2);

    // A save that cannot be written fails and leaves nothing behind.
    EXPECT_FALSE(rs.SaveToFile(dir.File("no/such/dir/set.xml")));
    EXPECT_FALSE(FileExists(dir.File("no/such/dir/set.xml")));
    EXPECT_NE(first, dir.Read("set.xml"));
}
