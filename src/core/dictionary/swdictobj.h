#pragma once

#include <string>

#include "common/swobject.h"
#include "dictionary/dictypes.h"

namespace talvex {

// Questions about tables, columns and code values, answered from the template
// files; each call loads its file anew.
class TSWDictObj : public TSWObject {
public:
    explicit TSWDictObj(TSWObject* AOwner = nullptr);

    static std::string
    TemplatePath(const std::string& fileName); // <appdir>/template/<fileName>, or the user's copy
    static std::string
    WritableTemplatePath(const std::string& fileName); // the user's copy, made when missing

    bool GetTable(const std::string& tbName, TDicTable& table);
    bool GetTableLst(int tableType, TDicTableLst& tableLst);
    bool GetWritableTableLst(TDicTableLst& tableLst);
    bool GetReadableTableLst(TDicTableLst& tableLst);
    bool GetTableFieldLst(const std::string& tbName, TDicFieldLst& tbFields, bool allFields);
    bool LoadCodeValue(const std::string& codeName, TPickList& items);
    static int32_t GetCodeValue(const TPickList& items, int index);
    static void FreeCodeValue(TPickList& items);
    bool LoadCodeMapTable(TCodeTable& table);
    int32_t GetCodeMapValue(const std::string& fieldName, const std::string& viewField,
                            const std::string& value, const TCodeTable& table);

private:
    bool TableList(const std::string& filter, TDicTableLst& tableLst);
};

} // namespace talvex
