// Resume upload, listing, details and deletion.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/datasync_guard.h"
#include "protocol/requestparams.h"

namespace talvex {

namespace {

// Resume dates always go out; no date reads 1899-12-30.
std::string Date(TDateTime value) {
    // Every resume date, whether in the resume itself or in a work or education row, goes through
    // this one formatter, so all of them reach the service in the same form.
    return FormatDate(value);
}

// The three prepared addresses for one detail row. idMember names the row's id in the update and
// delete requests, and is the member read back from an insert or update reply to learn the row's
// id.
struct TRowRequests {
    std::string insert, update, remove;
    const char* idMember;
};

// A detail row's three requests: its fields (in the service's order), then the resume's id
// for an insert or the row's own for an update; a delete names the row alone.
TRowRequests RowRequests(const std::string& site, const TQuery& fields, const char* idMember, int32_t rowId,
                         int32_t resumeSyncId, const char* insert, const char* update, const char* remove) {
    // The insert and the update share this head, so both carry every field; the delete request is
    // built without it and names only the row.
    const std::string head = site + "/Service.nd?" + fields.Url().substr(1); // the fields' first "&" dropped
    // For a work row with syncId 0 and resume id 12, the insert ends with resumeId=12 and act
    // insertWorkExp. With syncId 7, the update carries workId=7 and act updateWorkExp, and the
    // delete carries workId=7 alone.
    return {head + TQuery().Int("resumeId", resumeSyncId).Act(insert).Url(),
            head + TQuery().Int(idMember, rowId).Act(update).Url(),
            TQuery(site, "/Service.nd").Int(idMember, rowId).Act(remove).Url(), idMember};
}

// Work experience rows are keyed by workId, and both of their dates pass through Date.
TRowRequests RowRequests(const std::string& site, const TResumeWork& w, int32_t resumeSyncId) {
    const TQuery fields = TQuery()
                              .Text("workStartDate", Date(w.workStartDate))
                              .Text("workEndDate", Date(w.workEndDate))
                              .Text("workPlace", w.workPlace)
                              .Text("workPosition", w.workPosition)
                              .Text("workDesc", w.workDesc);
    return RowRequests(site, fields, "workId", w.syncId, resumeSyncId, "insertWorkExp", "updateWorkExp",
                       "deleteWorkExp");
}

// Education rows are keyed by eduId; they send six fields, with both dates passing through Date.
TRowRequests RowRequests(const std::string& site, const TResumeEdu& e, int32_t resumeSyncId) {
    const TQuery fields = TQuery()
                              .Text("eduStartDate", Date(e.eduStartDate))
                              .Text("eduEndDate", Date(e.eduEndDate))
                              .Text("school", e.school)
                              .Text("eduMajor", e.eduMajor)
                              .Text("eduDegree", e.eduDegree)
                              .Text("eduNote", e.eduNote);
    return RowRequests(site, fields, "eduId", e.syncId, resumeSyncId, "insertEdu", "updateEdu", "deleteEdu");
}

// Language rows have no dates; they send three text fields and are keyed by lanId.
TRowRequests RowRequests(const std::string& site, const TResumeLan& l, int32_t resumeSyncId) {
    const TQuery fields =
        TQuery().Text("lanType", l.lanType).Text("proficiency", l.proficiency).Text("lanNote", l.lanNote);
    return RowRequests(site, fields, "lanId", l.syncId, resumeSyncId, "insertLanguage", "updateLanguage",
                       "deleteLanguage");
}

// Builds a resume from one element of the listing reply. The lambdas read named members of that
// element as text or as integers narrowed to 32 bits.
TResume ReadResume(const nlohmann::json& e) {
    const nlohmann::json* o = &e;
    auto text = [&](const char* member) { return VarToText(GetJsonValue(o, member, vkString)); };
    auto integer = [&](const char* member) {
        return static_cast<int32_t>(VarToInt64(GetJsonValue(o, member, vkInteger)));
    };
    TResume r;
    r.resumeId = integer("resumeId");
    // A listed resume already exists on the service, so its sync id is its resume id. A later
    // UploadResume of it therefore sends an update rather than an insert.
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
    // The state arrives as an integer but is stored as a double.
    r.resumeState = static_cast<double>(VarToInt64(GetJsonValue(o, "resumeState", vkInteger)));
    return r;
}

// Reads the integer id under the given member and narrows it to 32 bits.
int32_t ReadRowId(const nlohmann::json& e, const char* member) {
    return static_cast<int32_t>(VarToInt64(GetJsonValue(&e, member, vkInteger)));
}

} // namespace

// Sends each changed detail row on its own request, choosing delete, update or insert from the
// row's state and sync id. Each row runs in its own Guarded call with no failure text, so a
// refused or throwing row sets no error text and the loop moves on to the next one.
template <typename TRow> void TDataSync::SendResumeRows(std::vector<TRow>& rows, int32_t resumeSyncId) {
    for (TRow& row : rows) {
        // Unchanged rows cost no request.
        if (row.recordState == rsUnchanged)
            continue;
        // One failing row does not stop the others.
        Guarded(nullptr, [&] {
            // All three addresses are built for every changed row, although only one of them is
            // sent.
            const TRowRequests requests = RowRequests(FWebSite, row, resumeSyncId);
            // A deleted row is removed even when its syncId is 0. A row that was never synced
            // (syncId 0) is inserted, and any other row is updated.
            const std::string& url = row.recordState == rsDeleted ? requests.remove
                                     : row.syncId != 0            ? requests.update
                                                                  : requests.insert;
            std::string reply;
            SendRequest(url, reply);
            // A deleted row leaves the lambda here whether or not the service accepted it, so no
            // id is read back and its syncId keeps its old value.
            if (!CheckResponse(reply) || row.recordState == rsDeleted)
                return false;
            nlohmann::json parsed;
            const nlohmann::json* data = ReplyData(reply, parsed);
            // After an insert, the id the service assigns is stored in syncId, so the next upload
            // of this row becomes an update.
            if (data && !data->empty())
                row.syncId = ReadRowId((*data)[0], requests.idMember);
            return true;
        });
    }
}

// Sends the resume first and then its work, education and language rows under the resume's sync
// id. The result reflects only the resume request; failures of the detail rows do not change it.
bool TDataSync::UploadResume(TResume& resume, TResumeEdus& edus, TResumeWorks& works, TResumeLans& lans) {
    const bool result = Guarded(nullptr, [&] {
        // An update names the resume first; an insert carries the source file instead.
        TQuery query = Query();
        // A non-zero syncId marks a resume already on the service, and its id is sent for the
        // update.
        if (resume.syncId != 0)
            query.Int("resumeId", resume.syncId);
        query.Text("name", resume.name)
            .Int("gender", resume.gender)
            .Text("dateOfBirth", Date(resume.dateOfBirth))
            .Int("serviceYear", resume.serviceYear)
            .Text("currentAddress", resume.currentAddr)
            .Text("mobile", resume.mobile)
            .Text("email", resume.email)
            .Int("degree", resume.degree)
            .Text("major", resume.major)
            .Text("graduatedFrom", resume.graduatedFrom)
            .Text("lastCompany", resume.lastCompany)
            .Text("lastPosition", resume.lastPosition)
            .Text("resumeComment", resume.resumeComment)
            .Text("imageUrl", resume.imageUrl);
        // Only an insert carries resumeUrl, sent as sourceFile.
        if (resume.syncId != 0)
            query.Act("updateResume");
        else
            query.Text("sourceFile", resume.resumeUrl).Act("insertResume");
        std::string reply;
        SendRequest(query.Url(), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        const nlohmann::json* data = ReplyData(reply, parsed);
        if (data && !data->empty())
            resume.syncId = ReadRowId((*data)[0], "resumeId");
        return true;
    });
    // When the resume request is refused or throws, none of its detail rows are sent.
    if (!result)
        return false;
    // The rows use the id that may just have been read back from an insert reply, so these calls
    // must follow the resume request.
    SendResumeRows(works.datas, resume.syncId);
    SendResumeRows(edus.datas, resume.syncId);
    SendResumeRows(lans.datas, resume.syncId);
    return true;
}

// Fetches one page of resumes. rows receives the service's total row count, not the number of
// items on this page.
bool TDataSync::DownloadResume(int64_t opt, int64_t pageIndex, int64_t /*pageRows*/, TResumes& resumes,
                               int32_t& rows) {
    // The outputs are cleared before the request, so any failure leaves an empty list and a count
    // of 0.
    rows = 0;
    SetListItems(resumes.count, resumes.datas, {});
    return Guarded("网络故障或登录已失效，获取简历列表失败！", [&] {
        TQuery query = Query();
        // A negative opt sends no state filter, which lists resumes in every state.
        if (opt >= 0)
            query.Int("resumeState", opt);
        // The page size sent is always 25.
        query.Int("pageIndex", pageIndex).Int("pageRows", 25).Act("inquireResume");
        std::string reply;
        SendRequest(query.Url(), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        const nlohmann::json* data = ReplyData(reply, parsed);
        int32_t total = 0;
        // totalRows is read from the top level of the reply, beside the data array. When it is
        // absent, the total stays 0 even if items arrive.
        if (parsed.is_object() && parsed.contains("totalRows"))
            total = static_cast<int32_t>(VarToInt64(GetJsonValue(&parsed, "totalRows", vkInteger)));
        std::vector<TResume> items;
        if (data)
            for (const nlohmann::json& e : *data)
                items.push_back(ReadResume(e));
        // rows is set only after every item has been read, so an exception while reading an item
        // leaves it at 0.
        rows = total;
        SetListItems(resumes.count, resumes.datas, std::move(items));
        return true;
    });
}

// Fetches the three kinds of detail rows of one resume in turn: work, education, then language.
// Each kind goes on a request of its own.
bool TDataSync::DownloadResumeDetail(int32_t resumeId, TResumeWorks& works, TResumeEdus& edus,
                                     TResumeLans& lans) {
    // The lists are emptied first, so a failure or exception leaves them empty rather than stale.
    SetListItems(works.count, works.datas, {});
    SetListItems(edus.count, edus.datas, {});
    SetListItems(lans.count, lans.datas, {});
    return Guarded(nullptr, [&] {
        std::string refused;
        // A refused request appends its failure text to refused and leaves its rows empty. The
        // other two requests still run.
        auto query = [&](const char* act, const char* failure, auto&& readRow) {
            std::string reply;
            SendRequest(Query().Int("resumeId", resumeId).Act(act).Url(), reply);
            // If both the education and the language requests are refused, the error text is the
            // two failure texts joined in that order.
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
        // Rows from the accepted requests are kept even when another request was refused.
        SetListItems(works.count, works.datas, std::move(workRows));
        SetListItems(edus.count, edus.datas, std::move(eduRows));
        SetListItems(lans.count, lans.datas, std::move(lanRows));
        // Any refusal makes the whole call fail, with the joined texts as the error.
        if (!refused.empty()) {
            SetLastErr(refused);
            return false;
        }
        return true;
    });
}

// This call runs outside Guarded and sets no error text itself; its result is the service's
// verdict on the delete.
bool TDataSync::DeleteResume(int32_t resumeId) {
    std::string reply;
    SendRequest(Query().Id("resumeId", resumeId).Act("deleteResume").Url(), reply);
    return CheckResponse(reply);
}

} // namespace talvex
