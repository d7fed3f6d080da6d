// Employee queries and the six personnel uploads.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/datasync_guard.h"
#include "protocol/requestparams.h"

namespace talvex {

namespace {

// A number read into a text field keeps its shortest decimal form; an absent member stays empty.
std::string NumberText(const TVariant& value) {
    if (value.IsEmptyOrNull())
        return {};
    // Only a float goes through FormatFloat; every other kind, such as the integer kind
    // integerText asks for, is converted by AsString.
    if (value.Kind() == TVarKind::Float)
        return FormatFloat(value.AsFloat());
    return value.AsString();
}

// Maps one element of a reply's data array to a TClerk; the service's member names differ from the
// field names, for example employeeCode becomes jobNo. Each lambda reads a member of this element
// with the kind it asks for. Coded fields such as gender are read as integers and kept as their
// text form.
TClerk ReadClerk(const nlohmann::json& e) {
    const nlohmann::json* o = &e;
    auto text = [&](const char* member) { return VarToText(GetJsonValue(o, member, vkString)); };
    auto integerText = [&](const char* member) { return NumberText(GetJsonValue(o, member, vkInteger)); };
    auto date = [&](const char* member) { return VarToDate(GetJsonValue(o, member, vkDateTime)); };
    TClerk c;
    // syncId is the one field kept as a number. orgId is read as a double but stored as text, the
    // form UploadClerk sends back.
    c.syncId = VarToDouble(GetJsonValue(o, "employeeId", vkDouble));
    c.jobNo = text("employeeCode");
    c.name = text("employeeName");
    c.orgId = NumberText(GetJsonValue(o, "orgId", vkDouble));
    c.orgName = text("orgName");
    c.posName = text("posName");
    // Every date member goes through VarToDate, so all dates here are read the same way.
    c.birthday = date("dateOfBirth");
    c.sex = integerText("gender");
    c.married = integerText("maritalStatus");
    c.blood = integerText("bloodGroup");
    c.politics = integerText("politicalStatus");
    c.degree = integerText("education");
    c.degreeName = text("educationDic");
    c.school = text("graduatedFrom");
    c.specialty = text("major");
    c.birthPlace = text("nativePlace");
    c.nation = text("nationality");
    c.country = text("registeredPermanentResidence");
    c.archivePlace = text("personalFile");
    c.idNo = text("idNo");
    c.insurance = integerText("typeOfSocialInsurance");
    c.insuranceNo = text("insuranceId");
    c.homeTel = text("homeTel");
    c.mobile = text("mobile");
    c.postcode = text("postCode");
    c.inhabit = text("currentAddress");
    c.im = text("msn");
    c.email = text("empEmail");
    c.officeTel = text("workPhone");
    c.photoUrl = text("photo");
    c.startWorkDate = date("startWorkDate");
    c.joinDate = date("dateOfEntrant");
    c.regularDate = date("regularStaff");
    c.labour = text("typeOfEmployment");
    c.workPlace = text("workPlace");
    c.rank = text("proTitleLevel");
    c.checkWork = integerText("attendanceMethod");
    c.linkMan = text("emergencyContact");
    c.linkTel = text("emergencyContactMethod");
    c.remark = text("remarks");
    c.status = integerText("status");
    return c;
}

// A null data pointer, meaning an unreadable reply or no data array, gives an empty list rather
// than an error.
std::vector<TClerk> ReadClerks(const nlohmann::json* data) {
    std::vector<TClerk> clerks;
    if (data)
        for (const nlohmann::json& e : *data)
            clerks.push_back(ReadClerk(e));
    return clerks;
}

// Every date the uploads send goes through this one yyyy-mm-dd format.
std::string Date(TDateTime value) {
    return DateToParam("yyyy-mm-dd", "", value);
}

} // namespace

// A throw inside the work fails the query with the text below as the last error. An accepted reply
// holding zero or several employees returns false and keeps CheckResponse's message. For example,
// a NO_DATA reply passes CheckResponse, yields no clerks and fails here. clerk is written only on
// success.
bool TDataSync::QueryClerk(double clerkId, TClerk& clerk) {
    return Guarded("网络故障或登录已失效，查询员工信息失败！", [&] {
        std::string reply;
        // The send's result is not needed: a failed send leaves an empty reply, which
        // CheckResponse turns into the error.
        SendRequest(Query().Id("employeeId", clerkId).Act("inquireEmployeeByEmployeeId").Url(), reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TClerk> clerks = ReadClerks(ReplyData(reply, parsed));
        if (clerks.size() != 1)
            return false;
        clerk = std::move(clerks.front());
        return true;
    });
}

// clerks.count and clerks.datas are set from an empty list before the request, and DownloadList
// then fills them through ReadClerk.
bool TDataSync::DownloadClerk(double opt, double orgId, TClerks& clerks) {
    SetListItems(clerks.count, clerks.datas, {});
    // opt is truncated to an integer flag, so 1.0 is sent as 1.
    return DownloadList(Query()
                            .Id("orgId", orgId)
                            .Int("includeAllEmployeeFlag", static_cast<int64_t>(opt))
                            .Act("inquireEmployeeByCondition")
                            .Url(),
                        "网络故障或登录已失效，获取部门下员工信息失败！", clerks.count, clerks.datas,
                        ReadClerk);
}

// One request carries every field as text, with the four dates formatted by Date. The verdict is
// CheckResponse's alone.
bool TDataSync::UploadClerk(const TClerk& c) {
    std::string reply;
    SendRequest(Query()
                    .Text("employeeCode", c.jobNo)
                    .Text("employeeName", c.name)
                    .Text("dateOfBirth", Date(c.birthday))
                    .Text("gender", c.sex)
                    .Text("maritalStatus", c.married)
                    .Text("bloodGroup", c.blood)
                    .Text("politicalStatus", c.politics)
                    .Text("education", c.degree)
                    .Text("graduatedFrom", c.school)
                    .Text("major", c.specialty)
                    .Text("nativePlace", c.birthPlace)
                    .Text("nationality", c.nation)
                    .Text("registeredPermanentResidence", c.country)
                    .Text("personalFile", c.archivePlace)
                    .Text("typeOfIdCard", c.idType)
                    .Text("idNo", c.idNo)
                    .Text("typeOfSocialInsurance", c.insurance)
                    .Text("insuranceId", c.insuranceNo)
                    .Text("homeTel", c.homeTel)
                    .Text("mobile", c.mobile)
                    .Text("postCode", c.postcode)
                    .Text("currentAddress", c.inhabit)
                    .Text("msn", c.im)
                    .Text("empEmail", c.email)
                    .Text("workPhone", c.officeTel)
                    .Text("startWorkDate", Date(c.startWorkDate))
                    .Text("dateOfEntrant", Date(c.joinDate))
                    .Text("regularStaff", Date(c.regularDate))
                    .Text("orgId", c.orgId)
                    .Text("posId", c.posId)
                    .Text("orgName", c.orgName)
                    .Text("typeOfEmployment", c.labour)
                    .Text("workPlace", c.workPlace)
                    .Text("posName", c.posName)
                    .Text("proTitleLevel", c.rank)
                    .Text("attendanceMethod", c.checkWork)
                    .Text("emergencyContact", c.linkMan)
                    .Text("emergencyContactMethod", c.linkTel)
                    .Text("remarks", c.remark)
                    .Text("status", c.status)
                    .Text("hasChild", c.hasChild)
                    .Act("insertOrUpdateEmployee")
                    .Url(),
                reply);
    // A refusal without info shows the flag table's message, for example for a duplicate employee
    // code.
    return CheckResponse(reply);
}

// Check-in fields are sent as they are held, with no date formatting.
bool TDataSync::UploadClerkCheckIn(const TCheckIn& c) {
    std::string reply;
    SendRequest(Query()
                    .Text("attDate", c.attDate)
                    .Text("attLocation", c.attLocation)
                    .Text("employeeName", c.employeesName)
                    .Text("employeeCode", c.employeesCode)
                    .Text("attComments", c.attComments)
                    .Text("orgName", c.orgName)
                    .Text("attTime", c.attTime)
                    .Text("attStatus", c.attStatus)
                    .Act("insertAttendance")
                    .Url(),
                reply);
    return CheckResponse(reply);
}

// The salary columns go in the POST body, while the totals and the action go in the URL. Each
// column adds the same four names, so their order is what ties a group together. Two columns give
// eight pairs, with columnName appearing twice.
bool TDataSync::UploadClerkPayment(const TPayment& p) {
    TQuery columns; // the body: one group of four per salary column
    for (const TSalaryColumn& column : p.esSalaryColumns.SalaryColumns)
        columns.Text("columnName", column.name)
            .Text("columnValue", column.value)
            .Int("structType", column.structType)
            .Int("columnCode", column.columnCode);
    std::string reply;
    // Calls PostRequest directly because SendRequest always posts an empty body.
    PostRequest(Query()
                    .Act("insertEmpSalary")
                    .Text("employeeCode", p.employeesCode)
                    .Text("employeeName", p.employeesName)
                    .Text("esMonth", p.esMonth)
                    .Text("esRealWage", p.esRealWage)
                    .Text("esBasicTotal", p.esBasicTotal)
                    .Text("esSubsidyTotal", p.esSubsidyTotal)
                    .Text("floatWageTotal", p.floatWageTotal)
                    .Text("deductionTotal", p.deductionTotal)
                    .Text("otherTotal", p.otherTotal)
                    .Text("esShouldWage", p.esShouldWage)
                    .Url(),
                columns.Url(), reply);
    // The verdict covers the whole payment, columns included; there is no result per column.
    return CheckResponse(reply);
}

// orgId goes through Id, like the numeric ids elsewhere; every other field goes through Text.
bool TDataSync::UploadClerkTrain(const TTrain& t) {
    std::string reply;
    SendRequest(Query()
                    .Text("employeeCode", t.employeesCode)
                    .Text("employeeName", t.employeesName)
                    .Text("orgName", t.orgName)
                    .Id("orgId", t.orgId)
                    .Text("thTimeOfPeriod", t.thTimeOfPeriod)
                    .Text("thComments", t.thComments)
                    .Text("thNameOfTrainingOrg", t.thNameOfTrainingOrg)
                    .Text("thAwarded", t.thAwarded)
                    .Text("thTrainingPlace", t.thTrainingPlace)
                    .Text("thStartDate", t.thStartDate)
                    .Text("thEndDate", t.thEndDate)
                    .Text("thCourse", t.thCourse)
                    .Act("insertTrainingHistory")
                    .Url(),
                reply);
    return CheckResponse(reply);
}

// Sent under the action insertAssignment and judged by the same envelope check as the other
// uploads.
bool TDataSync::UploadClerkEvaluation(const TEvaluation& v) {
    std::string reply;
    SendRequest(Query()
                    .Text("asmType", v.asmType)
                    .Text("asmDep", v.asmDep)
                    .Text("asmBy", v.asmBy)
                    .Text("employeeName", v.employeesName)
                    .Text("employeeCode", v.employeesCode)
                    .Text("asmResult", v.asmResult)
                    .Text("asmFrom", v.asmFrom)
                    .Text("asmTo", v.asmTo)
                    .Text("asmComments", v.asmComments)
                    .Text("orgName", v.orgName)
                    .Text("posName", v.posName)
                    .Act("insertAssignment")
                    .Url(),
                reply);
    return CheckResponse(reply);
}

// Like the other uploads: one request, and CheckResponse's verdict is the result.
bool TDataSync::UploadClerkReward(const TReward& r) {
    std::string reply;
    SendRequest(Query()
                    .Text("employeeCode", r.employeesCode)
                    .Text("employeeName", r.employeesName)
                    .Text("posName", r.posName)
                    .Text("orgName", r.orgName)
                    .Text("erType", r.erType)
                    .Text("erDep", r.erDep)
                    .Text("erDate", r.erDate)
                    .Text("erComments", r.erComments)
                    .Text("erEvent", r.erEvent)
                    .Act("insertEmpReward")
                    .Url(),
                reply);
    return CheckResponse(reply);
}

} // namespace talvex
