// Employee queries and the six personnel uploads.
#include "datasync.h"

#include <nlohmann/json.hpp>

#include "protocol/requestparams.h"

namespace talvex {

namespace {

// A number read into a text field keeps its shortest decimal form; an absent member stays empty.
std::string NumberText(const TVariant& value) {
    if (value.IsEmptyOrNull())
        return {};
    if (value.Kind() == TVarKind::Float)
        return FormatFloat(value.AsFloat());
    return value.AsString();
}

TClerk ReadClerk(const nlohmann::json& e) {
    const nlohmann::json* o = &e;
    auto text = [&](const char* member) { return VarToText(GetJsonValue(o, member, vkString)); };
    auto integerText = [&](const char* member) { return NumberText(GetJsonValue(o, member, vkInteger)); };
    auto date = [&](const char* member) { return VarToDate(GetJsonValue(o, member, vkDateTime)); };
    TClerk c;
    c.syncId = VarToDouble(GetJsonValue(o, "employeeId", vkDouble));
    c.jobNo = text("employeeCode");
    c.name = text("employeeName");
    c.orgId = NumberText(GetJsonValue(o, "orgId", vkDouble));
    c.orgName = text("orgName");
    c.posName = text("posName");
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

std::vector<TClerk> ReadClerks(const nlohmann::json* data) {
    std::vector<TClerk> clerks;
    if (data)
        for (const nlohmann::json& e : *data)
            clerks.push_back(ReadClerk(e));
    return clerks;
}

std::string Date(TDateTime value) { return DateToParam("yyyy-mm-dd", "", value); }

} // namespace

bool TDataSync::QueryClerk(double clerkId, TClerk& clerk) {
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?employeeId=%g&act=inquireEmployeeByEmployeeId", {FWebSite, IdParam(clerkId)}),
                    reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TClerk> clerks = ReadClerks(ReplyData(reply, parsed));
        if (clerks.size() != 1)
            return false;
        clerk = std::move(clerks.front());
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，查询员工信息失败！");
        return false;
    }
}

bool TDataSync::DownloadClerk(double opt, double orgId, TClerks& clerks) {
    SetListItems(clerks.count, clerks.datas, {});
    try {
        std::string reply;
        SendRequest(Url("%s/Service.nd?orgId=%g&includeAllEmployeeFlag=%d&act=inquireEmployeeByCondition",
                        {FWebSite, IdParam(orgId), IntParam(static_cast<int64_t>(opt))}),
                    reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        SetListItems(clerks.count, clerks.datas, ReadClerks(ReplyData(reply, parsed)));
        return true;
    } catch (...) {
        SetLastErr("网络故障或登录已失效，获取部门下员工信息失败！");
        return false;
    }
}

bool TDataSync::UploadClerk(const TClerk& c) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string reply;
    SendRequest(
        Url("%s/Service.nd?employeeCode=%s&employeeName=%s&dateOfBirth=%s&gender=%s&maritalStatus=%s&bloodGroup=%s"
            "&politicalStatus=%s&education=%s&graduatedFrom=%s&major=%s&nativePlace=%s&nationality=%s"
            "&registeredPermanentResidence=%s&personalFile=%s&typeOfIdCard=%s&idNo=%s&typeOfSocialInsurance=%s"
            "&insuranceId=%s&homeTel=%s&mobile=%s&postCode=%s&currentAddress=%s&msn=%s&empEmail=%s&workPhone=%s"
            "&startWorkDate=%s&dateOfEntrant=%s&regularStaff=%s&orgId=%s&posId=%s&orgName=%s&typeOfEmployment=%s"
            "&workPlace=%s&posName=%s&proTitleLevel=%s&attendanceMethod=%s&emergencyContact=%s"
            "&emergencyContactMethod=%s&remarks=%s&status=%s&hasChild=%s&act=insertOrUpdateEmployee",
            {FWebSite,        e(c.jobNo),        e(c.name),          e(Date(c.birthday)), e(c.sex),
             e(c.married),    e(c.blood),        e(c.politics),      e(c.degree),         e(c.school),
             e(c.specialty),  e(c.birthPlace),   e(c.nation),        e(c.country),        e(c.archivePlace),
             e(c.idType),     e(c.idNo),         e(c.insurance),     e(c.insuranceNo),    e(c.homeTel),
             e(c.mobile),     e(c.postcode),     e(c.inhabit),       e(c.im),             e(c.email),
             e(c.officeTel),  e(Date(c.startWorkDate)), e(Date(c.joinDate)), e(Date(c.regularDate)), e(c.orgId),
             e(c.posId),      e(c.orgName),      e(c.labour),        e(c.workPlace),      e(c.posName),
             e(c.rank),       e(c.checkWork),    e(c.linkMan),       e(c.linkTel),        e(c.remark),
             e(c.status),     e(c.hasChild)}),
        reply);
    return CheckResponse(reply);
}

bool TDataSync::UploadClerkCheckIn(const TCheckIn& c) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string reply;
    SendRequest(Url("%s/Service.nd?attDate=%s&attLocation=%s&employeeName=%s&employeeCode=%s&attComments=%s"
                    "&orgName=%s&attTime=%s&attStatus=%s&act=insertAttendance",
                    {FWebSite, e(c.attDate), e(c.attLocation), e(c.employeesName), e(c.employeesCode),
                     e(c.attComments), e(c.orgName), e(c.attTime), e(c.attStatus)}),
                reply);
    return CheckResponse(reply);
}

