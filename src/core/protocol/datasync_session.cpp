// Sign-in, password change and the reference-data downloads.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/requestparams.h"

namespace talvex {

bool TDataSync::UserLogin(const std::string& account, const std::string& password, int32_t channel,
                          TWebUser& user) {
    bool result = false;
    try {
        const std::string url =
            channel <= 0 ? Url("%s/Service.nd?act=login&userName=%s&password=%s",
                               {FWebSite, EncodeParam(account), EncodeParam(password)})
                         : Url("%s/channelLogin?userName=%s&password=%s&channelId=%d",
                               {FWebSite, EncodeParam(account), EncodeParam(password), IntParam(channel)});
        std::string reply;
        SendRequest(url, reply);
        result = CheckResponse(reply);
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
        user.account = account;
    } catch (...) {
        SetLastErr("网络故障，在线登录失败！");
        return false;
    }
    return result;
}

bool TDataSync::ModPassword(const std::string& oldPass, const std::string& newPass) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?act=updatePassword&oldPassword=%s&password=%s",
                        {FWebSite, EncodeParam(oldPass), EncodeParam(newPass)}),
                    reply);
        return CheckResponse(reply);
    } catch (...) {
        SetLastErr("网络故障，更改用户密码失败！");
        return false;
    }
}

bool TDataSync::DownloadDic(const std::string& dicName, TDics& dics) {
    try {
        std::string reply;
        SendRequest(Url("%s/resource/Resource.nd?dicName=%s&key=", {FDicSite, EncodeParam(dicName)}) +
                        EncodeParam(FDicKey),
                    reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TDic> items;
        if (const nlohmann::json* data = ReplyData(reply, parsed))
            for (const nlohmann::json& e : *data) {
                TDic dic;
                dic.eleId = static_cast<double>(VarToInt64(GetJsonValue(&e, "eleId", vkInteger)));
                dic.parentEleId = VarToDouble(GetJsonValue(&e, "parentEleId", vkString));
                dic.id = static_cast<double>(VarToInt64(GetJsonValue(&e, "eleValue", vkInteger)));
                dic.value = VarToText(GetJsonValue(&e, "eleName", vkString));
                items.push_back(std::move(dic));
            }
        SetListItems(dics.count, dics.datas, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障，获取字典失败！");
        return false;
    }
}

bool TDataSync::DownloadCompanySalaryStruct(TSalaryColumns& SalaryCols) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?act=inquireCompanySalaryStruct", {FWebSite}), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TSalaryColumn> items;
        const nlohmann::json* data = ReplyData(reply, parsed);
        if (data && !data->empty()) {
            const nlohmann::json* first = &(*data)[0];
            for (int group = 1; group <= 5; ++group) {
                const nlohmann::json* columns = GetJsonArray(first, "structType" + std::to_string(group));
                if (!columns)
                    continue;
                for (const nlohmann::json& e : *columns) {
                    TSalaryColumn column;
                    column.columnCode = static_cast<int32_t>(VarToInt64(GetJsonValue(&e, "columnCode", vkInteger)));
                    column.name = VarToText(GetJsonValue(&e, "name", vkString));
                    column.eciId = "ID" + VarToText(GetJsonValue(&e, "eciId", vkString));
                    column.structType = group;
                    items.push_back(std::move(column));
                }
            }
        }
        SetListItems(SalaryCols.count, SalaryCols.SalaryColumns, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，获取薪酬结构信息失败！");
        return false;
    }
}

bool TDataSync::DownloadOrg(TOrgs& orgs) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?act=inquireOrgByCompany", {FWebSite}), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TOrg> items;
        if (const nlohmann::json* data = ReplyData(reply, parsed))
            for (const nlohmann::json& e : *data) {
                TOrg org;
                org.orgId = VarToDouble(GetJsonValue(&e, "orgId", vkDouble));
                org.orgName = VarToText(GetJsonValue(&e, "orgName", vkString));
                org.orgParentId = static_cast<double>(VarToInt64(GetJsonValue(&e, "orgParentId", vkInteger)));
                org.orgCode = VarToText(GetJsonValue(&e, "orgCode", vkString));
                org.orgDesc = VarToText(GetJsonValue(&e, "orgDesc", vkString));
                org.orgNote = VarToText(GetJsonValue(&e, "orgNote", vkString));
                items.push_back(std::move(org));
            }
        SetListItems(orgs.count, orgs.orgs, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，获取组织信息失败！");
        return false;
    }
}

bool TDataSync::DownloadDuty(TDutys& dutys) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?act=inquirePositionListByCompany", {FWebSite}), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TDuty> items;
        if (const nlohmann::json* data = ReplyData(reply, parsed))
            for (const nlohmann::json& e : *data) {
                TDuty duty;
                duty.posId = VarToDouble(GetJsonValue(&e, "posId", vkDouble));
                duty.posName = VarToText(GetJsonValue(&e, "posName", vkString));
                duty.dutyRespFlag = static_cast<double>(VarToInt64(GetJsonValue(&e, "posRespFlag", vkInteger)));
                duty.orgId = VarToDouble(GetJsonValue(&e, "orgId", vkDouble));
                items.push_back(std::move(duty));
            }
        SetListItems(dutys.count, dutys.dutys, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，获取职位信息失败！");
        return false;
    }
}

bool TDataSync::DownloadResumeState(TResumeStates& states) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?act=inquireResumeState", {FWebSite}), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TResumeState> items;
        if (const nlohmann::json* data = ReplyData(reply, parsed))
            for (const nlohmann::json& e : *data) {
                TResumeState state;
                state.stateId = VarToInt64(GetJsonValue(&e, "stateId", vkInteger));
                state.stateValue = VarToInt64(GetJsonValue(&e, "stateValue", vkInteger));
                state.stateName = VarToText(GetJsonValue(&e, "stateName", vkString));
                state.canAdd = static_cast<int16_t>(VarToInt64(GetJsonValue(&e, "canAdd", vkInteger)));
                state.canDelete = static_cast<int16_t>(VarToInt64(GetJsonValue(&e, "canDelete", vkInteger)));
                items.push_back(std::move(state));
            }
        SetListItems(states.count, states.states, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障，获取简历状态失败！");
        return false;
    }
}

} // namespace talvex
