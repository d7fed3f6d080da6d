// Resume upload, listing, details and deletion.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/requestparams.h"

namespace talvex {

namespace {

// Resume dates always go out; no date reads 1899-12-30.
std::string Date(TDateTime value) { return EncodeParam(FormatDate(value)); }
std::string Enc(const std::string& text) { return EncodeParam(text); }

struct TRowRequests {
    std::string insert, update, remove;
    const char* idMember;
};

TRowRequests RowRequests(const std::string& site, const TResumeWork& w, int32_t resumeSyncId) {
    const std::string fields = FillTemplate("workStartDate=%s&workEndDate=%s&workPlace=%s&workPosition=%s&workDesc=%s",
                                            {Date(w.workStartDate), Date(w.workEndDate), Enc(w.workPlace),
                                             Enc(w.workPosition), Enc(w.workDesc)});
    return {site + "/Service.nd?" + fields + "&resumeId=" + IntParam(resumeSyncId) + "&act=insertWorkExp",
            site + "/Service.nd?" + fields + "&workId=" + IntParam(w.syncId) + "&act=updateWorkExp",
            site + "/Service.nd?workId=" + IntParam(w.syncId) + "&act=deleteWorkExp", "workId"};
}

TRowRequests RowRequests(const std::string& site, const TResumeEdu& e, int32_t resumeSyncId) {
    const std::string fields =
        FillTemplate("eduStartDate=%s&eduEndDate=%s&school=%s&eduMajor=%s&eduDegree=%s&eduNote=%s",
                     {Date(e.eduStartDate), Date(e.eduEndDate), Enc(e.school), Enc(e.eduMajor), Enc(e.eduDegree),
                      Enc(e.eduNote)});
    return {site + "/Service.nd?" + fields + "&resumeId=" + IntParam(resumeSyncId) + "&act=insertEdu",
            site + "/Service.nd?" + fields + "&eduId=" + IntParam(e.syncId) + "&act=updateEdu",
            site + "/Service.nd?eduId=" + IntParam(e.syncId) + "&act=deleteEdu", "eduId"};
}

TRowRequests RowRequests(const std::string& site, const TResumeLan& l, int32_t resumeSyncId) {
    const std::string fields = FillTemplate("lanType=%s&proficiency=%s&lanNote=%s",
                                            {Enc(l.lanType), Enc(l.proficiency), Enc(l.lanNote)});
    return {site + "/Service.nd?" + fields + "&resumeId=" + IntParam(resumeSyncId) + "&act=insertLanguage",
            site + "/Service.nd?" + fields + "&lanId=" + IntParam(l.syncId) + "&act=updateLanguage",
            site + "/Service.nd?lanId=" + IntParam(l.syncId) + "&act=deleteLanguage", "lanId"};
}

TResume ReadResume(const nlohmann::json& e) {
    const nlohmann::json* o = &e;
    auto text = [&](const char* member) { return VarToText(GetJsonValue(o, member, vkString)); };
    auto integer = [&](const char* member) {
        return static_cast<int32_t>(VarToInt64(GetJsonValue(o, member, vkInteger)));
    };
    TResume r;
    r.resumeId = integer("resumeId");
    r.syncId = r.resumeId;
    r.name = text("name");
    r.gender = integer("gender");
    r.genderDic = text("genderDic");
    r.currentAddr = text("currentAddr");
    r.major = text("major");
    r.degree = integer("degree");
    r.degreeDic = text("degreeDic");
    r.graduatedFrom = text("graduatedFrom");
    r.mobile = text("mobile");
    r.email = text("email");
    r.serviceYear = integer("serviceYear");
    r.serviceYearDic = text("serviceYearDic");
    r.lastCompany = text("lastCompany");
    r.lastPosition = text("lastPosition");
    r.impression = text("impression");
    r.age = integer("age");
    r.dateOfBirth = VarToDate(GetJsonValue(o, "dateOfBirth", vkDateTime));
    r.imageUrl = text("imageUrl");
    r.resumeUrl = text("resumeUrl");
    r.resumeState = static_cast<double>(VarToInt64(GetJsonValue(o, "resumeState", vkInteger)));
    return r;
}

int32_t ReadRowId(const nlohmann::json& e, const char* member) {
    return static_cast<int32_t>(VarToInt64(GetJsonValue(&e, member, vkInteger)));
}

} // namespace

template <typename TRow> void TDataSync::SendResumeRows(std::vector<TRow>& rows, int32_t resumeSyncId) {
    for (TRow& row : rows) {
        try {
            if (row.recordState == rsUnchanged)
                continue;
            const TRowRequests requests = RowRequests(FWebSite, row, resumeSyncId);
            const std::string& url = row.recordState == rsDeleted ? requests.remove
                                     : row.syncId != 0            ? requests.update
                                                                  : requests.insert;
            std::string reply;
            SendRequest(url, reply);
            if (!CheckResponse(reply) || row.recordState == rsDeleted)
                continue;
            nlohmann::json parsed;
            const nlohmann::json* data = ReplyData(reply, parsed);
            if (data && !data->empty())
                row.syncId = ReadRowId((*data)[0], requests.idMember);
        } catch (...) {
            // One failing row does not stop the others.
        }
    }
}

bool TDataSync::UploadResume(TResume& resume, TResumeEdus& edus, TResumeWorks& works, TResumeLans& lans) {
    bool result = false;
    try {
        const std::string url =
            resume.syncId != 0
                ? Url("%s/Service.nd?resumeId=%d&name=%s&gender=%d&dateOfBirth=%s&serviceYear=%d&currentAddress=%s"
                      "&mobile=%s&email=%s&degree=%d&major=%s&graduatedFrom=%s&lastCompany=%s&lastPosition=%s"
                      "&resumeComment=%s&imageUrl=%s&act=updateResume",
                      {FWebSite, IntParam(resume.syncId), Enc(resume.name), IntParam(resume.gender),
                       Date(resume.dateOfBirth), IntParam(resume.serviceYear), Enc(resume.currentAddr),
                       Enc(resume.mobile), Enc(resume.email), IntParam(resume.degree), Enc(resume.major),
                       Enc(resume.graduatedFrom), Enc(resume.lastCompany), Enc(resume.lastPosition),
                       Enc(resume.resumeComment), Enc(resume.imageUrl)})
                : Url("%s/Service.nd?name=%s&gender=%d&dateOfBirth=%s&serviceYear=%d&currentAddress=%s&mobile=%s"
                      "&email=%s&degree=%d&major=%s&graduatedFrom=%s&lastCompany=%s&lastPosition=%s"
                      "&resumeComment=%s&imageUrl=%s&sourceFile=%s&act=insertResume",
                      {FWebSite, Enc(resume.name), IntParam(resume.gender), Date(resume.dateOfBirth),
                       IntParam(resume.serviceYear), Enc(resume.currentAddr), Enc(resume.mobile), Enc(resume.email),
                       IntParam(resume.degree), Enc(resume.major), Enc(resume.graduatedFrom),
                       Enc(resume.lastCompany), Enc(resume.lastPosition), Enc(resume.resumeComment),
                       Enc(resume.imageUrl), Enc(resume.resumeUrl)});
        std::string reply;
        SendRequest(url, reply);
        result = CheckResponse(reply);
        if (!result)
            return false;
        nlohmann::json parsed;
        const nlohmann::json* data = ReplyData(reply, parsed);
        if (data && !data->empty())
            resume.syncId = ReadRowId((*data)[0], "resumeId");
    } catch (...) {
        return false;
    }
    SendResumeRows(works.datas, resume.syncId);
    SendResumeRows(edus.datas, resume.syncId);
    SendResumeRows(lans.datas, resume.syncId);
    return result;
}

bool TDataSync::DownloadResume(int64_t opt, int64_t pageIndex, int64_t /*pageRows*/, TResumes& resumes,
                               int32_t& rows) {
    rows = 0;
    SetListItems(resumes.count, resumes.datas, {});
    try {
        // The page size sent is always 25.
        const std::string url =
            opt >= 0 ? Url("%s/Service.nd?resumeState=%d&pageIndex=%d&pageRows=%d&act=inquireResume",
                           {FWebSite, IntParam(opt), IntParam(pageIndex), IntParam(25)})
                     : Url("%s/Service.nd?pageIndex=%d&pageRows=%d&act=inquireResume",
                           {FWebSite, IntParam(pageIndex), IntParam(25)});
        std::string reply;
        SendRequest(url, reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        const nlohmann::json* data = ReplyData(reply, parsed);
        int32_t total = 0;
        if (parsed.is_object() && parsed.contains("totalRows"))
            total = static_cast<int32_t>(VarToInt64(GetJsonValue(&parsed, "totalRows", vkInteger)));
        std::vector<TResume> items;
        if (data)
            for (const nlohmann::json& e : *data)
                items.push_back(ReadResume(e));
        rows = total;
        SetListItems(resumes.count, resumes.datas, std::move(items));
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，获取简历列表失败！");
        return false;
    }
}

bool TDataSync::DownloadResumeDetail(int32_t resumeId, TResumeWorks& works, TResumeEdus& edus, TResumeLans& lans) {
    SetListItems(works.count, works.datas, {});
    SetListItems(edus.count, edus.datas, {});
    SetListItems(lans.count, lans.datas, {});
    try {
        std::string refused;
        auto query = [&](const char* act, const char* failure, auto&& readRow) {
            std::string reply;
            SendRequest(Url("%s/Service.nd?resumeId=%d&act=", {FWebSite, IntParam(resumeId)}) + act, reply);
            if (!CheckResponse(reply)) {
                refused += failure;
                return;
            }
            nlohmann::json parsed;
            if (const nlohmann::json* data = ReplyData(reply, parsed))
                for (const nlohmann::json& e : *data)
                    readRow(e);
        };
        std::vector<TResumeWork> workRows;
        std::vector<TResumeEdu> eduRows;
        std::vector<TResumeLan> lanRows;
        query("inquireWorkExp", "获取工作经验失败！", [&](const nlohmann::json& e) {
            TResumeWork w;
            w.syncId = ReadRowId(e, "workId");
            w.workPlace = VarToText(GetJsonValue(&e, "workPlace", vkString));
            w.workStartDate = VarToDate(GetJsonValue(&e, "workStartDate", vkDateTime));
            w.workEndDate = VarToDate(GetJsonValue(&e, "workEndDate", vkDateTime));
            w.workPosition = VarToText(GetJsonValue(&e, "workPosition", vkString));
            w.workDesc = VarToText(GetJsonValue(&e, "workDesc", vkString));
            workRows.push_back(std::move(w));
        });
        query("inquireEdu", "获取教育经历失败！", [&](const nlohmann::json& e) {
            TResumeEdu d;
            d.syncId = ReadRowId(e, "eduId");
            d.eduStartDate = VarToDate(GetJsonValue(&e, "eduStartDate", vkDateTime));
            d.eduEndDate = VarToDate(GetJsonValue(&e, "eduEndDate", vkDateTime));
            d.school = VarToText(GetJsonValue(&e, "school", vkString));
            d.eduMajor = VarToText(GetJsonValue(&e, "eduMajor", vkString));
            d.eduDegree = VarToText(GetJsonValue(&e, "eduDegree", vkString));
            d.eduNote = VarToText(GetJsonValue(&e, "eduNote", vkString));
            eduRows.push_back(std::move(d));
        });
        query("inquireLanguage", "获取语言水平失败！", [&](const nlohmann::json& e) {
            TResumeLan l;
            l.syncId = ReadRowId(e, "lanId");
            l.lanType = VarToText(GetJsonValue(&e, "lanType", vkString));
            l.proficiency = VarToText(GetJsonValue(&e, "proficiency", vkString));
            l.lanNote = VarToText(GetJsonValue(&e, "lanNote", vkString));
            lanRows.push_back(std::move(l));
        });
        SetListItems(works.count, works.datas, std::move(workRows));
        SetListItems(edus.count, edus.datas, std::move(eduRows));
        SetListItems(lans.count, lans.datas, std::move(lanRows));
        if (!refused.empty()) {
            SetLastErr(refused);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TDataSync::DeleteResume(int32_t resumeId) {
    std::string reply;
    SendRequest(Url("%s/Service.nd?resumeId=%g&act=deleteResume", {FWebSite, IdParam(resumeId)}), reply);
    return CheckResponse(reply);
}

} // namespace talvex
