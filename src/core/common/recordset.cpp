/*
 * Keeps rows packed in FRows, while FView holds iterators into FRows for the rows the filter lets
 * through, in storage order, and FPos indexes FView. The set moves between inactive, browse, edit
 * and insert states: Edit copies the current row into FBuffer, SetValue converts values into that
 * buffer, and Post packs it back or appends it. Navigation and filter changes first go through
 * CheckBrowseMode, which posts any pending edit. A failing call stores its message in FLastError
 * and returns false.
 */
#include "recordset.h"

#include <cmath>
#include <limits>

#include "recordfilter.h"
#include "textcodec.h"

namespace talvex {

namespace {

// Tells whether a value fits the integer field type. Types not listed here accept any int64_t, and
// ftULargeint only rejects negatives. For example, 300 for an ftByte field returns false, and
// ConvertForField then reports it as out of range.
bool IntegerRange(TFieldType type, int64_t value) {
    switch (type) {
    case TFieldType::ftShortint:
        return value >= -128 && value <= 127;
    case TFieldType::ftByte:
        return value >= 0 && value <= 255;
    case TFieldType::ftSmallint:
        return value >= -32768 && value <= 32767;
    case TFieldType::ftWord:
        return value >= 0 && value <= 65535;
    case TFieldType::ftInteger:
        return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    case TFieldType::ftLongWord:
        return value >= 0 && value <= std::numeric_limits<uint32_t>::max();
    case TFieldType::ftULargeint:
        return value >= 0;
    default:
        return true;
    }
}

} // namespace

TRecordSet::TRecordSet() = default;
TRecordSet::~TRecordSet() = default;

// Returns false so callers can write return Fail(...) and report and stop in one step.
bool TRecordSet::Fail(std::string message) {
    FLastError = std::move(message);
    return false;
}

// Only the emptiness check trims the name; the name is stored as given. A size of zero or less is
// replaced by the type's fixed size, and the map entry is the field's position in FFields.
bool TRecordSet::AddField(const TFieldDef& def) {
    if (Active())
        return Fail("fields cannot be added to an open record set");
    if (Trim(def.name).empty())
        return Fail("a field needs a name");
    if (HasField(def.name))
        return Fail("duplicate field name: " + def.name);
    FFields.push_back(def);
    if (FFields.back().size <= 0)
        FFields.back().size = FixedFieldSize(def.type);
    FFieldByName.emplace(def.name, static_cast<int>(FFields.size() - 1));
    return true;
}

// Rebuilds the name map after FFields is replaced as a whole; emplace keeps the first index if two
// fields share a name.
void TRecordSet::IndexFields() {
    FFieldByName.clear();
    for (size_t i = 0; i < FFields.size(); ++i)
        FFieldByName.emplace(FFields[i].name, static_cast<int>(i));
}

bool TRecordSet::AddField(const std::string& name, TFieldType type, int size) {
    TFieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    return AddField(def);
}

// Opens with no rows, and the cursor at -1 with Bof and Eof both true. If the stored filter text
// does not compile, filtering is switched off but the text is kept.
bool TRecordSet::CreateDataSet() {
    if (FFields.empty())
        return Fail("a record set needs at least one field");
    FRows.clear();
    FView.clear();
    FBuffer.clear();
    FState = TDataSetState::dsBrowse;
    std::string error;
    FFilter = TRecordFilter::Compile(FFilterText, FFields, error);
    if (!FFilter)
        FFiltered = false;
    FPos = -1;
    FBof = FEof = true;
    DoAfterScroll();
    return true;
}

// Keeps the fields and the filter so the set can be reopened, and fires no AfterScroll.
void TRecordSet::Close() {
    FRows.clear();
    FView.clear();
    FBuffer.clear();
    FState = TDataSetState::dsInactive;
    FPos = -1;
    FBof = FEof = true;
}

// Unlike Close, also forgets the fields and the filter.
void TRecordSet::Reset() {
    Close();
    FFields.clear();
    FFieldByName.clear();
    FFilterText.clear();
    FFilter.reset();
    FFiltered = false;
}

int TRecordSet::FieldIndex(std::string_view name) const {
    const auto it = FFieldByName.find(name);
    return it == FFieldByName.end() ? -1 : it->second;
}

bool TRecordSet::SetFieldReadOnly(std::string_view name, bool readOnly) {
    const int index = FieldIndex(name);
    if (index < 0)
        return Fail("no field named " + std::string(name));
    FFields[static_cast<size_t>(index)].readOnly = readOnly;
    return true;
}

// An inserted row has no position until Post appends it to the view, so -1 is returned while
// inserting.
int TRecordSet::RecNo() const {
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsInactive)
        return -1;
    return FPos;
}

