#pragma once

#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "fielddef.h"
#include "gapvector.h"
#include "packedrow.h"
#include "textcodec.h"
#include "variant.h"

namespace talvex {

class TRecordFilter;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TLockType { ltOptimistic, ltBatchOptimistic };

// An in-memory table of named, typed fields with a current row. Column names are
// matched without regard to case. Changes stay in memory; nothing reaches a file
// until SaveToFile. Operations report failure by their result and keep the text
// of the last failure (GetLastError); none throws.
class TRecordSet {
public:
    TRecordSet();
    ~TRecordSet();
    TRecordSet(const TRecordSet&) = delete;
    TRecordSet& operator=(const TRecordSet&) = delete;

    // Structure: fields are added while the set is inactive, then the set is created.
    bool AddField(const TFieldDef& def);
    bool AddField(const std::string& name, TFieldType type, int size = 0);
    bool CreateDataSet();
    void Close(); // drops the rows, keeps the fields
    void Reset(); // closes and forgets the fields and the filter
    bool Active() const { return FState != TDataSetState::dsInactive; }
    TDataSetState State() const { return FState; }
    TLockType LockType() const { return FLockType; }
    void SetLockType(TLockType lockType) { FLockType = lockType; }

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const TFieldDef& Field(int index) const { return FFields[static_cast<size_t>(index)]; }
    const std::vector<TFieldDef>& Fields() const { return FFields; }
    int FieldIndex(std::string_view name) const; // -1 when the set has no such field
    bool HasField(std::string_view name) const { return FieldIndex(name) >= 0; }
    bool SetFieldReadOnly(std::string_view name, bool readOnly);

    // Navigation over the rows in view (all rows, or those the filter lets through).
    int RecordCount() const { return static_cast<int>(FView.size()); } // posted rows only
    int RecNo() const;                                                 // 0-based; -1 without a row
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const { return FView.empty() && FState != TDataSetState::dsInsert; }
    bool First();
    bool Last();
    bool Next(); // at the last row it sets Eof and stays
    bool Prior();
    bool MoveTo(int recNo);

    // Editing. Moving away from an edited row posts it first.
    bool Append();
    // Appends and posts a whole row at once (values in field order, converted to
    // the fields' types); the fast way to fill a set. It does not run the
    // after-scroll handler.
    bool AppendRecord(std::vector<TVariant> values);
    // The same for a row of texts into text fields (an empty text is stored as null); the
    // texts are copied straight into the row's packed form.
    bool AppendTextRecord(std::span<const std::string_view> texts);
    bool Edit();
    bool Post();
    void Cancel();
    bool Delete(); // the next row becomes current; after the last row, Eof is set
    void EmptyDataSet();
    bool UpdateBatch(); // posts a pending edit; the set's changes are then all applied

    TVariant GetValue(int field) const;
    TVariant GetValue(std::string_view name) const;
    // Converts the value to the field's type; empty or null clears the field.
    bool SetValue(int field, const TVariant& value);
    bool SetValue(std::string_view name, const TVariant& value);
    // A posted row in view, without moving the current row (what a grid paints).
    TVariant GetValueAt(int recNo, int field) const;

    // Filter: comparisons of a column with a number, a 'quoted text' (quotes
    // doubled inside), #yyyy-mm-dd# or null, by = <> < > <= >= and like,
    // joined by and / or, with parentheses; keywords in any case.
    bool SetFilter(const std::string& filter);
    const std::string& Filter() const { return FFilterText; }
    bool SetFiltered(bool filtered);
    bool Filtered() const { return FFiltered; }

    // Runs after every change of the current row (moves, append, delete, refilter).
    void SetAfterScroll(std::function<void(TRecordSet&)> handler) { FAfterScroll = std::move(handler); }

    // The record-set XML form. A failed load leaves the set as it was.
    bool LoadFromXml(std::string_view xml);
    std::string SaveToXml() const;
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path); // writes a new file and renames it over the old

    const std::string& GetLastError() const { return FLastError; }

private:
    using TRow = std::vector<TVariant>; // a row being edited, read or written
    using TRowRef = std::list<TPackedRow>::iterator;

    bool Fail(std::string message);
    bool CheckBrowseMode();
    bool ConvertForField(const TFieldDef& def, const TVariant& value, TVariant& stored);
    bool Editing() const { return FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert; }
    void PushRow(TPackedRow row);
    void RebuildView();
    void DoAfterScroll();
    void ReplaceContents(std::vector<TFieldDef> fields, std::list<TRow> rows);
    friend class TRecordSetXmlReader;

    void IndexFields();

    std::vector<TFieldDef> FFields;
    // Name in any letter case → first field of that name: rows are read by name many times each.
    std::unordered_map<std::string, int, TAsciiCaseHash, TAsciiCaseEqual> FFieldByName;
    std::list<TPackedRow> FRows; // every row, in order
    TGapVector<TRowRef> FView;   // the rows in view; deleting while walking them is cheap
    TRow FBuffer;                // the row being edited or inserted
    int FPos = -1;
    int FPosBeforeInsert = -1;
    bool FBof = true;
    bool FEof = true;
    TDataSetState FState = TDataSetState::dsInactive;
    TLockType FLockType = TLockType::ltOptimistic;
    std::string FFilterText;
    bool FFiltered = false;
    std::unique_ptr<TRecordFilter> FFilter;
    std::function<void(TRecordSet&)> FAfterScroll;
    std::string FLastError;
};

// Doubles the single quotes of a text so that it can stand inside a filter's 'quotes'.
std::string QuoteFilterText(std::string_view text);

} // namespace talvex
