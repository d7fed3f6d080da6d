/*
 * Lists the dictionaries named in the DicContrast template and rewrites the stored code values of
 * codedic.xml. Both saves go through Save. It opens the user's writable copy and deletes the old
 * rows: those of one dictionary when a name is given, those of every dictionary when it is not. It
 * then appends the new rows and writes the set back. Each failure leaves its message in
 * FLastError.
 */
#include "dicobj.h"

#include "common/fileutil.h"
#include "common/swsystem.h"
#include "dictionary/swdictobj.h"

namespace talvex {

namespace {
const char* kNoCodeDic = "未能找到 CodeDic.xml 字典配置文件！";
const char* kSaveFailed = "保存CodeDic.xml字典配置文件失败！";
} // namespace

// The owner is not kept.
TDicObj::TDicObj(TSWObject*) {}

bool TDicObj::GetDicType(TDicTypes& dicTypes) {
    const std::string path = TSWDictObj::TemplatePath("diccontrast.xml");
    if (!FileExists(path)) {
        FLastError = "未能找到template目录下的DicContrast.xml 字典配置文件！";
        return false;
    }
    std::unique_ptr<TRecordSet> set = TSWSystem::BuildDataStruct(path);
    if (!set || !set->Active()) {
        // An unreadable list counts as none.
        FLastError = "未能找到template目录下的DicContrast.xml 字典配置文件！";
        return false;
    }
    std::vector<TDicType> types;
    // Every row becomes one entry in the order of the set; a list with no rows still succeeds,
    // with no entries.
    for (set->First(); !set->Eof(); set->Next())
        types.push_back({TSWSystem::GetFieldValue(set.get(), "dicName").AsString(),
                         TSWSystem::GetFieldValue(set.get(), "webName").AsString(),
                         TSWSystem::GetFieldValue(set.get(), "remark").AsString()});
    SetListItems(dicTypes.count, dicTypes.datas, std::move(types));
    return true;
}

bool TDicObj::Save(const std::string* dicName, const TDics& dics) {
    const std::string path = TSWDictObj::WritableTemplatePath("codedic.xml");
    if (!FileExists(path)) {
        FLastError = kNoCodeDic;
        return false;
    }
    std::unique_ptr<TRecordSet> set = TSWSystem::BuildDataStruct(path);
    if (!set || !set->Active()) {
        FLastError = kSaveFailed;
        return false;
    }
    if (dicName &&
        (!set->SetFilter("fieldName='" + QuoteFilterText(*dicName) + "'") || !set->SetFiltered(true))) {
        FLastError = kSaveFailed;
        return false;
    }
    // The old values of the dictionary (or all of them) go.
    set->First();
    // Each Delete removes the current row; the loop ends once the set is empty or a Delete fails.
    while (!set->Eof() && set->RecordCount() > 0)
        if (!set->Delete())
            break;
    for (const TDic& dic : dics.datas) {
        const bool ok = set->Append() && set->SetValue("fieldName", dicName ? *dicName : dic.fieldName) &&
                        set->SetValue("id", TVariant(static_cast<int64_t>(dic.id))) &&
                        set->SetValue("value", dic.value) && set->Post();
        if (!ok) {
            // Cancel drops the row that Append opened but that was never posted.
            set->Cancel();
            FLastError = kSaveFailed;
            return false;
        }
    }
    // Written beside the old file and renamed over it: a failed save leaves the old file.
    if (!set->SetFiltered(false) || !set->UpdateBatch() || !set->SaveToFile(path)) {
        FLastError = kSaveFailed;
        return false;
    }
    return true;
}

bool TDicObj::DoSaveTypeDic(const std::string& dicName, const TDics& dics) {
    return Save(&dicName, dics);
}

bool TDicObj::DoSaveDics(const TDics& dics) {
    return Save(nullptr, dics);
}

} // namespace talvex