void TRecordSet::DoAfterScroll() {
    if (FAfterScroll)
        FAfterScroll(*this);
}

// Leaving edit or insert state implicitly posts the buffer, so every navigation call commits
// pending changes.
bool TRecordSet::CheckBrowseMode() {
    if (FState == TDataSetState::dsInactive)
        return Fail("the record set is not open");
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return Post();
    return true;
}

bool TRecordSet::First() {
    if (!CheckBrowseMode())
        return false;
    // On an empty view FPos becomes -1, with Bof and Eof both true.
    FPos = FView.empty() ? -1 : 0;
    FBof = true;
    FEof = FView.empty();
    DoAfterScroll();
    return true;
}

bool TRecordSet::Last() {
    if (!CheckBrowseMode())
        return false;
    // On an empty view this gives FPos -1 with Bof true.
    FPos = static_cast<int>(FView.size()) - 1;
    FEof = true;
    FBof = FView.empty();
    DoAfterScroll();
    return true;
}

// At the last row the cursor stays put and only Eof is set, with no AfterScroll. With 3 rows and
// FPos 2, FPos stays 2 and Eof becomes true.
bool TRecordSet::Next() {
    if (!CheckBrowseMode())
        return false;
    FBof = false;
    if (FPos + 1 < static_cast<int>(FView.size())) {
        ++FPos;
        FEof = false;
        DoAfterScroll();
    } else {
        FEof = true;
    }
    return true;
}

// At the first row, or with no rows, only Bof is set and AfterScroll is not fired.
bool TRecordSet::Prior() {
    if (!CheckBrowseMode())
        return false;
    FEof = false;
    if (FPos > 0) {
        --FPos;
        FBof = false;
        DoAfterScroll();
    } else {
        FBof = true;
        FEof = FView.empty();
    }
    return true;
}

// recNo is a 0-based index into the filtered view, not into all stored rows.
bool TRecordSet::MoveTo(int recNo) {
    if (!CheckBrowseMode())
        return false;
    if (recNo < 0 || recNo >= static_cast<int>(FView.size()))
        return Fail("row " + std::to_string(recNo) + " is out of range");
    FPos = recNo;
    FBof = FEof = false;
    DoAfterScroll();
    return true;
}

// The new row exists only in FBuffer until Post. FPosBeforeInsert lets Cancel return to the row
// that was current.
bool TRecordSet::Append() {
    if (!CheckBrowseMode())
        return false;
    FBuffer.assign(FFields.size(), TVariant::Null());
    FPosBeforeInsert = FPos;
    FState = TDataSetState::dsInsert;
    FBof = FEof = false;
    DoAfterScroll();
    return true;
}

// Adds the row at once without using the edit buffer. Missing trailing values are padded with
// Null. If any conversion fails, the call stops and no row is added.
bool TRecordSet::AppendRecord(std::vector<TVariant> values) {
    if (!CheckBrowseMode())
        return false;
    if (values.size() > FFields.size())
        return Fail("more values than fields");
    values.resize(FFields.size(), TVariant::Null());
    for (size_t i = 0; i < values.size(); ++i) {
        const TFieldDef& def = FFields[i];
        if (def.type == TFieldType::ftWideString && values[i].Kind() == TVarKind::Text)
            continue; // already in its stored form
        TVariant stored;
        if (!ConvertForField(def, values[i], stored))
            return false;
        values[i] = std::move(stored);
    }
    PushRow(TPackedRow::Pack(values));
    return true;
}

