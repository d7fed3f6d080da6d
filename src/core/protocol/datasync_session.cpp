// Sign-in, password change and the reference-data downloads.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/datasync_guard.h"
#include "protocol/requestparams.h"

namespace talvex {

// Signs in through one of two routes: the session query's login act when channel is 0 or less, or
// the channelLogin path with the channel id otherwise. The account and password are both sent as
// query text.
bool TDataSync::UserLogin(const std::string& account, const std::string& password, int32_t channel,
                          TWebUser& user) {
    return Guarded("网络故障，在线登录失败！", [&] {
        const std::string url =
            channel <= 0 ? Query().Act("login").Text("userName", account).Text("password", password).Url()
                         : TQuery(FWebSite, "/channelLogin")
                               .Text("userName", account)
                               .Text("password", password)
                               .Int("channelId", channel)
                               .Url();
        std::string reply;
        SendRequest(url, reply);
        const bool result = CheckResponse(reply);
        // On success, user is replaced by a fresh record. When the reply holds no data, that
        // record keeps only default values.
        if (result) {
            nlohmann::json parsed;
            TWebUser fresh;
            if (const nlohmann::json* data = ReplyData(reply, parsed); data && !data->empty()) {
                const nlohmann::json* e = &(*data)[0];
                fresh.name = VarToText(GetJsonValue(e, "employeeName", vkString));
                fresh.employeesId = VarToDouble(GetJsonValue(e, "employeeId", vkDouble));
                fresh.email = VarToText(GetJsonValue(e, "userEmail", vkString));
                fresh.companyName = VarToText(GetJsonValue(e, "companyName", vkString));
            }
            user = fresh;
        }
        // The account is recorded even when sign-in is refused.
        user.account = account;
        return result;
    });
}

// The outcome is the service's check of the reply. A thrown error sets the fixed network failure
// text.
bool TDataSync::ModPassword(const std::string& oldPass, const std::string& newPass) {
    return Guarded("网络故障，更改用户密码失败！", [&] {
        std::string reply;
        SendRequest(
            Query().Act("updatePassword").Text("oldPassword", oldPass).Text("password", newPass).Url(),
            reply);
        return CheckResponse(reply);
    });
}

// Dictionaries come from FDicSite with FDicKey, not from the session query used by the other
// downloads.
bool TDataSync::DownloadDic(const std::string& dicName, TDics& dics) {
    return DownloadList(
        TQuery(FDicSite, "/resource/Resource.nd").Text("dicName", dicName).Text("key", FDicKey).Url(),
        "网络故障，获取字典失败！", dics.count, dics.datas, [](const nlohmann::json& e) {
            TDic dic;
            dic.eleId = static_cast<double>(VarToInt64(GetJsonValue(&e, "eleId", vkInteger)));
            // parentEleId is requested as a string value and then converted to a double, whereas
            // eleId and eleValue are read as integers.
            dic.parentEleId = VarToDouble(GetJsonValue(&e, "parentEleId", vkString));
            dic.id = static_cast<double>(VarToInt64(GetJsonValue(&e, "eleValue", vkInteger)));
            dic.value = VarToText(GetJsonValue(&e, "eleName", vkString));
            return dic;
        });
}

// Only the first data element is read. Its arrays structType1 to structType5 are read in that
// order, and each column records the number of the group it came from.
bool TDataSync::DownloadCompanySalaryStruct(TSalaryColumns& SalaryCols) {
    return Guarded("网络故障或登录已失效，获取薪酬结构信息失败！", [&] {
        std::string reply;
        SendRequest(Query().Act("inquireCompanySalaryStruct").Url(), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TSalaryColumn> items;
        const nlohmann::json* data = ReplyData(reply, parsed);
        if (data && !data->empty()) {
            const nlohmann::json* first = &(*data)[0];
            for (int group = 1; group <= 5; ++group) {
                const nlohmann::json* columns = GetJsonArray(first, "structType" + std::to_string(group));
                // A missing group is skipped without failing the download.
                if (!columns)
                    continue;
                for (const nlohmann::json& e : *columns) {
                    TSalaryColumn column;
                    column.columnCode =
                        static_cast<int32_t>(VarToInt64(GetJsonValue(&e, "columnCode", vkInteger)));
                    column.name = VarToText(GetJsonValue(&e, "name", vkString));
                    // For example, an eciId of "12" is stored as "ID12".
                    column.eciId = "ID" + VarToText(GetJsonValue(&e, "eciId", vkString));
                    column.structType = group;
                    items.push_back(std::move(column));
                }
            }
        }
        // An empty reply still succeeds, with an empty column list.
        SetListItems(SalaryCols.count, SalaryCols.SalaryColumns, std::move(items));
        return true;
    });
}

// Reads the organisation list through DownloadList. orgParentId is read as an integer, while orgId
// is read as a double.
bool TDataSync::DownloadOrg(TOrgs& orgs) {
    return DownloadList(Query().Act("inquireOrgByCompany").Url(), "网络故障或登录已失效，获取组织信息失败！",
                        orgs.count, orgs.orgs, [](const nlohmann::json& e) {
                            TOrg org;
                            org.orgId = VarToDouble(GetJsonValue(&e, "orgId", vkDouble));
                            org.orgName = VarToText(GetJsonValue(&e, "orgName", vkString));
                            org.orgParentId =
                                static_cast<double>(VarToInt64(GetJsonValue(&e, "orgParentId", vkInteger)));
                            org.orgCode = VarToText(GetJsonValue(&e, "orgCode", vkString));
                            org.orgDesc = VarToText(GetJsonValue(&e, "orgDesc", vkString));
                            org.orgNote = VarToText(GetJsonValue(&e, "orgNote", vkString));
                            return org;
                        });
}

// Reads the position list through DownloadList. The service's posRespFlag is stored in
// dutyRespFlag.
bool TDataSync::DownloadDuty(TDutys& dutys) {
    return DownloadList(
        Query().Act("inquirePositionListByCompany").Url(), "网络故障或登录已失效，获取职位信息失败！",
        dutys.count, dutys.dutys, [](const nlohmann::json& e) {
            TDuty duty;
            duty.posId = VarToDouble(GetJsonValue(&e, "posId", vkDouble));
            duty.posName = VarToText(GetJsonValue(&e, "posName", vkString));
            duty.dutyRespFlag = static_cast<double>(VarToInt64(GetJsonValue(&e, "posRespFlag", vkInteger)));
            duty.orgId = VarToDouble(GetJsonValue(&e, "orgId", vkDouble));
            return duty;
        });
}

// Reads the resume states through DownloadList. canAdd and canDelete are narrowed to 16-bit
// values.
bool TDataSync::DownloadResumeState(TResumeStates& states) {
    return DownloadList(Query().Act("inquireResumeState").Url(), "网络故障，获取简历状态失败！", states.count,
                        states.states, [](const nlohmann::json& e) {
                            TResumeState state;
                            state.stateId = VarToInt64(GetJsonValue(&e, "stateId", vkInteger));
                            state.stateValue = VarToInt64(GetJsonValue(&e, "stateValue", vkInteger));
                            state.stateName = VarToText(GetJsonValue(&e, "stateName", vkString));
                            state.canAdd =
                                static_cast<int16_t>(VarToInt64(GetJsonValue(&e, "canAdd", vkInteger)));
                            state.canDelete =
                                static_cast<int16_t>(VarToInt64(GetJsonValue(&e, "canDelete", vkInteger)));
                            return state;
                        });
}

} // namespace talvex
