// Resumes and their work-history, education and language rows.
#include "hrservice.h"

#include "servicetext.h"

namespace talvex::service {

namespace {

// The client sends 1899-12-30 for "no date".
TParam OptionalDate(const std::string& text) {
    const std::string date = StrictDate(Trim(text));
    // Anything StrictDate rejects, and any date on or before that one, becomes null rather than a
    // refusal. Text order works here because StrictDate yields yyyy-mm-dd.
    if (date.empty() || date <= "1899-12-30")
        return nullptr;
    return date;
}

TParam OptionalInt(const std::string& text) {
    int64_t n = 0;
    // Empty or unparsable text is stored as NULL, not 0.
    return TryParseInteger(Trim(text), n) ? TParam{n} : TParam{nullptr};
}

// Describes one detail table. The table and column names are spliced into SQL text, so they come
// only from the fixed kDetails list. Dates go through OptionalDate, and texts are stored as sent.
struct TDetailKind {
    const char* suffix;
    const char* table;
    const char* idColumn;
    std::vector<const char*> dates;
    std::vector<const char*> texts;
};

const TDetailKind kDetails[] = {
    {"WorkExp",
     "work_exp",
     "workId",
     {"workStartDate", "workEndDate"},
     {"workPlace", "workPosition", "workDesc"}},
    {"Edu", "edu", "eduId", {"eduStartDate", "eduEndDate"}, {"school", "eduMajor", "eduDegree", "eduNote"}},
    {"Language", "language", "lanId", {}, {"lanType", "proficiency", "lanNote"}},
};

// Picks the kind whose suffix ends the act and is shorter than it; for example, "insertWorkExp"
// selects work_exp, while "WorkExp" alone selects nothing. Returns null when no kind matches.
const TDetailKind* DetailOf(const std::string& act) {
    for (const TDetailKind& kind : kDetails) {
        const std::string suffix = kind.suffix;
        if (act.size() > suffix.size() && act.compare(act.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &kind;
    }
    return nullptr;
}

} // namespace

namespace {

// The order must match the fourteen columns named in both the INSERT and the UPDATE. The
// currentAddress argument feeds the currentAddr column. Only name is trimmed.
std::vector<TParam> ResumeValues(const TCall& call) {
    return {Trim(call.Arg("name")),
            OptionalInt(call.Arg("gender")),
            OptionalDate(call.Arg("dateOfBirth")),
            OptionalInt(call.Arg("serviceYear")),
            call.Arg("currentAddress"),
            call.Arg("mobile"),
            call.Arg("email"),
            OptionalInt(call.Arg("degree")),
            call.Arg("major"),
            call.Arg("graduatedFrom"),
            call.Arg("lastCompany"),
            call.Arg("lastPosition"),
            call.Arg("resumeComment"),
            call.Arg("imageUrl")};
}

} // namespace

nlohmann::json THrService::InsertResume(TCall& call) {
    if (Trim(call.Arg("name")).empty())
        return Refuse("INVALID_ARGUMENT", "姓名不能为空");
    std::vector<TParam> values = ResumeValues(call);
    // The fifteenth value, resumeUrl, is set only on insert; an update leaves it as stored.
    values.push_back(call.Arg("sourceFile"));
    auto lock = FDb.Lock();
    if (!FDb.Exec(
            "INSERT INTO resume (name, gender, dateOfBirth, serviceYear, currentAddr, mobile, email, degree,"
            " major, graduatedFrom, lastCompany, lastPosition, resumeComment, imageUrl, resumeUrl)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values))
        return Refuse("STORE_FAILED", "保存简历失败");
    // LastInsertId is read under the same lock as the insert, so it is that insert's id.
    return Success(nlohmann::json::array({{{"resumeId", FDb.LastInsertId()}}}));
}

nlohmann::json THrService::UpdateResume(TCall& call) {
    int64_t id = 0;
    if (!TryParseInteger(call.Arg("resumeId"), id))
        return Refuse("INVALID_ARGUMENT", "简历编号无效");
    if (Trim(call.Arg("name")).empty())
        return Refuse("INVALID_ARGUMENT", "姓名不能为空");
    std::vector<TParam> values = ResumeValues(call);
    // The id is the last value and fills the WHERE clause.
    values.push_back(id);
    auto lock = FDb.Lock();
    if (!FDb.Exec("UPDATE resume SET name = ?, gender = ?, dateOfBirth = ?, serviceYear = ?, currentAddr = ?,"
                  " mobile = ?, email = ?, degree = ?, major = ?, graduatedFrom = ?, lastCompany = ?,"
                  " lastPosition = ?, resumeComment = ?, imageUrl = ? WHERE resumeId = ?",
                  values))
        return Refuse("STORE_FAILED", "保存简历失败");
    // No changed row means no resume with that id.
    if (FDb.Changes() == 0)
        return Refuse("NOT_FOUND", "简历不存在");
    return Success(nlohmann::json::array({{{"resumeId", id}}}));
}

nlohmann::json THrService::DeleteResume(TCall& call) {
    int64_t id = 0;
    if (!TryParseInteger(call.Arg("resumeId"), id))
        return Refuse("INVALID_ARGUMENT", "简历编号无效");
    auto lock = FDb.Lock();
    if (!FDb.Exec("DELETE FROM resume WHERE resumeId = ?", {id}))
        return Refuse("STORE_FAILED", "删除简历失败");
    if (FDb.Changes() == 0)
        return Refuse("NOT_FOUND", "简历不存在");
    return Success();
}

nlohmann::json THrService::InquireResume(TCall& call) {
    // Values that do not parse keep these defaults. The state filter applies only when resumeState
    // parses.
    int64_t page = 1, rows = 25, state = -1;
    TryParseInteger(call.Arg("pageIndex"), page);
    TryParseInteger(call.Arg("pageRows"), rows);
    const bool byState = TryParseInteger(call.Arg("resumeState"), state);
    page = std::clamp<int64_t>(page, 1, int64_t{1} << 40); // the offset must not overflow
    // For example, page 3 with 25 rows gives OFFSET 50.
    rows = std::clamp<int64_t>(rows, 1, 200);
    const std::string where = byState ? " WHERE r.resumeState = ?" : "";
    std::vector<TParam> params;
    if (byState)
        params.push_back(state);
    auto lock = FDb.Lock();
    // The total is counted with the same filter before the LIMIT and OFFSET parameters are
    // appended.
    const nlohmann::json total = FDb.Scalar("SELECT COUNT(*) FROM resume r" + where, params);
    params.push_back(rows);
    params.push_back((page - 1) * rows);
    const nlohmann::json data = FDb.Query(
        "SELECT r.resumeId, r.name, r.gender, g.eleName AS genderDic, r.currentAddr, r.major, r.degree,"
        " d.eleName AS degreeDic, r.graduatedFrom, r.mobile, r.email, r.serviceYear, s.eleName AS "
        "serviceYearDic,"
        " r.lastCompany, r.lastPosition, r.impression,"
        " CASE WHEN r.dateOfBirth IS NULL THEN NULL ELSE CAST((julianday('now') - julianday(r.dateOfBirth)) "
        "/ 365.25"
        " AS INTEGER) END AS age, r.dateOfBirth, r.imageUrl, r.resumeUrl, r.resumeState"
        " FROM resume r"
        " LEFT JOIN dictionary g ON g.dicName = 'GENDER' AND g.eleValue = r.gender"
        " LEFT JOIN dictionary d ON d.dicName = 'EDUCATION' AND d.eleValue = r.degree"
        " LEFT JOIN dictionary s ON s.dicName = 'SERVICE_YEAR' AND s.eleValue = r.serviceYear" +
            where + " ORDER BY r.resumeId LIMIT ? OFFSET ?",
        params);
    nlohmann::json reply = Success(data);
    // totalRows is the filtered count across all pages, not the size of this page.
    reply["totalRows"] = total;
    return reply;
}

// Adds one row to the detail table chosen by act. The parent resume must exist, and the new row's
// id is returned under that table's id column name.
nlohmann::json THrService::InsertDetail(TCall& call) {
    const TDetailKind* kind = DetailOf(call.Arg("act"));
    int64_t resumeId = 0;
    if (!kind || !TryParseInteger(call.Arg("resumeId"), resumeId))
        return Refuse("INVALID_ARGUMENT", "简历编号无效");
    auto lock = FDb.Lock();
    if (FDb.Scalar("SELECT COUNT(*) FROM resume WHERE resumeId = ?", {resumeId}).get<int64_t>() == 0)
        return Refuse("NOT_FOUND", "简历不存在");
    std::string columns = "resumeId", marks = "?";
    std::vector<TParam> values = {resumeId};
    for (const char* c : kind->dates) {
        columns += std::string(", ") + c;
        marks += ", ?";
        values.push_back(OptionalDate(call.Arg(c)));
    }
    for (const char* c : kind->texts) {
        columns += std::string(", ") + c;
        marks += ", ?";
        values.push_back(call.Arg(c));
    }
    if (!FDb.Exec(std::string("INSERT INTO ") + kind->table + " (" + columns + ") VALUES (" + marks + ")",
                  values))
        return Refuse("STORE_FAILED", "保存失败");
    return Success(nlohmann::json::array({{{kind->idColumn, FDb.LastInsertId()}}}));
}

nlohmann::json THrService::UpdateDetail(TCall& call) {
    const TDetailKind* kind = DetailOf(call.Arg("act"));
    int64_t id = 0;
    // kind is tested first, so idColumn is read only for a known kind.
    if (!kind || !TryParseInteger(call.Arg(kind->idColumn), id))
        return Refuse("INVALID_ARGUMENT", "记录编号无效");
    std::string sets;
    std::vector<TParam> values;
    // Every column of the kind is rewritten; an omitted date becomes null and an omitted text is
    // stored as sent.
    for (const char* c : kind->dates) {
        sets += std::string(sets.empty() ? "" : ", ") + c + " = ?";
        values.push_back(OptionalDate(call.Arg(c)));
    }
    for (const char* c : kind->texts) {
        sets += std::string(sets.empty() ? "" : ", ") + c + " = ?";
        values.push_back(call.Arg(c));
    }
    values.push_back(id);
    auto lock = FDb.Lock();
    if (!FDb.Exec(std::string("UPDATE ") + kind->table + " SET " + sets + " WHERE " + kind->idColumn + " = ?",
                  values))
        return Refuse("STORE_FAILED", "保存记录失败");
    // No changed row means no record with that id in this table.
    if (FDb.Changes() == 0)
        return Refuse("NOT_FOUND", "记录不存在");
    return Success(nlohmann::json::array({{{kind->idColumn, id}}}));
}

nlohmann::json THrService::DeleteDetail(TCall& call) {
    const TDetailKind* kind = DetailOf(call.Arg("act"));
    int64_t id = 0;
    if (!kind || !TryParseInteger(call.Arg(kind->idColumn), id))
        return Refuse("INVALID_ARGUMENT", "记录编号无效");
    auto lock = FDb.Lock();
    if (!FDb.Exec(std::string("DELETE FROM ") + kind->table + " WHERE " + kind->idColumn + " = ?", {id}))
        return Refuse("STORE_FAILED", "删除记录失败");
    if (FDb.Changes() == 0)
        return Refuse("NOT_FOUND", "记录不存在");
    return Success();
}

// Lists a resume's rows of one kind in id order. An empty list is answered with flag NO_DATA, as
// in EmployeeById.
nlohmann::json THrService::InquireDetail(TCall& call) {
    const TDetailKind* kind = DetailOf(call.Arg("act"));
    int64_t resumeId = 0;
    if (!kind || !TryParseInteger(call.Arg("resumeId"), resumeId))
        return Refuse("INVALID_ARGUMENT", "简历编号无效");
    std::string columns = kind->idColumn;
    for (const char* c : kind->dates)
        columns += std::string(", ") + c;
    for (const char* c : kind->texts)
        columns += std::string(", ") + c;
    const nlohmann::json rows = FDb.Query("SELECT " + columns + " FROM " + kind->table +
                                              " WHERE resumeId = ? ORDER BY " + kind->idColumn,
                                          {resumeId});
    return rows.empty() ? nlohmann::json{{"flag", "NO_DATA"}, {"data", rows}} : Success(rows);
}

} // namespace talvex::service
