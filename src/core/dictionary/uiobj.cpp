/*
 * Carries the dictionary to the screen: it builds grid columns from a table's field list and
 * writes the code and caption of a pick list's selection into a record set.
 */
#include "uiobj.h"

#include "common/swsystem.h"
#include "dictionary/swdictobj.h"

namespace talvex {

TUIDrv::TUIDrv(TSWObject* AOwner) : TSWObject(AOwner) {}

void TUIDrv::InitDBGridTitle(const std::string& tbName, std::vector<TGridColumn>& columns) {
    TSWDictObj dict;
    TDicFieldLst fields;
    if (!dict.GetTableFieldLst(tbName, fields, false)) {
        SetLastError(dict.GetLastError());
        return;
    }
    // Columns are appended to what the caller already holds. Only shown fields with ctrl above 1
    // arrive, so ctrl 2 gives a grey read-only column and 3 or more an editable one.
    for (const TDicField& f : fields.fields) {
        TGridColumn column;
        column.title = f.sName;
        column.fieldName = f.name;
        column.width = f.width;
        column.readOnly = f.ctrl < 3;
        if (column.readOnly)
            column.red = column.green = column.blue = 225;
        column.displayFormat = f.format;
        columns.push_back(std::move(column));
    }
}

bool TUIDrv::SetCodeValue(const TPickList& sender, TRecordSet* data) {
    // Any other kind of list writes nothing.
    if (sender.kind == TPickList::plOther)
        return false;
    const std::string& key = sender.helpKeyword;
    // With helpKeyword "Sex", the code goes to column "Sex" and the caption to "SexName".
    const std::string nameColumn = key + "Name";
    // A column the set lacks is passed over: the writes below then do nothing.
    const auto write = [&](const std::string& column, const TVariant& value) {
        if (data && data->HasField(column))
            TSWSystem::SetFieldValue(data, column, value);
    };
    if (sender.itemIndex < 0 || sender.itemIndex >= static_cast<int>(sender.entries.size())) {
        // With no selection, both columns are set to null and the call reports false.
        write(key, TVariant::Null());
        write(nameColumn, TVariant::Null());
        return false;
    }
    // An entry without a code writes -1.
    write(key, TVariant(int64_t{TSWDictObj::GetCodeValue(sender, sender.itemIndex)}));
    // A drop-down list's caption is the text it shows; a radio group's is the text of the selected
    // entry.
    const std::string& caption = sender.kind == TPickList::plDropDown
                                     ? sender.text
                                     : sender.entries[static_cast<size_t>(sender.itemIndex)].text;
    write(nameColumn, caption);
    return true;
}

} // namespace talvex
