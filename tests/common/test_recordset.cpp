/*
 * Tests TRecordSet, an in-memory table. Fields are added while the set is closed, and
 * CreateDataSet opens it in browse state. Rows go in through Append or Edit, then SetValue and
 * Post. A cursor with Bof and Eof walks the rows the current filter lets through. The tests also
 * cover the filter language, the AfterScroll callback, TGapVector checked against std::vector, and
 * TPackedRow's byte form of a row. RecordSetTest builds a six-field set, and its helpers append
 * one posted row or list the ids in view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "common/gapvector.h"
#include "common/recordset.h"

using namespace talvex;

namespace {

class RecordSetTest : public ::testing::Test {
protected:
    // The field order is fixed: id is index 0 and name is index 1, which FieldIndex and GetValueAt
    // checks rely on. small is never set by AddRow.
    void SetUp() override {
        ASSERT_TRUE(rs.AddField("id", TFieldType::ftInteger));
        ASSERT_TRUE(rs.AddField("name", TFieldType::ftWideString, 20));
        ASSERT_TRUE(rs.AddField("born", TFieldType::ftDate));
        ASSERT_TRUE(rs.AddField("amount", TFieldType::ftFloat));
        ASSERT_TRUE(rs.AddField("flag", TFieldType::ftBoolean));
        ASSERT_TRUE(rs.AddField("small", TFieldType::ftSmallint));
        ASSERT_TRUE(rs.CreateDataSet());
    }

    // born is set only when given, so a null pointer leaves the date null.
    void AddRow(int id, const TVariant& name, const char* born = nullptr, double amount = 0,
                bool flag = false) {
        ASSERT_TRUE(rs.Append());
        ASSERT_TRUE(rs.SetValue("id", id));
        ASSERT_TRUE(rs.SetValue("name", name));
        if (born) {
            ASSERT_TRUE(rs.SetValue("born", born));
        }
        ASSERT_TRUE(rs.SetValue("amount", amount));
        ASSERT_TRUE(rs.SetValue("flag", flag));
        ASSERT_TRUE(rs.Post()) << rs.GetLastError();
    }

    // Row 4 has no date and a quote in its name, and row 5 has a null name, so filters can
    // exercise quoting and null tests. Amounts include a negative and a fraction.
    void AddSample() {
        AddRow(1, "a", "2010-01-01", 10, true);
        AddRow(2, "b", "2012-06-30", 20.5, false);
        AddRow(3, "bc", "2014-03-01", 30, true);
        AddRow(4, "x'y", nullptr, -1, false);
        AddRow(5, TVariant::Null(), "2012-01-01", 0, true);
    }

    // The walk ends at Eof, so callers that need a particular row must move again.
    std::vector<int64_t> IdsInView() {
        std::vector<int64_t> ids;
        EXPECT_TRUE(rs.First());
        while (!rs.Eof()) {
            ids.push_back(rs.GetValue("id").AsInteger());
            EXPECT_TRUE(rs.Next());
        }
        return ids;
    }

    TRecordSet rs;
};

} // namespace

// The set moves from inactive to browse after CreateDataSet, to insert on Append, and back to
// browse on Post. Cancel after Edit restores the old value. Cancel after Append adds nothing and
// returns to the previous row. Names that differ only in case count as the same field.
TEST_F(RecordSetTest, StatesFollowAppendEditPostCancel) {
    TRecordSet closed;
    EXPECT_EQ(closed.State(), TDataSetState::dsInactive);
    EXPECT_FALSE(closed.Append());
    EXPECT_FALSE(closed.AddField("id", TFieldType::ftInteger) &&
                 closed.AddField("ID", TFieldType::ftInteger));

    EXPECT_EQ(rs.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(rs.SetValue("id", 1)) << "writing needs edit or insert";
    ASSERT_TRUE(rs.Append());
    EXPECT_EQ(rs.State(), TDataSetState::dsInsert);
    ASSERT_TRUE(rs.SetValue("id", 7));
    EXPECT_EQ(rs.RecordCount(), 0) << "a new row counts once posted";
    ASSERT_TRUE(rs.Post());
    EXPECT_EQ(rs.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(rs.RecordCount(), 1);

    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.SetValue("id", 8));
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 8);
    rs.Cancel();
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 7);

    ASSERT_TRUE(rs.Append());
    rs.Cancel();
    EXPECT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 7) << "cancelling an insert returns to the row before";
}

// Moving with Next during an edit posts the pending change instead of dropping it.
TEST_F(RecordSetTest, MovingAwayPostsTheEdit) {
    AddSample();
    ASSERT_TRUE(rs.First());
    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.SetValue("name", "changed"));
    ASSERT_TRUE(rs.Next());
    ASSERT_TRUE(rs.First());
    EXPECT_EQ(rs.GetValue("name").AsString(), "changed");
}

// A field never set reads as null, while an unknown field reads as empty and has index -1.
TEST_F(RecordSetTest, FieldNamesIgnoreCaseAndUnsetFieldsAreNull) {
    AddRow(1, "a");
    EXPECT_EQ(rs.FieldIndex("NAME"), 1);
    EXPECT_EQ(rs.GetValue("Name").AsString(), "a");
    EXPECT_TRUE(rs.GetValue("born").IsNull());
    EXPECT_TRUE(rs.GetValue("missing").IsEmpty());
    EXPECT_EQ(rs.FieldIndex("missing"), -1);
}

// SetValue converts the value to the field type and refuses what does not fit. 3000000000 exceeds
// the integer limit of 2147483647. 40000 exceeds smallint, while -32768 is its lowest value. A
// date field drops the time part. A refusal sets an error, and an empty text sets a number to
// null.
TEST_F(RecordSetTest, ValuesAreConvertedToTheFieldType) {
    ASSERT_TRUE(rs.Append());
    struct {
        const char* field;
        TVariant value;
        bool ok;
        const char* stored;
    } cases[] = {
        {"id", "42", true, "42"},
        {"id", "abc", false, ""},
        {"id", 3000000000.0, false, ""},
        {"small", 40000, false, ""},
        {"small", -32768, true, "-32768"},
        {"amount", "2.25", true, "2.25"},
        {"amount", "x", false, ""},
        {"born", "2012-5-3 10:00", true, "2012-05-03"},
        {"born", "2012-02-30", false, ""},
        {"flag", "True", true, "True"},
        {"flag", "maybe", false, ""},
        {"name", 12.5, true, "12.5"},
        {"id", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.value.AsString());
        EXPECT_EQ(rs.SetValue(c.field, c.value), c.ok) << c.field << " <- " << c.value.AsString();
        if (c.ok) {
            EXPECT_EQ(rs.GetValue(c.field).AsString(), c.stored) << c.field;
        } else {
            EXPECT_FALSE(rs.GetLastError().empty());
        }
    }
    EXPECT_TRUE(rs.GetValue("id").IsNull()) << "an empty text clears a number";
}

// The read-only flag is found by name without regard to case, and can be cleared again.
TEST_F(RecordSetTest, ReadOnlyFieldsRefuseWrites) {
    ASSERT_TRUE(rs.SetFieldReadOnly("name", true));
    ASSERT_TRUE(rs.Append());
    EXPECT_FALSE(rs.SetValue("name", "x"));
    ASSERT_TRUE(rs.SetFieldReadOnly("NAME", false));
    EXPECT_TRUE(rs.SetValue("name", "x"));
}

// An empty set sits at both Bof and Eof with RecNo -1. Next past the last row sets Eof but keeps
// that row current. Prior before the first row sets Bof. MoveTo takes a 0-based index and fails
// past the end.
TEST_F(RecordSetTest, NavigationSetsBofAndEof) {
    EXPECT_TRUE(rs.Bof());
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.RecNo(), -1);
    AddSample();
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(rs.Last());
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 5);
    ASSERT_TRUE(rs.Next());
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 5) << "at the end the last row stays current";
    ASSERT_TRUE(rs.First());
    ASSERT_TRUE(rs.Prior());
    EXPECT_TRUE(rs.Bof());
    EXPECT_FALSE(rs.Eof());
    ASSERT_TRUE(rs.MoveTo(2));
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 3);
    EXPECT_FALSE(rs.MoveTo(5));
    EXPECT_EQ(rs.GetValueAt(3, 0).AsInteger(), 4);
}

// After Delete the following row becomes current. Deleting the last row leaves Eof set, and Delete
// on an empty set fails.
TEST_F(RecordSetTest, DeleteMakesTheNextRowCurrent) {
    AddSample();
    ASSERT_TRUE(rs.MoveTo(1));
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 3);
    EXPECT_FALSE(rs.Eof());
    ASSERT_TRUE(rs.Last());
    ASSERT_TRUE(rs.Delete());
    EXPECT_TRUE(rs.Eof()) << "deleting the last row ends a walk";
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{1, 3, 4}));
    rs.EmptyDataSet();
    EXPECT_TRUE(rs.IsEmpty());
    EXPECT_FALSE(rs.Delete());
}

// Delete already moves to the next row, so the loop calls Next only when it keeps a row. All 10
// ids are visited once, and 3, 6 and 9 remain.
TEST_F(RecordSetTest, WalkingAndDeletingSomeRowsVisitsEachOnce) {
    for (int i = 1; i <= 10; ++i)
        AddRow(i, "r");
    std::vector<int64_t> visited;
    ASSERT_TRUE(rs.First());
    while (!rs.Eof()) {
        const int64_t id = rs.GetValue("id").AsInteger();
        visited.push_back(id);
        if (id % 3 != 0)
            ASSERT_TRUE(rs.Delete());
        else
            ASSERT_TRUE(rs.Next());
    }
    EXPECT_EQ(visited.size(), 10u);
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{3, 6, 9}));
}

// AND binds tighter than OR, so "id=1 or id=3 and flag=0" keeps only 1, because row 3 has flag 1.
// Names and texts compare without case. Two quotes inside a text stand for one. Dates go inside
// #…# or quotes. LIKE takes * or % as a wildcard. "= null" and "<> null" test for null, and
// booleans compare with 1 or true. A blank filter passes every row. While filtered, RecordCount
// counts only rows in view.
TEST_F(RecordSetTest, FiltersSelectRows) {
    AddSample();
    struct {
        const char* filter;
        std::vector<int64_t> ids;
    } cases[] = {
        {"id=2", {2}},
        {"ID > 1 AND name='b'", {2}},
        {"id>=2 and id<=3", {2, 3}},
        {"(id=1 or id=3) and flag=1", {1, 3}},
        {"id=1 or id=3 and flag=0", {1}},
        {"name<>'a'", {2, 3, 4}},
        {"name='B'", {2}},
        {"name='x''y'", {4}},
        {"born >= #2012-01-01#", {2, 3, 5}},
        {"born < '2012-01-01'", {1}},
        {"amount < 0", {4}},
        {"amount = 20.5", {2}},
        {"name like 'b*'", {2, 3}},
        {"name like '%c'", {3}},
        {"name = null", {5}},
        {"born = NULL", {4}},
        {"name <> null and flag=1", {1, 3}},
        {"flag=true", {1, 3, 5}},
        {"  ", {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        ASSERT_TRUE(rs.SetFilter(c.filter)) << c.filter << ": " << rs.GetLastError();
        ASSERT_TRUE(rs.SetFiltered(true));
        EXPECT_EQ(IdsInView(), c.ids) << c.filter;
        EXPECT_EQ(rs.RecordCount(), static_cast<int>(c.ids.size())) << c.filter;
        ASSERT_TRUE(rs.SetFiltered(false));
        EXPECT_EQ(rs.RecordCount(), 5);
    }
}

// Each bad filter fails with an error while the previous filter and its view stay in force. The
// bad cases cover a missing operand, an unknown field, text against a number, unbalanced brackets
// or quotes, terms with no operator between them, LIKE against a number, an impossible date, and
// ordering against null.
TEST_F(RecordSetTest, BadFiltersAreRefusedAndLeaveTheOldOne) {
    AddSample();
    ASSERT_TRUE(rs.SetFilter("id<3"));
    ASSERT_TRUE(rs.SetFiltered(true));
    for (const char* bad : {"id=", "nosuch=1", "id='abc'", "(id=1", "name='abc", "id=1 and", "id 1",
                            "id=1 id=2", "name like 1", "born > #2012-13-01#", "id < null", "id=1)"}) {
        EXPECT_FALSE(rs.SetFilter(bad)) << bad;
        EXPECT_FALSE(rs.GetLastError().empty()) << bad;
    }
    EXPECT_EQ(rs.Filter(), "id<3");
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{1, 2}));
}

// The 100000-term chain reads as id>3 OR (id=1 AND id<>99) OR … and keeps rows 1, 4 and 5.
// Redundant brackets are accepted, but 20000 nested levels are refused and the earlier filter
// stays.
TEST_F(RecordSetTest, HugeFiltersNeitherOverflowNorMislead) {
    AddSample();
    std::string terms = "id>3";
    for (int i = 0; i < 100000; ++i)
        terms += i % 2 ? " and id<>99" : " or id=1";
    ASSERT_TRUE(rs.SetFilter(terms)) << rs.GetLastError();
    ASSERT_TRUE(rs.SetFiltered(true));
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{1, 4, 5}))
        << "a long chain of terms is evaluated, not a stack overflow";
    // On a set that is already filtered, SetFilter applies at once without another SetFiltered
    // call.
    ASSERT_TRUE(rs.SetFilter("(((id=2)))"));
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{2}));
    EXPECT_TRUE(rs.SetFilter("(id=1 or id=2) and (id=2 or id=3)"));
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{2}));
    const std::string deep = std::string(20000, '(') + "id=1" + std::string(20000, ')');
    EXPECT_FALSE(rs.SetFilter(deep)) << "nesting is bounded";
    EXPECT_FALSE(rs.GetLastError().empty());
    EXPECT_EQ(rs.Filter(), "(id=1 or id=2) and (id=2 or id=3)");
}

// Delete in a filtered view removes the row from the whole set. A row appended while filtered
// stays in view, even though it fails the filter, until the filter is set again.
TEST_F(RecordSetTest, FilteredEditsReachTheWholeSet) {
    AddSample();
    ASSERT_TRUE(rs.SetFilter("flag=1"));
    ASSERT_TRUE(rs.SetFiltered(true));
    ASSERT_TRUE(rs.First());
    ASSERT_TRUE(rs.Delete()); // id 1
    AddRow(6, "new", nullptr, 0, false);
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{3, 5, 6})) << "a new row stays in view until refiltered";
    ASSERT_TRUE(rs.SetFilter("flag=1"));
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{3, 5}));
    ASSERT_TRUE(rs.SetFiltered(false));
    EXPECT_EQ(IdsInView(), (std::vector<int64_t>{2, 3, 4, 5, 6}));
}

// The callback fires on First, on Next, and on Delete landing on row 3. It fires on Append for the
// new row, seen in insert state, and on Cancel returning to row 3. It fires once more when the
// filter lands on row 5.
TEST_F(RecordSetTest, AfterScrollRunsOnEveryChangeOfTheCurrentRow) {
    AddSample();
    std::vector<std::string> seen;
    rs.SetAfterScroll([&](TRecordSet& set) {
        seen.push_back(set.State() == TDataSetState::dsInsert ? "new" : set.GetValue("id").AsString());
    });
    ASSERT_TRUE(rs.First());
    ASSERT_TRUE(rs.Next());
    ASSERT_TRUE(rs.Delete());
    ASSERT_TRUE(rs.Append());
    rs.Cancel();
    ASSERT_TRUE(rs.SetFilter("id>4"));
    ASSERT_TRUE(rs.SetFiltered(true));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "new", "3", "5"}));
}

// CreateDataSet fails with no fields, and AddField fails while the set is open. Close makes the
// set inactive and allows more fields, so the reopened set has 7.
TEST_F(RecordSetTest, CreatingOnlyFromFieldsAndNotTwice) {
    TRecordSet empty;
    EXPECT_FALSE(empty.CreateDataSet());
    EXPECT_FALSE(rs.AddField("more", TFieldType::ftInteger)) << "fields are fixed once the set is open";
    rs.Close();
    EXPECT_FALSE(rs.Active());
    EXPECT_TRUE(rs.AddField("more", TFieldType::ftInteger));
    EXPECT_TRUE(rs.CreateDataSet());
    EXPECT_EQ(rs.FieldCount(), 7);
}

// Each single quote is doubled, so a value that holds quotes and filter syntax is matched as one
// literal text.
TEST(QuoteFilterText, DoublesQuotes) {
    EXPECT_EQ(QuoteFilterText("o'neil"), "o''neil");
    TRecordSet rs;
    ASSERT_TRUE(rs.AddField("name", TFieldType::ftWideString, 20));
    ASSERT_TRUE(rs.CreateDataSet());
    ASSERT_TRUE(rs.Append());
    ASSERT_TRUE(rs.SetValue("name", "a' or name<>'"));
    ASSERT_TRUE(rs.Post());
    ASSERT_TRUE(rs.Append());
    ASSERT_TRUE(rs.SetValue("name", "other"));
    ASSERT_TRUE(rs.Post());
    ASSERT_TRUE(rs.SetFilter("name='" + QuoteFilterText("a' or name<>'") + "'"));
    ASSERT_TRUE(rs.SetFiltered(true));
    EXPECT_EQ(rs.RecordCount(), 1) << "a quoted text cannot widen the filter";
}

// A random mix of appends and erases, near the front, at the back or anywhere, is mirrored on a
// std::vector. Sizes are compared at every step and elements every 97 steps.
TEST(GapVector, BehavesLikeAVectorUnderMixedErasesAndAppends) {
    TGapVector<int> gap;
    std::vector<int> reference;
    unsigned seed = 12345;
    // A linear congruential step from a fixed seed, so every run makes the same sequence.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int value = 0;
    for (int step = 0; step < 5000; ++step) {
        const unsigned op = next() % 4;
        // An empty reference forces an append, so every erase has an index in range.
        if (op == 0 || reference.empty()) {
            gap.push_back(value);
            reference.push_back(value++);
        } else {
            // Erase near the front, at the back, or anywhere.
            const size_t at = op == 1   ? std::min<size_t>(next() % 3, reference.size() - 1)
                              : op == 2 ? reference.size() - 1
                                        : next() % reference.size();
            gap.erase(at);
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(gap.size(), reference.size());
        if (step % 97 != 0)
            continue;
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(gap[i], reference[i]) << "step " << step << " index " << i;
        }
    }
    gap.clear();
    EXPECT_TRUE(gap.empty());
}

// Every value must come back with the same kind and value through both Unpack and Get. The values
// include integers at both limits, negative zero, a huge float, a date, booleans, and texts of
// several lengths, one with a zero byte inside.
TEST(PackedRow, EveryKindOfValueComesBackAsItWent) {
    // Lengths either side of where a text's length moves out of its kind byte.
    const std::vector<TVariant> values = {
        TVariant(),
        TVariant::Null(),
        TVariant(int64_t{0}),
        TVariant(int64_t{-1}),
        TVariant(std::numeric_limits<int64_t>::min()),
        TVariant(std::numeric_limits<int64_t>::max()),
        TVariant(-0.0),
        TVariant(1e308),
        TVariant::FromDateTime(45000.75),
        TVariant(true),
        TVariant(false),
        TVariant(std::string()),
        TVariant(std::string(247, 'a')),
        TVariant(std::string(248, 'b')),
        TVariant(std::string(70'000, 'c')),
        TVariant("张三"),
        TVariant(std::string("a\0b", 3)),
    };
    const TPackedRow row = TPackedRow::Pack(values);
    const std::vector<TVariant> back = row.Unpack(values.size());
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].Kind(), values[i].Kind());
        EXPECT_EQ(back[i], values[i]);
        EXPECT_EQ(row.Get(i), values[i]);
    }
    EXPECT_TRUE(std::signbit(back[6].AsFloat())) << "a negative zero keeps its sign";

    // values[13] is the 248-byte text, passed as a view.
    const std::vector<std::string_view> texts = {"x", "", std::string_view(values[13].TextView())};
    // PackTexts builds a row of 5 fields from 3 texts, so fields 3 and 4 have no text.
    const TPackedRow fromTexts = TPackedRow::PackTexts(texts, 5);
    EXPECT_EQ(fromTexts.Get(0), TVariant("x"));
    EXPECT_TRUE(fromTexts.Get(1).IsNull()) << "an empty text is stored as null";
    EXPECT_EQ(fromTexts.Get(2), values[13]);
    EXPECT_TRUE(fromTexts.Get(4).IsNull()) << "missing texts are null";
}

// AppendTextRecord adds a row from text views. An empty text becomes null, fewer texts than fields
// leave the rest null, and more texts than fields is refused. The 255 size does not cut off a
// 300-character edit. On typed fields each text is converted, and a text that cannot convert fails
// the append.
TEST_F(RecordSetTest, RowsOfTextsAppendAndEditLikeAnyOther) {
    TRecordSet texts;
    ASSERT_TRUE(texts.AddField("a", TFieldType::ftWideString, 255));
    ASSERT_TRUE(texts.AddField("b", TFieldType::ftWideString, 255));
    ASSERT_TRUE(texts.CreateDataSet());
    const std::vector<std::string_view> one = {"1", "一"}, two = {"", "二"}, three = {"3"};
    ASSERT_TRUE(texts.AppendTextRecord(one));
    ASSERT_TRUE(texts.AppendTextRecord(two));
    ASSERT_TRUE(texts.AppendTextRecord(three));
    const std::vector<std::string_view> tooMany = {"1", "2", "3"};
    EXPECT_FALSE(texts.AppendTextRecord(tooMany));
    ASSERT_EQ(texts.RecordCount(), 3);
    EXPECT_EQ(texts.GetValueAt(0, 1).AsString(), "一");
    EXPECT_TRUE(texts.GetValueAt(1, 0).IsNull());
    EXPECT_TRUE(texts.GetValueAt(2, 1).IsNull());
    ASSERT_TRUE(texts.MoveTo(1));
    ASSERT_TRUE(texts.Edit());
    ASSERT_TRUE(texts.SetValue("a", std::string(300, 'z')));
    ASSERT_TRUE(texts.Post());
    EXPECT_EQ(texts.GetValueAt(1, 0).AsString(), std::string(300, 'z'));
    EXPECT_EQ(texts.GetValueAt(1, 1).AsString(), "二") << "the rest of an edited row stays";
    // Into typed fields, texts are converted as any value is.
    ASSERT_TRUE(rs.AppendTextRecord(std::vector<std::string_view>{"7", "张三", "2024-02-29", "1.5"}));
    EXPECT_EQ(rs.GetValue("id").AsInteger(), 7);
    EXPECT_EQ(rs.GetValue("born").Kind(), TVarKind::DateTime);
    EXPECT_FALSE(rs.AppendTextRecord(std::vector<std::string_view>{"seven"}));
}
