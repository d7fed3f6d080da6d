// Sign-in, reference data, the keep-alive summary and file upload.
#include "hrservice.h"

#include <filesystem>
#include <fstream>

#include <httplib.h>

#include "servicetext.h"
#include "passwordhash.h"

namespace talvex::service {

namespace {

// Rebuilds the stored hash from an account row; the row must carry salt, hash and iterations, or
// get throws.
TPasswordHash StoredHash(const nlohmann::json& row) {
    return {row["salt"].get<std::string>(), row["hash"].get<std::string>(), row["iterations"].get<int>()};
}

// Under a minute shows seconds; otherwise minutes are rounded up, so 60 s gives 1 minute and 61 s
// gives (61+59)/60 = 2.
std::string HoldMessage(std::chrono::seconds wait) {
    const auto seconds = wait.count();
    const std::string left =
        seconds < 60 ? std::to_string(seconds) + "秒" : std::to_string((seconds + 59) / 60) + "分钟";
    return "登录失败次数过多，请" + left + "后再试";
}

} // namespace

nlohmann::json THrService::Login(TCall& call) {
    return LoginAccount(call, 0, call.Arg("password"));
}

// The guard key joins channel and name, for example "0:demo", so the same name on two channels is
// counted separately. A held key is refused before any database read or hash check.
nlohmann::json THrService::LoginAccount(TCall& call, int channel, const std::string& secret) {
    const std::string userName = call.Arg("userName");
    const std::string accountKey = std::to_string(channel) + ":" + userName;
    // call.request is null only when a TCall was not built by MakeCall; the address is then empty.
    const std::string address = call.request ? call.request->remote_addr : std::string();
    if (const auto wait = FSignIns.Wait(accountKey, address); wait.count() > 0)
        return Refuse("LOGIN_HELD", HoldMessage(wait));
    const nlohmann::json rows =
        FDb.Query("SELECT accountId, salt, hash, iterations, employeeId, email FROM account"
                  " WHERE userName = ? AND channel = ?",
                  {userName, int64_t{channel}});
    // The hash is worked out whatever the name, so the time taken does not tell which names exist.
    const bool known = !rows.empty();
    const bool matches = VerifyPassword(secret, known ? StoredHash(rows[0]) : FDummyHash);
    // An empty secret is refused even when it would match, and counts as a failure for the guard.
    if (!known || !matches || secret.empty()) {
        FSignIns.Failed(accountKey, address);
        return Refuse("LOGIN_FAILED", "用户名或密码错误");
    }
    FSignIns.Succeeded(accountKey, address);
    const nlohmann::json& account = rows[0];
    // An account without a matching employee row still signs in, with an empty employeeName.
    const nlohmann::json employee =
        FDb.Query("SELECT employeeName, employeeId FROM employee WHERE employeeId = ?",
                  {account.value("employeeId", int64_t{0})});
    nlohmann::json user = {
        {"employeeName", employee.empty() ? "" : employee[0].value("employeeName", "")},
        {"employeeId", account.value("employeeId", int64_t{0})},
        {"userEmail", account.value("email", "")},
        {"companyName", FDb.Scalar("SELECT value FROM setting WHERE name = 'companyName'")}};
    nlohmann::json reply = Success(nlohmann::json::array({user}));
    // The session id rides in the reply only until HandleService or HandleChannelLogin moves it
    // into the cookie.
    reply["sessionId"] =
        StartSession(account.value("accountId", int64_t{0}), account.value("employeeId", int64_t{0}));
    return reply;
}

nlohmann::json THrService::UpdatePassword(TCall& call) {
    // The lock spans the read, the check and the update, so two changes for one account cannot
    // interleave.
    auto lock = FDb.Lock();
    const nlohmann::json rows = FDb.Query(
        "SELECT channel, salt, hash, iterations FROM account WHERE accountId = ?", {call.accountId});
    if (rows.empty())
        return Refuse("NOT_LOGIN", "登录已失效，请重新登录");
    // Channel accounts are refused before the old password is checked.
    if (rows[0].value("channel", int64_t{0}) != 0)
        return Refuse("PASSWORD_ERROR", "合作渠道账号请在合作网站修改密码");
    if (!VerifyPassword(call.Arg("oldPassword"), StoredHash(rows[0])))
        return Refuse("PASSWORD_ERROR", "原密码不正确");
    const std::string fresh = call.Arg("password");
    if (fresh.empty())
        return Refuse("INVALID_ARGUMENT", "新密码不能为空");
    const TPasswordHash h = HashPassword(fresh);
    if (!FDb.Exec("UPDATE account SET salt = ?, hash = ?, iterations = ? WHERE accountId = ?",
                  {h.salt, h.hash, int64_t{h.iterations}, call.accountId}))
        return Refuse("STORE_FAILED", "密码修改失败");
    // Whoever signed in with the old password is signed out; the clerk who changed it stays.
    EndOtherSessions(call.accountId, call.sessionId);
    return Success();
}

// Groups 1 to 5 become structType1..structType5 of one object; an empty group is an empty array.
nlohmann::json THrService::SalaryStruct(TCall&) {
    nlohmann::json groups = nlohmann::json::object();
    for (int group = 1; group <= 5; ++group)
        groups["structType" + std::to_string(group)] =
            FDb.Query("SELECT columnCode, name, eciId FROM salary_column WHERE structType = ? ORDER BY ord",
                      {int64_t{group}});
    return Success(nlohmann::json::array({groups}));
}

nlohmann::json THrService::Orgs(TCall&) {
    return Success(
        FDb.Query("SELECT orgId, orgName, orgParentId, orgCode, orgDesc, orgNote FROM org ORDER BY orgId"));
}

nlohmann::json THrService::Positions(TCall&) {
    return Success(FDb.Query("SELECT posId, posName, posRespFlag, orgId FROM position ORDER BY posId"));
}

nlohmann::json THrService::ResumeStates(TCall&) {
    return Success(FDb.Query(
        "SELECT stateId, stateValue, stateName, canAdd, canDelete FROM resume_state ORDER BY stateId"));
}

// Dates are compared as text against SQLite's UTC 'now', which holds only for 'YYYY-MM-DD' values.
// notReadResumeCount and newResumeCount both count state 1, and the two expired counts are fixed
// at 0.
nlohmann::json THrService::CompanySummary(TCall&) {
    auto count = [&](const char* sql) { return FDb.Scalar(sql); };
    nlohmann::json summary = {
        {"newStaffThisMonth",
         count("SELECT COUNT(*) FROM employee WHERE substr(dateOfEntrant, 1, 7) = strftime('%Y-%m', 'now')")},
        {"newStaffRecently",
         count("SELECT COUNT(*) FROM employee WHERE dateOfEntrant >= date('now', '-30 day')")},
        {"unRegStaffResntly", count("SELECT COUNT(*) FROM employee WHERE regularStaff IS NULL OR "
                                    "regularStaff = '' OR regularStaff > "
                                    "date('now')")},
        {"birthday",
         count("SELECT COUNT(*) FROM employee WHERE substr(dateOfBirth, 6, 2) = strftime('%m', 'now')")},
        {"totalStaffs", count("SELECT COUNT(*) FROM employee")},
        {"expiredContCount", 0},
        {"interviewCount", count("SELECT COUNT(*) FROM resume WHERE resumeState = 2")},
        {"writeCount", count("SELECT COUNT(*) FROM resume WHERE resumeState = 3")},
        {"orgCount", count("SELECT COUNT(*) FROM org")},
        {"posCount", count("SELECT COUNT(*) FROM position")},
        {"expiredRecCount", 0},
        {"notReadResumeCount", count("SELECT COUNT(*) FROM resume WHERE resumeState = 1")},
        {"newResumeCount", count("SELECT COUNT(*) FROM resume WHERE resumeState = 1")},
    };
    return {{"operateFlg", "SS"}, {"message", ""}, {"data", nlohmann::json::array({summary})}};
}

// Dereferences call.request, which MakeCall always sets.
nlohmann::json THrService::UploadFile(TCall& call) {
    const httplib::Request& req = *call.request;
    if (!req.has_file("attachment"))
        return Refuse("INVALID_ARGUMENT", "没有收到上传的文件");
    const httplib::MultipartFormData file = req.get_file_value("attachment");
    // The front admits bodies somewhat above maxUploadBytes, so an oversized file reaches this
    // readable refusal instead of a cut connection.
    if (file.content.size() > FOptions.maxUploadBytes)
        return Refuse("FILE_TOO_LARGE",
                      "文件超过" + std::to_string(FOptions.maxUploadBytes >> 20) + "MB，不能上传");
    // The stored name is the service's own; only a short, plain extension is kept.
    std::string ext;
    const size_t dot = file.filename.rfind('.');
    if (dot != std::string::npos) {
        ext = LowerAscii(file.filename.substr(dot));
        // Keeps a dot and one to five lowercase letters or digits after lowercasing: ".PNG"
        // becomes ".png", "a.tar.gz" keeps ".gz", and ".jpeg~" leaves no extension.
        const bool plain =
            ext.size() >= 2 && ext.size() <= 6 &&
            ext.find_first_not_of(".abcdefghijklmnopqrstuvwxyz0123456789", 1) == std::string::npos;
        if (!plain)
            ext.clear();
    }
    const std::string name = RandomHex(12) + ext;
    {
        // The stream is scoped so the file is flushed and closed before its row is inserted.
        std::ofstream out(FOptions.dataDir + "/files/" + name, std::ios::binary);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        if (!out)
            return Refuse("STORE_FAILED", "文件保存失败");
    }
    // If the row cannot be written, the file is removed; the error_code overload keeps removal
    // failures from throwing.
    if (!FDb.Exec("INSERT INTO stored_file VALUES (?, ?, ?)",
                  {name, file.filename, static_cast<int64_t>(file.content.size())})) {
        std::error_code ignored;
        std::filesystem::remove(FOptions.dataDir + "/files/" + name, ignored);
        return Refuse("STORE_FAILED", "文件保存失败");
    }
    // The returned path is the one the /files/ route serves to a signed-in client.
    return Success(nlohmann::json::array({{{"filePath", "/files/" + name}}}));
}

} // namespace talvex::service
