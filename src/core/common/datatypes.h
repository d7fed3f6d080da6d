#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datetime.h"

namespace talvex {

// Progress through the rows of a long pass over a sheet, such as a check: rows done of all.
using TRowProgress = std::function<void(int done, int total)>;
// How often a pass over the rows says how far it got.
constexpr int kRowProgressStep = 4096;

// What a window is opened for.
enum TOperate { opNew, opDelete, opModify, opBrowse };

// The six kinds of personnel import, by ordinal; the main panel's import images carry them as tags.
enum TClerkXlsType {
    xlsBase = 0,
    xlsCheckIn = 1,
    xlsPayment = 2,
    xlsTrain = 3,
    xlsEvaluate = 4,
    xlsReward = 5
};

// Every list handed between parts is a count followed by exactly that many items.
// Fill one with SetListItems, which keeps the two in step.
template <typename T> void SetListItems(int32_t& count, std::vector<T>& array, std::vector<T> items) {
    array = std::move(items);
    count = static_cast<int32_t>(array.size());
}

// ---- Reference data ----

struct TDic {
    std::string fieldName; // the dictionary's local name, set by whoever stores the element
    double eleId = 0;
    double parentEleId = 0;
    double id = 0; // the code value stored in records
    std::string value;
};
struct TDics {
    int32_t count = 0;
    std::vector<TDic> datas;
};

struct TSalaryColumn {
    int32_t columnCode = 0;
    std::string name;
    std::string value;      // the amount for one payment, filled by the import
    std::string eciId;      // "ID" + the service's eciId: the column name in the salary record set
    int32_t structType = 0; // the salary group, 1 to 5
};
struct TSalaryColumns {
    int32_t count = 0;
    std::vector<TSalaryColumn> SalaryColumns;
};

struct TOrg {
    double orgId = 0;
    std::string orgName;
    double orgParentId = 0;
    std::string orgCode;
    std::string orgDesc;
    std::string orgNote;
};
struct TOrgs {
    int32_t count = 0;
    std::vector<TOrg> orgs;
};

struct TDuty {
    double posId = 0;
    std::string posName;
    double dutyRespFlag = 0;
    double orgId = 0;
};
struct TDutys {
    int32_t count = 0;
    std::vector<TDuty> dutys;
};

struct TResumeState {
    int64_t stateId = 0;
    int64_t stateValue = 0;
    std::string stateName;
    int16_t canAdd = 0;
    int16_t canDelete = 0;
};
struct TResumeStates {
    int32_t count = 0;
    std::vector<TResumeState> states;
};

// ---- Personnel records ----

// Code fields hold a dictionary code as text; the field of the same name + "Name" its display text.
struct TClerk {
    double id = 0;
    double syncId = 0;
    std::string jobNo, name, orgId, orgName, posId, posName;
    TDateTime birthday = 0;
    std::string sex, sexName, married, marriedName, hasChild, hasChildName, blood, bloodName;
    std::string politics, politicsName, degree, degreeName;
    std::string school, specialty, birthPlace, nation, country, archivePlace;
    std::string idType, idTypeName, idNo, insurance, insuranceName, insuranceNo;
    std::string homeTel, mobile, postcode, inhabit, im, email, officeTel, photoUrl;
    TDateTime startWorkDate = 0, joinDate = 0, regularDate = 0;
    std::string labour, labourName, workPlace, rank, checkWork, checkWorkName;
    std::string linkMan, linkTel, remark, status;
};
struct TClerks {
    int32_t count = 0;
    std::vector<TClerk> datas;
};

struct TCheckIn {
    std::string attDate, attLocation, employeesName, employeesCode, attComments, orgName, attTime, attStatus;
};

struct TPayment {
    std::string employeesCode, employeesName, orgName, esPos, esMonth, esRealWage, esBasicTotal,
        esSubsidyTotal;
    std::string floatWageTotal, deductionTotal, otherTotal, esShouldWage, esComments;
    TSalaryColumns esSalaryColumns;
};

struct TTrain {
    std::string employeesCode, employeesName, orgName;
    double orgId = 0;
    std::string thTimeOfPeriod, thComments, thNameOfTrainingOrg, thAwarded, thTrainingPlace, thStartDate,
        thEndDate, thCourse;
};

struct TEvaluation {
    std::string asmType, asmDep, asmBy, employeesName, employeesCode, asmResult, asmFrom, asmTo, asmComments,
        orgName, posName;
};

struct TReward {
    std::string employeesCode, employeesName, posName, orgName, erType, erDep, erDate, erComments, erEvent;
};

// ---- Resumes ----

struct TResume {
    std::string guid;
    int32_t resumeId = 0;
    int32_t syncId = 0; // the service's identifier; 0 while the service does not know the resume
    std::string name;
    int32_t gender = 0;
    std::string genderDic, currentAddr, major;
    int32_t degree = 0;
    std::string degreeDic, graduatedFrom, mobile, email;
    int32_t serviceYear = 0;
    std::string serviceYearDic, lastCompany, lastPosition, impression;
    int32_t age = 0;
    TDateTime dateOfBirth = 0;
    std::string resumeComment, imageUrl, resumeUrl;
    double resumeState = 0;
};
struct TResumes {
    int32_t count = 0;
    std::vector<TResume> datas;
};

// Upload states of a detail row.
enum TRecordState : int16_t { rsNewOrChanged = 0, rsUnchanged = 1, rsDeleted = 2 };

struct TResumeEdu {
    std::string guid;
    int32_t resumeId = 0;
    int32_t syncId = 0;
    TDateTime eduStartDate = 0, eduEndDate = 0;
    std::string school, eduMajor, eduDegree, eduNote;
    int16_t recordState = 0;
};
struct TResumeEdus {
    int32_t count = 0;
    std::vector<TResumeEdu> datas;
};

struct TResumeWork {
    std::string guid;
    int32_t resumeId = 0;
    int32_t syncId = 0;
    std::string workPlace;
    TDateTime workStartDate = 0, workEndDate = 0;
    std::string workPosition, workDesc;
    int16_t recordState = 0;
};
struct TResumeWorks {
    int32_t count = 0;
    std::vector<TResumeWork> datas;
};

struct TResumeLan {
    std::string guid;
    int32_t resumeId = 0;
    int32_t syncId = 0;
    std::string lanType, proficiency, lanNote;
    int16_t recordState = 0;
};
struct TResumeLans {
    int32_t count = 0;
    std::vector<TResumeLan> datas;
};

// The signed-in user, copied whole.
struct TWebUser {
    std::string account;    // as typed in the login window
    std::string name;       // employeeName of the login reply
    double employeesId = 0; // employeeId of the login reply
    std::string password;   // MD5 digest of the typed password, 32 lower-case hex digits
    double companyId = 0;
    std::string companyName;
    std::string companyShort;
    std::string email;
    int32_t channel = 0; // 0 ordinary sign-in, 1 partner channel
    int16_t pay = 0;
    int16_t state = 0;
    bool autoLogin = false; // the remember-password box at sign-in
};

} // namespace talvex