// Packs the texts directly when every non-empty text targets a wide-string field. Otherwise it
// converts them through AppendRecord, where an empty text becomes Null. With fields (Name wide,
// Age integer) and texts {"Ann","42"}, "42" sends the row through AppendRecord.
bool TRecordSet::AppendTextRecord(std::span<const std::string_view> texts) {
    if (!CheckBrowseMode())
        return false;
    if (texts.size() > FFields.size())
        return Fail("more values than fields");
    for (size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty() && FFields[i].type != TFieldType::ftWideString) {
            std::vector<TVariant> values;
            for (const std::string_view text : texts)
                values.push_back(text.empty() ? TVariant::Null() : TVariant(std::string(text)));
            return AppendRecord(std::move(values));
        }
    PushRow(TPackedRow::PackTexts(texts, FFields.size()));
    return true;
}

// The appended row becomes current and joins the view without the filter being checked.
// AfterScroll is not fired.
void TRecordSet::PushRow(TPackedRow row) {
    FRows.push_back(std::move(row));
    FView.push_back(std::prev(FRows.end()));
    FPos = static_cast<int>(FView.size()) - 1;
    FBof = FEof = false;
}

// Calling this again while editing or inserting does nothing, so the buffer keeps its changes.
bool TRecordSet::Edit() {
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return true;
    if (FState == TDataSetState::dsInactive)
        return Fail("the record set is not open");
    if (FPos < 0 || FPos >= static_cast<int>(FView.size()))
        return Fail("there is no current row to edit");
    FBuffer = FView[static_cast<size_t>(FPos)]->Unpack(FFields.size());
    FState = TDataSetState::dsEdit;
    return true;
}

// An edit overwrites the packed row in place. An insert always goes to the end of both FRows and
// the view, whatever row was current before. In browse state there is nothing to post.
bool TRecordSet::Post() {
    if (FState == TDataSetState::dsEdit) {
        *FView[static_cast<size_t>(FPos)] = TPackedRow::Pack(FBuffer);
    } else if (FState == TDataSetState::dsInsert) {
        FRows.push_back(TPackedRow::Pack(FBuffer));
        // A new row stays in view even if the filter would hide it, until the next refilter.
        FView.push_back(std::prev(FRows.end()));
        FPos = static_cast<int>(FView.size()) - 1;
    } else if (FState == TDataSetState::dsInactive) {
        return Fail("the record set is not open");
    } else {
        return true;
    }
    FBuffer.clear();
    FState = TDataSetState::dsBrowse;
    FBof = FEof = false;
    return true;
}

// FPosBeforeInsert is clamped to the last view row, and it stays -1 if there was no current row.
// Cancelling an edit only drops the buffer, and the cursor stays put.
void TRecordSet::Cancel() {
    if (FState == TDataSetState::dsInsert) {
        FBuffer.clear();
        FState = TDataSetState::dsBrowse;
        FPos = std::min(FPosBeforeInsert, static_cast<int>(FView.size()) - 1);
        FBof = FPos <= 0;
        FEof = FView.empty();
        DoAfterScroll();
    } else if (FState == TDataSetState::dsEdit) {
        FBuffer.clear();
        FState = TDataSetState::dsBrowse;
    }
}

