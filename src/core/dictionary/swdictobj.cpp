/*
 * Answers dictionary questions from the template record sets: table.xml for tables, field.xml for
 * their columns and codedic.xml for code values. Each call loads its file through LoadTemplate,
 * narrows it with a filter where a name is given, and copies the rows into the caller's list. A
 * failed load or filter passes its reason to SetLastError. Each entry of a pick list filled by
 * LoadCodeValue owns a code, which GetCodeValue reads and FreeCodeValue releases.
 */
#include "swdictobj.h"

#include "common/datatypes.h"
#include "common/fileutil.h"
#include "common/swsystem.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

using TSet = std::unique_ptr<TRecordSet>;

std::string Text(const TRecordSet& set, const char* field) {
    return TSWSystem::GetFieldValue(&set, field).AsString();
}

// Reads through AsInteger, so non-numeric text gives 0 and "2.5" gives 2.
int64_t Number(const TRecordSet& set, const char* field) {
    return TSWSystem::GetFieldValue(&set, field).AsInteger();
}

TDicTable ReadTable(const TRecordSet& set) {
    TDicTable t;
    t.name = Text(set, "name");
    t.cName = Text(set, "cName");
    t.id = Text(set, "id");
    t.nType = static_cast<int16_t>(Number(set, "nType"));
    // nType and ctrl are narrowed to int16_t.
    t.ctrl = static_cast<int16_t>(Number(set, "ctrl"));
    t.rptnames = Text(set, "rptNames");
    t.rptexts = Text(set, "rptexts");
    t.remark = Text(set, "remark");
    return t;
}

bool ParseHexColor(const std::string& text, int32_t& color) {
    uint32_t value = 0;
    if (!TryParseHex(text, value))
        return false;
    // A value with the top bit set wraps negative: "FFFFFFFF" gives -1, while "FFFFFF" gives
    // 16777215.
    color = static_cast<int32_t>(value);
    return true;
}

} // namespace

TSWDictObj::TSWDictObj(TSWObject* AOwner) : TSWObject(AOwner) {}

std::string TSWDictObj::TemplatePath(const std::string& fileName) {
    // The user's copy, where the program keeps one (dictionaries in step, the salary layout).
    const std::string own = TSWSystem::GetDataPath() + "template/" + fileName;
    const std::string shipped = TSWSystem::GetAppPath() + "template/" + fileName;
    // When the data path and the application path are the same, the shipped path is returned
    // without a look at the disk.
    return own != shipped && FileExists(own) ? own : shipped;
}

std::string TSWDictObj::WritableTemplatePath(const std::string& fileName) {
    return TSWSystem::WritableCopy("template/" + fileName);
}

// Loads a template; a missing file and an unreadable one both fail, with their reasons.
static TSet LoadTemplate(const std::string& fileName, std::string& error) {
    TSet set = TSWSystem::BuildDataStruct(TSWDictObj::TemplatePath(fileName));
    if (!set) {
        error = "template/" + fileName + " cannot be read";
        return nullptr;
    }
    if (!set->Active()) {
        error = "template/" + fileName + " is missing";
        return nullptr;
    }
    return set;
}

bool TSWDictObj::GetTable(const std::string& tbName, TDicTable& table) {
    std::string error;
    TSet set = LoadTemplate("table.xml", error);
    if (!set) {
        SetLastError(error);
        return false;
    }
    if (!set->SetFilter("name='" + QuoteFilterText(tbName) + "'") || !set->SetFiltered(true)) {
        SetLastError(set->GetLastError());
        return false;
    }
    if (set->RecordCount() > 0) {
        set->First();
        // The table is filled from the first match whenever there is one, yet the call succeeds
        // only when there is exactly one; with no match the table is left as it was.
        table = ReadTable(*set);
    }
    return set->RecordCount() == 1;
}

bool TSWDictObj::TableList(const std::string& filter, TDicTableLst& tableLst) {
    std::string error;
    TSet set = LoadTemplate("table.xml", error);
    if (!set) {
        SetLastError(error);
        // A failed load empties the caller's list; a failed filter below leaves it as it was.
        SetListItems(tableLst.count, tableLst.tables, {});
        return false;
    }
    if (!filter.empty() && (!set->SetFilter(filter) || !set->SetFiltered(true))) {
        SetLastError(set->GetLastError());
        return false;
    }
    std::vector<TDicTable> tables;
    for (set->First(); !set->Eof(); set->Next())
        tables.push_back(ReadTable(*set));
    SetListItems(tableLst.count, tableLst.tables, std::move(tables));
    return true;
}

bool TSWDictObj::GetTableLst(int, TDicTableLst& tableLst) {
    // The table type is not used, so every table is listed.
    return TableList("", tableLst);
}

bool TSWDictObj::GetWritableTableLst(TDicTableLst& tableLst) {
    // The ctrl values follow TDicTable: 1 readable, 2 writable, 3 both; the writable list also
    // needs a non-zero nType.
    return TableList("ntype<>0 and (ctrl=2 or ctrl=3)", tableLst);
}

