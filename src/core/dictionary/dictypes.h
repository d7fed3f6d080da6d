#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvex {

struct TDicTable {
    std::string name, cName, id;
    int16_t nType = 0;
    int16_t ctrl = 0; // 1 readable, 2 writable, 3 both
    std::string rptnames, rptexts, remark;
};
struct TDicTableLst {
    int32_t count = 0;
    std::vector<TDicTable> tables;
};

struct TDicField {
    std::string tbName;
    std::string name; // the column of the table's record set
    std::string cName;
    std::string sName; // the short title of grids and column matching
    char16_t sType = 0;
    char16_t uType = 0;
    std::string format;
    int32_t width = 0;
    int32_t color = 0;
    bool isShow = false;
    int16_t ctrl = 0; // in grids: below 2 left out, 2 read-only, 3 or more editable
    int32_t columnCode = 0;
    int32_t structType = 0;
};
struct TDicFieldLst {
    int32_t count = 0;
    std::vector<TDicField> fields;
};

struct TCodeMap {
    std::string fieldName;
    int32_t codeId = 0;
    std::string value;
};
struct TCodeTable {
    int32_t count = 0;
    std::vector<TCodeMap> maps;
};

struct TDicType {
    std::string dicName; // the coded column, the fieldName of its values in codedic.xml
    std::string webName; // the dictionary's name at the service
    std::string remark;
};
struct TDicTypes {
    int32_t count = 0;
    std::vector<TDicType> datas;
};

// The code carried by one pick-list entry.
struct TCodeObj {
    int32_t codeId = 0;
    std::string codeValue;
};

// A pick list as the model sees it: a drop-down list or a radio group whose
// entries may carry codes, its selection, and its key (the help keyword naming
// the record-set column that receives the code).
struct TPickEntry {
    std::string text;
    std::unique_ptr<TCodeObj> code;
};

class TPickList {
public:
    enum TKind { plDropDown, plRadioGroup, plOther };

    TKind kind = plDropDown;
    std::string helpKeyword;
    std::vector<TPickEntry> entries;
    int32_t itemIndex = -1;
    std::string text; // what a drop-down list shows

    void AddEntry(std::string entryText, std::unique_ptr<TCodeObj> code = nullptr) {
        entries.push_back({std::move(entryText), std::move(code)});
    }
};

} // namespace talvex