// Deleting while inserting just drops the new row. Otherwise a pending edit is dropped rather than
// posted before the row is removed.
bool TRecordSet::Delete() {
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return true;
    }
    if (FState == TDataSetState::dsInactive)
        return Fail("the record set is not open");
    Cancel();
    if (FPos < 0 || FPos >= static_cast<int>(FView.size()))
        return Fail("there is no current row to delete");
    FRows.erase(FView[static_cast<size_t>(FPos)]);
    FView.erase(static_cast<size_t>(FPos));
    // After the erase, FPos points to the row that followed the deleted one. If the deleted row
    // was last, FPos moves back to the new last row and Eof is set.
    if (FView.empty()) {
        FPos = -1;
        FBof = FEof = true;
    } else if (FPos >= static_cast<int>(FView.size())) {
        FPos = static_cast<int>(FView.size()) - 1;
        FEof = true;
    } else {
        FEof = false;
    }
    DoAfterScroll();
    return true;
}

// Keeps the fields, state and filter; only the rows go.
void TRecordSet::EmptyDataSet() {
    if (!Active())
        return;
    Cancel();
    FRows.clear();
    FView.clear();
    FPos = -1;
    FBof = FEof = true;
    DoAfterScroll();
}

// Only commits a pending edit or insert; rows are already stored.
bool TRecordSet::UpdateBatch() {
    return CheckBrowseMode();
}

// While editing or inserting, values come from the buffer, so unposted changes are visible. A bad
// index or no current row gives a default TVariant.
TVariant TRecordSet::GetValue(int field) const {
    if (field < 0 || field >= FieldCount())
        return {};
    if (Editing())
        return FBuffer[static_cast<size_t>(field)];
    if (FState == TDataSetState::dsBrowse && FPos >= 0 && FPos < static_cast<int>(FView.size()))
        return FView[static_cast<size_t>(FPos)]->Get(static_cast<size_t>(field));
    return {};
}

TVariant TRecordSet::GetValue(std::string_view name) const {
    return GetValue(FieldIndex(name));
}

// Only the row being edited reflects the buffer. A row being inserted is not in the view, so it
// cannot be read here.
TVariant TRecordSet::GetValueAt(int recNo, int field) const {
    if (recNo < 0 || recNo >= static_cast<int>(FView.size()) || field < 0 || field >= FieldCount())
        return {};
    if (FState == TDataSetState::dsEdit && recNo == FPos)
        return FBuffer[static_cast<size_t>(field)];
    return FView[static_cast<size_t>(recNo)]->Get(static_cast<size_t>(field));
}

// Null, an empty value, or blank text for a non-text field becomes Null. Otherwise the value is
// coerced to the field's storage kind, and a failure is reported through Fail.
bool TRecordSet::ConvertForField(const TFieldDef& def, const TVariant& value, TVariant& stored) {
    if (value.IsEmptyOrNull() ||
        (value.Kind() == TVarKind::Text && !IsTextField(def.type) && Trim(value.AsString()).empty())) {
        stored = TVariant::Null();
        return true;
    }
    const auto mismatch = [&] {
        return Fail("'" + value.AsString() + "' is not a valid value for the field " + def.name);
    };
    if (IsIntegerField(def.type)) {
        int64_t n;
        if (!value.TryAsInteger(n))
            return mismatch();
        if (!IntegerRange(def.type, n))
            return Fail(std::to_string(n) + " is out of range for the field " + def.name);
        stored = TVariant(n);
        return true;
    }
    if (IsFloatField(def.type)) {
        double d;
        if (!value.TryAsFloat(d))
            return mismatch();
        // Single values are rounded to float precision, and currency to four decimals. For
        // example, 1.23456 becomes 12345.6, nearbyint gives 12346, and the result is 1.2346.
        if (def.type == TFieldType::ftSingle)
            d = static_cast<float>(d);
        else if (def.type == TFieldType::ftCurrency)
            d = std::nearbyint(d * 10000.0) / 10000.0;
        stored = TVariant(d);
        return true;
    }
    if (IsDateTimeField(def.type)) {
        TDateTime d;
        if (!value.TryAsDateTime(d))
            return mismatch();
        // A date keeps the whole days and a time keeps only the fraction. The fabs makes a
        // negative value such as -1.25 yield a time of 0.25.
        if (def.type == TFieldType::ftDate)
            d = std::trunc(d);
        else if (def.type == TFieldType::ftTime)
            d = std::fabs(d - std::trunc(d));
        stored = TVariant::FromDateTime(d);
        return true;
    }
    if (def.type == TFieldType::ftBoolean) {
        bool b;
        if (!value.TryAsBoolean(b))
            return mismatch();
        stored = TVariant(b);
        return true;
    }
    // Any other field type stores the value's text form.
    stored = TVariant(value.AsString());
    return true;
}

