// Employees and the five kinds of personnel records.
#include "hrservice.h"

#include <cstring>
#include <set>

#include "servicetext.h"
#include "store.h"

namespace talvex::service {

namespace {

const std::set<std::string> kCodeMembers = {"gender",
                                            "maritalStatus",
                                            "bloodGroup",
                                            "politicalStatus",
                                            "education",
                                            "typeOfIdCard",
                                            "typeOfSocialInsurance",
                                            "typeOfEmployment",
                                            "attendanceMethod",
                                            "hasChild",
                                            "status",
                                            "orgId",
                                            "posId"};
const std::set<std::string> kDateMembers = {"dateOfBirth", "startWorkDate", "dateOfEntrant", "regularStaff"};

// "yyyy-mm-dd" of a date text, or empty when it is none.
std::string NormalDate(const std::string& text) {
    std::string normal = Trim(text);
    for (char& c : normal)
        if (c == '/' || c == '.')
            c = '-';
    return StrictDate(normal);
}

nlohmann::json Missing(const char* what) {
    return Refuse("INVALID_ARGUMENT", std::string(what) + "不能为空");
}

} // namespace

// The where text is spliced into the SQL, so callers pass only fixed fragments with ? marks and
// put the values in params. The LEFT JOIN keeps employees whose education has no EDUCATION
// dictionary entry; their educationDic is then null. Rows come back in employeeId order.
nlohmann::json THrService::EmployeeRows(const std::string& where, const std::vector<TParam>& params) {
    return FDb.Query("SELECT e.*, d.eleName AS educationDic FROM employee e LEFT JOIN dictionary d"
                     " ON d.dicName = 'EDUCATION' AND d.eleValue = e.education WHERE " +
                         where + " ORDER BY e.employeeId",
                     params);
}

// An employeeId that does not parse as an integer is refused before any query runs.
nlohmann::json THrService::EmployeeById(TCall& call) {
    int64_t id = 0;
    if (!TryParseInteger(call.Arg("employeeId"), id))
        return Refuse("INVALID_ARGUMENT", "员工编号无效");
    const nlohmann::json rows = EmployeeRows("e.employeeId = ?", {id});
    // No match is not an error: the reply carries flag NO_DATA and an empty data array instead of
    // going through Success.
    return rows.empty() ? nlohmann::json{{"flag", "NO_DATA"}, {"data", rows}} : Success(rows);
}

nlohmann::json THrService::EmployeesByCondition(TCall& call) {
    int64_t orgId = 0;
    // A missing or unparsable orgId leaves orgId at 0, and 0 lists every employee through the
    // always-true where "1".
    TryParseInteger(call.Arg("orgId"), orgId);
    if (orgId == 0)
        return Success(EmployeeRows("1", {}));
    // With the flag set, the recursive query gathers the unit and every unit below it through
    // orgParentId. For example, unit 5 with child 7 and grandchild 9 yields 5, 7 and 9. UNION
    // drops rows already gathered, so a loop in the parent links still ends.
    if (call.Arg("includeAllEmployeeFlag") == "1")
        return Success(
            EmployeeRows("e.orgId IN (WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT o.orgId FROM org o"
                         " JOIN sub ON o.orgParentId = sub.id) SELECT id FROM sub)",
                         {orgId}));
    return Success(EmployeeRows("e.orgId = ?", {orgId}));
}

// Inserts a new employee or updates the one with the same employeeCode. The trimmed code and name
// are both required.
nlohmann::json THrService::SaveEmployee(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode"));
    const std::string name = Trim(call.Arg("employeeName"));
    if (code.empty())
        return Missing("工号");
    if (name.empty())
        return Missing("姓名");
    std::map<std::string, TParam> values;
    // Every known column is read from the request. Empty arguments are skipped, so an update
    // leaves those columns as stored and an insert leaves them out of the column list.
    for (size_t i = 0; i < kEmployeeColumnCount; ++i) {
        const std::string member = kEmployeeColumns[i];
        const std::string text = Trim(call.Arg(member));
        if (text.empty())
            continue;
        // Date members are normalised and code members must be non-negative integers; "-1" or
        // "abc" is refused. Other members are stored as trimmed text.
        if (kDateMembers.count(member)) {
            const std::string date = NormalDate(text);
            if (date.empty())
                return Refuse("INVALID_ARGUMENT", "日期格式错误：" + member + "=" + text);
            values[member] = date;
        } else if (kCodeMembers.count(member)) {
            int64_t n = 0;
            if (!TryParseInteger(text, n) || n < 0)
                return Refuse("INVALID_ARGUMENT", "代码值无效：" + member + "=" + text);
            values[member] = n;
        } else {
            values[member] = text;
        }
    }
    // Returns a member's text, or empty when the request lacked it. It is only called for orgName
    // and posName, which are in neither set and so always hold the string alternative.
    auto text = [&](const char* member) {
        const auto it = values.find(member);
        return it == values.end() ? std::string() : std::get<std::string>(it->second);
    };

    // The lock is kept in a local for the rest of the call, so the lookups, checks and final write
    // below run under it.
    auto lock = FDb.Lock();
    const nlohmann::json existing =
        FDb.Query("SELECT employeeId, employeeName, orgId, posId, dateOfEntrant, regularStaff FROM employee"
                  " WHERE employeeCode = ?",
                  {code});
    // An existing code stored under a different name is refused. The same code with the same name
    // turns this call into an update, so a code cannot be moved to another person here.
    const std::string storedName = existing.empty() ? std::string() : existing[0].value("employeeName", "");
    if (!existing.empty() && storedName != name)
        return Refuse("EMPLOYEECODE_EXIST", "工号" + code + "已被" + storedName + "使用");
    // The unit and position may come by name.
    if (!values.count("orgId") && !text("orgName").empty()) {
        // The unit name is looked up only when no orgId was sent, and an unknown name is refused.
        const nlohmann::json org = FDb.Scalar("SELECT orgId FROM org WHERE orgName = ?", {text("orgName")});
        if (org.is_null())
            return Refuse("INVALID_ARGUMENT", "部门不存在：" + text("orgName"));
        values["orgId"] = org.get<int64_t>();
    }
    // Whether given directly or found by name, the orgId must exist in org.
    if (values.count("orgId") &&
        FDb.Scalar("SELECT COUNT(*) FROM org WHERE orgId = ?", {values["orgId"]}).get<int64_t>() == 0)
        return Refuse("INVALID_ARGUMENT", "部门编号不存在");
    if (!values.count("posId") && !text("posName").empty()) {
        // ORDER BY (orgId = ?) DESC puts positions of the employee's own unit first, then the
        // lowest posId wins. Without an orgId the parameter is null, so the ordering falls back to
        // posId alone. An unknown posName is not refused; posId simply stays unset.
        const nlohmann::json pos =
            FDb.Scalar("SELECT posId FROM position WHERE posName = ? ORDER BY"
                       " (orgId = ?) DESC, posId LIMIT 1",
                       {text("posName"), values.count("orgId") ? values["orgId"] : TParam{}});
        if (!pos.is_null())
            values["posId"] = pos.get<int64_t>();
    }
    if (values.count("posId")) {
        const nlohmann::json flag =
            FDb.Scalar("SELECT posRespFlag FROM position WHERE posId = ?", {values["posId"]});
        if (flag.is_null())
            return Refuse("INVALID_ARGUMENT", "职位编号不存在");
        // A position with posRespFlag 1 may be held by one employee only. Rows with the same
        // employeeCode are excluded, so re-saving the current holder passes.
        if (flag.get<int64_t>() == 1 &&
            FDb.Scalar("SELECT COUNT(*) FROM employee WHERE posId = ? AND employeeCode <> ?",
                       {values["posId"], code})
                    .get<int64_t>() > 0)
            return Refuse("RESP_POSITION_ONLY_ONE", "该负责职位已有人担任");
    }
    // Takes the request's date and falls back to the stored row, so an update that sends only one
    // of the two dates is still checked. For example, stored dateOfEntrant 2020-05-01 and a new
    // regularStaff of 2020-04-01 is refused.
    const auto dateOf = [&](const char* member) {
        if (values.count(member))
            return std::get<std::string>(values[member]);
        return existing.empty() ? std::string() : existing[0].value(member, std::string());
    };
    // Both values are yyyy-mm-dd text, so string order is date order.
    if (!dateOf("regularStaff").empty() && !dateOf("dateOfEntrant").empty() &&
        dateOf("regularStaff") < dateOf("dateOfEntrant"))
        return Refuse("REGULAR_BEFORE_DATEOFENTRAN", "转正日期早于入职日期");
    // The headcount limit applies only to new employees, since updates pass even at the limit.
    // With a limit of 100 and 100 rows, an insert is refused.
    if (existing.empty() &&
        FDb.Scalar("SELECT COUNT(*) FROM employee").get<int64_t>() >= FOptions.headcountLimit)
        return Refuse("EXCEED_MORE_THAN_LIMIT",
                      "员工人数已达公司上限" + std::to_string(FOptions.headcountLimit) + "人");

    // An update changes only what the request carries; empty arguments keep what is stored.
    std::string sql;
    std::vector<TParam> params;
    // The values map iterates in key order, so the column names and their parameters are appended
    // in the same order and stay paired.
    if (existing.empty()) {
        std::string columns = "employeeCode", marks = "?";
        params.push_back(code);
        for (auto& [member, value] : values) {
            // employeeCode is already the first column and parameter.
            if (member == "employeeCode")
                continue;
            columns += ", " + member;
            marks += ", ?";
            params.push_back(value);
        }
        sql = "INSERT INTO employee (" + columns + ") VALUES (" + marks + ")";
    } else {
        // The name is always rewritten from the trimmed request name; code and name are skipped
        // below so that neither is set twice.
        sql = "UPDATE employee SET employeeName = ?";
        params.push_back(name);
        for (auto& [member, value] : values) {
            if (member == "employeeCode" || member == "employeeName")
                continue;
            sql += ", " + member + " = ?";
            params.push_back(value);
        }
        sql += " WHERE employeeCode = ?";
        params.push_back(code);
    }
    // An update creates no new id, so the id is read back by code for both paths and returned as a
    // one-element array.
    if (!FDb.Exec(sql, params))
        return Refuse("STORE_FAILED", "保存员工信息失败");
    const nlohmann::json id = FDb.Scalar("SELECT employeeId FROM employee WHERE employeeCode = ?", {code});
    return Success(nlohmann::json::array({{{"employeeId", id}}}));
}

// Returns an empty string when the code names a stored employee and, if a name is given, the
// stored name matches it; otherwise it returns the message to refuse with. An empty name skips the
// name comparison.
std::string THrService::CheckEmployee(const std::string& code, const std::string& name) {
    if (code.empty())
        return "工号不能为空";
    const nlohmann::json stored =
        FDb.Scalar("SELECT employeeName FROM employee WHERE employeeCode = ?", {code});
    if (stored.is_null())
        return "工号【" + code + "】的员工不存在";
    if (!name.empty() && stored.get<std::string>() != name)
        return "工号【" + code + "】与姓名【" + name + "】不符";
    return {};
}

nlohmann::json THrService::InsertAttendance(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode")), name = Trim(call.Arg("employeeName"));
    if (const std::string problem = CheckEmployee(code, name); !problem.empty())
        return Refuse("EMPLOYEE_MISMATCH", problem);
    // An empty date is reported as missing and any other unparsable text as malformed; the
    // remaining fields are stored as sent, untrimmed.
    const std::string date = NormalDate(call.Arg("attDate"));
    if (Trim(call.Arg("attDate")).empty())
        return Missing("考勤日期");
    if (date.empty())
        return Refuse("INVALID_ARGUMENT", "考勤日期格式错误：" + call.Arg("attDate"));
    if (!FDb.Exec(
            "INSERT INTO attendance (employeeCode, employeeName, attDate, attTime, attLocation, attComments,"
            " orgName, attStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {code, name, date, call.Arg("attTime"), call.Arg("attLocation"), call.Arg("attComments"),
             call.Arg("orgName"), call.Arg("attStatus")}))
        return Refuse("STORE_FAILED", "保存考勤记录失败");
    return Success();
}