bool TDataSync::UploadClerkPayment(const TPayment& p) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string body;
    for (const TSalaryColumn& column : p.esSalaryColumns.SalaryColumns)
        body += FillTemplate("&columnName=%s&columnValue=%s&structType=%d&columnCode=%d",
                             {e(column.name), e(column.value), IntParam(column.structType),
                              IntParam(column.columnCode)});
    std::string reply;
    PostRequest(Url("%s/Service.nd?act=insertEmpSalary&employeeCode=%s&employeeName=%s&esMonth=%s&esRealWage=%s"
                    "&esBasicTotal=%s&esSubsidyTotal=%s&floatWageTotal=%s&deductionTotal=%s&otherTotal=%s"
                    "&esShouldWage=%s",
                    {FWebSite, e(p.employeesCode), e(p.employeesName), e(p.esMonth), e(p.esRealWage),
                     e(p.esBasicTotal), e(p.esSubsidyTotal), e(p.floatWageTotal), e(p.deductionTotal),
                     e(p.otherTotal), e(p.esShouldWage)}),
                body, reply);
    return CheckResponse(reply);
}

bool TDataSync::UploadClerkTrain(const TTrain& t) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string reply;
    SendRequest(Url("%s/Service.nd?employeeCode=%s&employeeName=%s&orgName=%s&orgId=%g&thTimeOfPeriod=%s"
                    "&thComments=%s&thNameOfTrainingOrg=%s&thAwarded=%s&thTrainingPlace=%s&thStartDate=%s"
                    "&thEndDate=%s&thCourse=%s&act=insertTrainingHistory",
                    {FWebSite, e(t.employeesCode), e(t.employeesName), e(t.orgName), IdParam(t.orgId),
                     e(t.thTimeOfPeriod), e(t.thComments), e(t.thNameOfTrainingOrg), e(t.thAwarded),
                     e(t.thTrainingPlace), e(t.thStartDate), e(t.thEndDate), e(t.thCourse)}),
                reply);
    return CheckResponse(reply);
}

bool TDataSync::UploadClerkEvaluation(const TEvaluation& v) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string reply;
    SendRequest(Url("%s/Service.nd?asmType=%s&asmDep=%s&asmBy=%s&employeeName=%s&employeeCode=%s&asmResult=%s"
                    "&asmFrom=%s&asmTo=%s&asmComments=%s&orgName=%s&posName=%s&act=insertAssignment",
                    {FWebSite, e(v.asmType), e(v.asmDep), e(v.asmBy), e(v.employeesName), e(v.employeesCode),
                     e(v.asmResult), e(v.asmFrom), e(v.asmTo), e(v.asmComments), e(v.orgName), e(v.posName)}),
                reply);
    return CheckResponse(reply);
}

bool TDataSync::UploadClerkReward(const TReward& r) {
    const auto e = [](const std::string& s) { return EncodeParam(s); };
    std::string reply;
    SendRequest(Url("%s/Service.nd?employeeCode=%s&employeeName=%s&posName=%s&orgName=%s&erType=%s&erDep=%s"
                    "&erDate=%s&erComments=%s&erEvent=%s&act=insertEmpReward",
                    {FWebSite, e(r.employeesCode), e(r.employeesName), e(r.posName), e(r.orgName), e(r.erType),
                     e(r.erDep), e(r.erDate), e(r.erComments), e(r.erEvent)}),
                reply);
    return CheckResponse(reply);
}

} // namespace talvex