// The value is converted before the buffer is touched, so a failed conversion leaves the field as
// it was.
bool TRecordSet::SetValue(int field, const TVariant& value) {
    if (field < 0 || field >= FieldCount())
        return Fail("no such field");
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return Fail("the record set is not being edited");
    const TFieldDef& def = FFields[static_cast<size_t>(field)];
    if (def.readOnly)
        return Fail("the field " + def.name + " is read-only");
    TVariant stored;
    if (!ConvertForField(def, value, stored))
        return false;
    FBuffer[static_cast<size_t>(field)] = std::move(stored);
    return true;
}

bool TRecordSet::SetValue(std::string_view name, const TVariant& value) {
    const int index = FieldIndex(name);
    if (index < 0)
        return Fail("no field named " + std::string(name));
    return SetValue(index, value);
}

// Each row is unpacked to test the filter. With no active filter, every stored row is shown in
// storage order, including rows Post appended that the filter would hide.
void TRecordSet::RebuildView() {
    FView.clear();
    const bool useFilter = FFiltered && FFilter;
    for (auto it = FRows.begin(); it != FRows.end(); ++it)
        if (!useFilter || FFilter->Matches(it->Unpack(FFields.size())))
            FView.push_back(it);
}

// A filter can only be compiled once fields exist. Before that, the text is stored and compiled
// later by CreateDataSet or ReplaceContents. Text that does not compile leaves the previous filter
// in place.
bool TRecordSet::SetFilter(const std::string& filter) {
    std::unique_ptr<TRecordFilter> compiled;
    if (Active() || !FFields.empty()) {
        std::string error;
        compiled = TRecordFilter::Compile(filter, FFields, error);
        if (!compiled)
            return Fail(error);
    }
    FFilterText = filter;
    FFilter = std::move(compiled);
    // Changing the filter while it is applied commits pending edits, rebuilds the view and moves
    // to the first row.
    if (FFiltered && Active()) {
        if (!CheckBrowseMode())
            return false;
        RebuildView();
        return First();
    }
    return true;
}

// Setting the same value again is a no-op, so pending edits are not posted.
bool TRecordSet::SetFiltered(bool filtered) {
    if (FFiltered == filtered)
        return true;
    if (Active() && !CheckBrowseMode())
        return false;
    FFiltered = filtered;
    if (Active()) {
        RebuildView();
        return First();
    }
    return true;
}

// Rows are moved from the front of the list into packed form. The kept filter text is recompiled
// against the new fields and dropped if it no longer compiles, for example when it names a removed
// column.
void TRecordSet::ReplaceContents(std::vector<TFieldDef> fields, std::list<TRow> rows) {
    FFields = std::move(fields);
    IndexFields();
    FRows.clear();
    while (!rows.empty()) {
        FRows.push_back(TPackedRow::Pack(rows.front()));
        rows.pop_front();
    }
    FBuffer.clear();
    FState = TDataSetState::dsBrowse;
    std::string error;
    FFilter = TRecordFilter::Compile(FFilterText, FFields, error);
    if (!FFilter) {
        FFilterText.clear();
        FFiltered = false;
    }
    RebuildView();
    FPos = FView.empty() ? -1 : 0;
    FBof = true;
    FEof = FView.empty();
    DoAfterScroll();
}

// Doubles each single quote, so O'Neil becomes O''Neil. No surrounding quotes are added.
std::string QuoteFilterText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

} // namespace talvex
