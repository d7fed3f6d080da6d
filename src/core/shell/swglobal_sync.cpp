// The dictionary synchronisation at start-up.
#include "swglobal.h"

#include "common/notifier.h"
#include "dictionary/dicobj.h"
#include "dictionary/swdictobj.h"
#include "protocol/datasync.h"

namespace talvex {

bool TSWGlobal::SysncDic(const TSyncProgress& progress) {
    TDicObj dicObj(this);
    TDicTypes types;
    if (!dicObj.GetDicType(types)) {
        Notifier().ShowMessage("同步编码信息失败，可以进入系统后通过字典同步功能再次同步！",
                               TMessageIcon::Information, "");
        return false;
    }
    TDataSync client(nullptr, FURL, FDicURL);
    for (int32_t i = 0; i < types.count; ++i) {
        const TDicType& type = types.datas[static_cast<size_t>(i)];
        TDics dics;
        if (!client.DownloadDic(type.webName, dics)) {
            // Where it was asked and why it failed (the error names the cause), for the clerk who has to mend
            // the address.
            SetLastError("字典服务地址 " + FDicURL + "：" + client.GetLastError());
            if (progress)
                progress(0, 0);
            break;
        }
        if (!dicObj.DoSaveTypeDic(type.dicName, dics)) {
            // The old file stays; the next dictionaries would fail the same way.
            SetLastError(dicObj.GetLastError());
            ShowMessageOnce(TSWDictObj::TemplatePath("codedic.xml"), dicObj.GetLastError(),
                            TMessageIcon::Information);
            break;
        }
        if (progress)
            progress(types.count, i + 1);
    }
    return true;
}

} // namespace talvex