bool TSWDictObj::GetReadableTableLst(TDicTableLst& tableLst) {
    return TableList("ctrl=1 or ctrl=3", tableLst);
}

bool TSWDictObj::GetTableFieldLst(const std::string& tbName, TDicFieldLst& tbFields, bool allFields) {
    // The list is emptied first, so every failure below leaves the caller an empty list.
    SetListItems(tbFields.count, tbFields.fields, {});
    std::string error;
    TSet set = LoadTemplate("field.xml", error);
    if (!set) {
        SetLastError(error);
        return false;
    }
    const std::string table = "tbname='" + QuoteFilterText(tbName) + "'";
    // Without allFields, only shown columns with ctrl above 1 are kept, which are the ones a grid
    // uses.
    if (!set->SetFilter(allFields ? table : "showIt=1 and ctrl>1 and " + table) || !set->SetFiltered(true)) {
        SetLastError(set->GetLastError());
        return false;
    }
    std::vector<TDicField> fields;
    for (set->First(); !set->Eof(); set->Next()) {
        TDicField f;
        f.tbName = Text(*set, "tbname");
        f.name = Text(*set, "fieldName");
        f.cName = Text(*set, "cName");
        f.sName = Text(*set, "sName");
        f.format = Text(*set, "format");
        f.width = static_cast<int32_t>(Number(*set, "width"));
        std::string color = Trim(Text(*set, "color"));
        if (color.empty())
            color = "FFFFFF";
        if (!ParseHexColor(color, f.color)) {
            SetLastError("'" + color + "' is not a valid colour for " + f.tbName + "." + f.name);
            return false;
        }
        f.isShow = TSWSystem::GetFieldValue(set.get(), "showIt").AsBoolean();
        f.ctrl = static_cast<int16_t>(Number(*set, "ctrl"));
        fields.push_back(std::move(f));
    }
    SetListItems(tbFields.count, tbFields.fields, std::move(fields));
    return true;
}

bool TSWDictObj::LoadCodeValue(const std::string& codeName, TPickList& items) {
    // The old entries and the selection go first, so a failure leaves an empty list with nothing
    // selected.
    items.entries.clear();
    items.itemIndex = -1;
    std::string error;
    TSet set = LoadTemplate("codedic.xml", error);
    if (!set) {
        SetLastError(error);
        return false;
    }
    if (!set->SetFilter("fieldName='" + QuoteFilterText(codeName) + "'") || !set->SetFiltered(true)) {
        SetLastError(set->GetLastError());
        return false;
    }
    for (set->First(); !set->Eof(); set->Next()) {
        auto code = std::make_unique<TCodeObj>();
        code->codeId = static_cast<int32_t>(Number(*set, "id"));
        code->codeValue = Text(*set, "value");
        const std::string text = code->codeValue;
        // Each entry shows its code value as its text and owns its code object.
        items.AddEntry(text, std::move(code));
    }
    return true;
}

int32_t TSWDictObj::GetCodeValue(const TPickList& items, int index) {
    // -1 covers an index out of range, which includes no selection, and an entry without a code,
    // such as one emptied by FreeCodeValue.
    if (index < 0 || index >= static_cast<int>(items.entries.size()))
        return -1;
    const TCodeObj* code = items.entries[static_cast<size_t>(index)].code.get();
    return code ? code->codeId : -1;
}

void TSWDictObj::FreeCodeValue(TPickList& items) {
    // Only the codes are released; the entries and their texts stay.
    for (TPickEntry& entry : items.entries)
        entry.code.reset();
}

bool TSWDictObj::LoadCodeMapTable(TCodeTable& table) {
    std::string error;
    TSet set = LoadTemplate("codedic.xml", error);
    if (!set) {
        SetLastError(error);
        return false;
    }
    std::vector<TCodeMap> maps;
    // Every code of every dictionary is read, with no filter.
    for (set->First(); !set->Eof(); set->Next())
        maps.push_back(
            {Text(*set, "fieldName"), static_cast<int32_t>(Number(*set, "id")), Text(*set, "value")});
    SetListItems(table.count, table.maps, std::move(maps));
    return true;
}

int32_t TSWDictObj::GetCodeMapValue(const std::string& fieldName, const std::string& viewField,
                                    const std::string& value, const TCodeTable& table) {
    for (const TCodeMap& map : table.maps) {
        // Only the table's side is lowered, so fieldName, viewField and value must come in lower
        // case: a map with fieldName "Sex" and value "Male" matches "sex", "sexname" and "male".
        // The first match wins, and no match gives -1.
        const std::string name = LowerAscii(map.fieldName);
        if (name == fieldName && name + "name" == viewField && LowerAscii(map.value) == value)
            return map.codeId;
    }
    return -1;
}

} // namespace talvex
