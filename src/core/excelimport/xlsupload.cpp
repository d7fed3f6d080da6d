#include "xlsupload.h"

#include <cstdio>

#include "common/swsystem.h"
#include "common/textcodec.h"
#include "excelimport/clerkobj.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/runlog.h"
#include "protocol/datasync.h"

namespace talvex {

namespace {

std::string T(const TRecordSet& set, const char* column) { return TSWSystem::GetFieldValue(&set, column).AsString(); }
double N(const TRecordSet& set, const char* column) { return TSWSystem::GetFieldValue(&set, column).AsFloat(); }
TDateTime D(const TRecordSet& set, const char* column) {
    return TSWSystem::GetFieldValue(&set, column).AsDateTime();
}

std::string Line(const char* prefix, int row, const std::string& rest) {
    return std::string(prefix) + std::to_string(row) + "】行" + rest;
}

} // namespace

TClerk ReadClerkRecord(const TRecordSet& s) {
    TClerk c;
    c.id = N(s, "id");
    c.jobNo = T(s, "jobNo");
    c.name = T(s, "name");
    c.birthday = D(s, "birthday");
    c.sex = T(s, "sex");
    c.married = T(s, "married");
    c.hasChild = T(s, "hasChild");
    c.blood = T(s, "blood");
    c.politics = T(s, "politics");
    c.degree = T(s, "degree");
    c.school = T(s, "school");
    c.specialty = T(s, "specialty");
    c.birthPlace = T(s, "birthPlace");
    c.nation = T(s, "nation");
    c.country = T(s, "country");
    c.archivePlace = T(s, "archivePlace");
    c.idType = T(s, "idType");
    c.idNo = T(s, "idNo");
    c.insurance = T(s, "insurance");
    c.insuranceNo = T(s, "insuranceNo");
    c.homeTel = T(s, "homeTel");
    c.mobile = T(s, "mobile");
    c.postcode = T(s, "postcode");
    c.inhabit = T(s, "inhabit");
    c.im = T(s, "im");
    c.email = T(s, "email");
    c.officeTel = T(s, "officeTel");
    c.startWorkDate = D(s, "startWorkDate");
    c.joinDate = D(s, "joinDate");
    c.regularDate = D(s, "regularDate");
    c.orgId = T(s, "orgId");
    c.posId = T(s, "duty");
    c.orgName = T(s, "orgName");
    c.labour = T(s, "labour");
    c.workPlace = T(s, "workPlace");
    c.posName = T(s, "posName");
    c.rank = T(s, "rank");
    c.checkWork = T(s, "checkWork");
    c.linkMan = T(s, "linkMan");
    c.linkTel = T(s, "linkTel");
    c.remark = T(s, "remark");
    c.status = T(s, "status");
    return c;
}

TCheckIn ReadCheckInRecord(const TRecordSet& s) {
    return {T(s, "attDate"), T(s, "attLocation"), T(s, "name"),    T(s, "jobNo"),
            T(s, "attComments"), T(s, "orgName"), T(s, "attTime"), T(s, "attStatus")};
}

TPayment ReadPaymentRecord(const TRecordSet& s) {
    TPayment p;
    p.employeesCode = T(s, "jobNo");
    p.employeesName = T(s, "name");
    p.orgName = T(s, "orgName");
    p.esPos = T(s, "esPos");
    p.esMonth = T(s, "esMonth");
    p.esRealWage = T(s, "esRealWage");
    p.esBasicTotal = T(s, "esBasicTotal");
    p.esSubsidyTotal = T(s, "esSubsidyTotal");
    p.floatWageTotal = T(s, "floatWageTotal");
    p.deductionTotal = T(s, "deductionTotal");
    p.otherTotal = T(s, "otherTotal");
    p.esShouldWage = T(s, "esShouldWage");
    p.esComments = T(s, "esComments");
    return p;
}

TTrain ReadTrainRecord(const TRecordSet& s) {
    TTrain t;
    t.employeesCode = T(s, "jobNo");
    t.employeesName = T(s, "name");
    t.orgName = T(s, "orgName");
    t.orgId = N(s, "orgId");
    t.thTimeOfPeriod = T(s, "thTimeOfPeriod");
    t.thComments = T(s, "thComments");
    t.thNameOfTrainingOrg = T(s, "thNameOfTrainingOrg");
    t.thAwarded = T(s, "thAwarded");
    t.thTrainingPlace = T(s, "thTrainingPlace");
    t.thStartDate = T(s, "thStartDate");
    t.thEndDate = T(s, "thEndDate");
    t.thCourse = T(s, "thCourse");
    return t;
}

TEvaluation ReadEvaluationRecord(const TRecordSet& s) {
    return {T(s, "asmType"), T(s, "asmDep"), T(s, "asmBy"), T(s, "name"),        T(s, "jobNo"),  T(s, "asmResult"),
            T(s, "asmFrom"), T(s, "asmTo"),  T(s, "asmComments"), T(s, "orgName"), T(s, "posName")};
}

TReward ReadRewardRecord(const TRecordSet& s) {
    return {T(s, "jobNo"),  T(s, "name"),  T(s, "posName"),    T(s, "orgName"), T(s, "erType"),
            T(s, "erDep"),  T(s, "erDate"), T(s, "erComments"), T(s, "erEvent")};
}

TXlsUploadRun::TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client)
    : FReader(reader), FClerks(clerks), FClient(client) {}