nlohmann::json THrService::InsertSalary(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode")), name = Trim(call.Arg("employeeName"));
    if (const std::string problem = CheckEmployee(code, name); !problem.empty())
        return Refuse("EMPLOYEE_MISMATCH", problem);
    const std::string monthText = Trim(call.Arg("esMonth"));
    if (monthText.empty())
        return Missing("发薪月份");
    // A text of at most seven characters gets "-01" appended so a bare month can pass the date
    // check, and the result is then cut back to yyyy-mm. For example, "2023/04" becomes
    // "2023/04-01", then "2023-04-01", then "2023-04". A full "2023-04-15" also ends as "2023-04".
    std::string month = NormalDate(monthText.size() <= 7 ? monthText + "-01" : monthText);
    if (month.empty())
        return Refuse("INVALID_ARGUMENT", "发薪月份格式错误：" + monthText);
    month = month.substr(0, 7);

    // Salary items arrive as four repeated parameters; the i-th of each list forms one item, so
    // all four counts must match.
    std::vector<std::string> names, values, groups, codes;
    for (auto [b, e] = call.params.equal_range("columnName"); b != e; ++b)
        names.push_back(b->second);
    for (auto [b, e] = call.params.equal_range("columnValue"); b != e; ++b)
        values.push_back(b->second);
    for (auto [b, e] = call.params.equal_range("structType"); b != e; ++b)
        groups.push_back(b->second);
    for (auto [b, e] = call.params.equal_range("columnCode"); b != e; ++b)
        codes.push_back(b->second);
    if (values.size() != names.size() || groups.size() != names.size() || codes.size() != names.size())
        return Refuse("INVALID_ARGUMENT", "薪酬项目不完整");

    auto lock = FDb.Lock();
    // The delete, the salary row and all its items are written in one transaction.
    if (!FDb.Exec("BEGIN"))
        return Refuse("STORE_FAILED", "保存薪酬记录失败");
    // A second upload for the same person and month replaces the first.
    bool ok = FDb.Exec("DELETE FROM salary WHERE employeeCode = ? AND esMonth = ?", {code, month}) &&
              FDb.Exec("INSERT INTO salary (employeeCode, employeeName, esMonth, esRealWage, esBasicTotal,"
                       " esSubsidyTotal, floatWageTotal, deductionTotal, otherTotal, esShouldWage)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {code, name, month, call.Arg("esRealWage"), call.Arg("esBasicTotal"),
                        call.Arg("esSubsidyTotal"), call.Arg("floatWageTotal"), call.Arg("deductionTotal"),
                        call.Arg("otherTotal"), call.Arg("esShouldWage")});
    // The id of the salary row just inserted. When an earlier step failed, ok is false and the
    // loop below does not use it.
    const int64_t salaryId = FDb.LastInsertId();
    for (size_t i = 0; ok && i < names.size(); ++i) {
        int64_t group = 0, columnCode = 0;
        // An unparsable structType or columnCode is stored as 0 rather than refused.
        TryParseInteger(groups[i], group);
        TryParseInteger(codes[i], columnCode);
        // The insert has no column list, so the five values must follow salary_item's column
        // order.
        ok = FDb.Exec("INSERT INTO salary_item VALUES (?, ?, ?, ?, ?)",
                      {salaryId, names[i], values[i], group, columnCode});
    }
    // Any failed step, or a failed COMMIT, rolls everything back, including the delete of the
    // earlier upload.
    if (!ok || !FDb.Exec("COMMIT")) {
        FDb.Exec("ROLLBACK");
        ok = false;
    }
    return ok ? Success() : Refuse("STORE_FAILED", "保存薪酬记录失败");
}