bool TXlsUploadRun::UploadRow(TClerkXlsType kind, TRecordSet& set) {
    switch (kind) {
    case xlsBase:
        return FClient.UploadClerk(ReadClerkRecord(set));
    case xlsCheckIn:
        return FClient.UploadClerkCheckIn(ReadCheckInRecord(set));
    case xlsPayment: {
        TPayment payment = ReadPaymentRecord(set);
        // The structure is fetched for every row; without it the payment goes with no items.
        TSalaryColumns columns;
        if (FClient.DownloadCompanySalaryStruct(columns)) {
            for (TSalaryColumn& column : columns.SalaryColumns)
                column.value = T(set, column.eciId.c_str());
            payment.esSalaryColumns = std::move(columns);
        }
        return FClient.UploadClerkPayment(payment);
    }
    case xlsTrain:
        return FClient.UploadClerkTrain(ReadTrainRecord(set));
    case xlsEvaluate:
        return FClient.UploadClerkEvaluation(ReadEvaluationRecord(set));
    case xlsReward:
        return FClient.UploadClerkReward(ReadRewardRecord(set));
    }
    return false;
}

TUploadOutcome TXlsUploadRun::Run(TClerkXlsType kind, const TProgress& progress, const TStop& stop) {
    TUploadOutcome out;
    TRecordSet& rows = FReader.XlsData();
    TRecordSet* set = FClerks.SetOfKind(kind);
    if (!rows.Active() || rows.RecordCount() == 0 || !set) {
        out.noRows = true;
        return out;
    }
    const bool base = kind == xlsBase;
    const int total = rows.RecordCount();
    char header[128];
    std::snprintf(header, sizeof header, base ? "共有%d员工待导入，导入明细如下:" : "共有%d记录待导入，导入情况如下:",
                  total);
    const auto add = [&](std::string line) {
        if (FLog)
            FLog->Append(line);
        out.report.push_back(std::move(line));
    };
    if (FLog)
        FLog->Append("源文件:" + FReader.ClerkExcelFile());
    add(header);
    add("");
    rows.First();
    int i = 0;
    while (!rows.Eof() && i < total && !(stop && stop())) {
        const bool converted = base ? FReader.ImportOneClerk(*set) : FReader.ImportOneExtend(*set);
        ++i;
        bool uploaded = false;
        if (!converted) {
            add(Line(base ? "×解析第【" : "×导入第【", i, "错误：" + FReader.GetLastError()));
        } else {
            uploaded = UploadRow(kind, *set);
            if (!uploaded)
                add(Line("×导入第【", i, "错误：" + FClient.GetLastError()));
        }
        if (converted && uploaded) {
            add(base ? Line("导入第【", i, "成功！员工：【" + FReader.MatchedCell("name") + "】")
                     : Line("导入第【", i, "成功！"));
            rows.Delete();
            ++out.ok;
        } else {
            rows.Next();
            ++out.failed;
        }
        if (progress)
            progress(i, total);
    }
    out.processed = i;
    char summary[128];
    std::snprintf(summary, sizeof summary, "导入完成：成功%d,失败%d！", out.ok, out.failed);
    out.summary = summary;
    add("");
    add(out.summary);
    return out;
}

} // namespace talvex