nlohmann::json THrService::InsertTraining(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode")), name = Trim(call.Arg("employeeName"));
    if (const std::string problem = CheckEmployee(code, name); !problem.empty())
        return Refuse("EMPLOYEE_MISMATCH", problem);
    // Only the course is required. The dates and orgId go in as raw text, unchecked.
    if (Trim(call.Arg("thCourse")).empty())
        return Missing("培训课程");
    if (!FDb.Exec(
            "INSERT INTO training (employeeCode, employeeName, orgName, orgId, thTimeOfPeriod, thComments,"
            " thNameOfTrainingOrg, thAwarded, thTrainingPlace, thStartDate, thEndDate, thCourse)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {code, name, call.Arg("orgName"), call.Arg("orgId"), call.Arg("thTimeOfPeriod"),
             call.Arg("thComments"), call.Arg("thNameOfTrainingOrg"), call.Arg("thAwarded"),
             call.Arg("thTrainingPlace"), call.Arg("thStartDate"), call.Arg("thEndDate"),
             call.Arg("thCourse")}))
        return Refuse("STORE_FAILED", "保存培训记录失败");
    return Success();
}

nlohmann::json THrService::InsertAssessment(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode")), name = Trim(call.Arg("employeeName"));
    if (const std::string problem = CheckEmployee(code, name); !problem.empty())
        return Refuse("EMPLOYEE_MISMATCH", problem);
    // Only the result is required; every other field is stored as sent.
    if (Trim(call.Arg("asmResult")).empty())
        return Missing("考评结果");
    if (!FDb.Exec("INSERT INTO assessment (asmType, asmDep, asmBy, employeeName, employeeCode, asmResult,"
                  " asmFrom, asmTo, asmComments, orgName, posName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {call.Arg("asmType"), call.Arg("asmDep"), call.Arg("asmBy"), name, code,
                   call.Arg("asmResult"), call.Arg("asmFrom"), call.Arg("asmTo"), call.Arg("asmComments"),
                   call.Arg("orgName"), call.Arg("posName")}))
        return Refuse("STORE_FAILED", "保存考评记录失败");
    return Success();
}

nlohmann::json THrService::InsertReward(TCall& call) {
    const std::string code = Trim(call.Arg("employeeCode")), name = Trim(call.Arg("employeeName"));
    if (const std::string problem = CheckEmployee(code, name); !problem.empty())
        return Refuse("EMPLOYEE_MISMATCH", problem);
    if (Trim(call.Arg("erType")).empty())
        return Missing("奖惩类型");
    const std::string dateText = Trim(call.Arg("erDate"));
    // The date is optional. When given, it must normalise, and when absent an empty text is
    // stored.
    const std::string date = dateText.empty() ? std::string() : NormalDate(dateText);
    if (!dateText.empty() && date.empty())
        return Refuse("INVALID_ARGUMENT", "奖惩日期格式错误：" + dateText);
    if (!FDb.Exec("INSERT INTO reward (employeeCode, employeeName, posName, orgName, erType, erDep, erDate,"
                  " erComments, erEvent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {code, name, call.Arg("posName"), call.Arg("orgName"), call.Arg("erType"),
                   call.Arg("erDep"), date, call.Arg("erComments"), call.Arg("erEvent")}))
        return Refuse("STORE_FAILED", "保存奖惩记录失败");
    return Success();
}

} // namespace talvex::service
