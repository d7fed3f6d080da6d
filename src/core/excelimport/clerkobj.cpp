/*
 * Builds and holds the six record sets that the workbook import fills, each loaded from a
 * dictionary template. BuildClerkStruct has to succeed before the other methods have sets to work
 * on. Until then the accessors, and so SetOfKind and DoNewClerk, find null pointers. The payment
 * set is the one built at run time: eleven fixed columns plus the company's salary columns from
 * the service, saved over clerkpayment.xml and then loaded like the other templates.
 */
#include "clerkobj.h"

#include "common/fileutil.h"
#include "common/settings.h"
#include "common/swsystem.h"
#include "dictionary/swdictobj.h"
#include "protocol/datasync.h"

namespace talvex {

TClerkObj::TClerkObj() = default;
TClerkObj::~TClerkObj() = default;

// Kinds outside 0 to 5 give null, as does any kind whose set has not been loaded.
TRecordSet* TClerkObj::SetOfKind(int kind) const {
    switch (kind) {
    case 0:
        return baseData();
    case 1:
        return checkIn();
    case 2:
        return payment();
    case 3:
        return train();
    case 4:
        return evaluate();
    case 5:
        return reward();
    default:
        return nullptr;
    }
}

bool TClerkObj::BuildClerkStruct() {
    // Every template is checked before any is loaded, so a missing file fails the build before any
    // set is replaced.
    for (const char* file : {"clerkbase.xml", "clerkcheckin.xml", "clerkevaluate.xml", "clerkpayment.xml",
                             "clerkreward.xml", "clerktrain.xml"})
        if (!FileExists(TSWDictObj::TemplatePath(file))) {
            FLastError = std::string("系统异常，丢失 ") + file + " 配置文件！";
            return false;
        }
    // The pointer is replaced even when the load fails, so a failed set is left null or inactive.
    const auto load = [&](const char* file, std::unique_ptr<TRecordSet>& set) {
        set = TSWSystem::BuildDataStruct(TSWDictObj::TemplatePath(file));
        if (!set || !set->Active()) {
            FLastError = std::string("系统异常，丢失 ") + file + " 配置文件！";
            return false;
        }
        return true;
    };
    // If base data or attendance fails, the payment layout is neither downloaded nor written.
    if (!load("clerkbase.xml", FBaseData) || !load("clerkcheckin.xml", FCheckIn))
        return false;

    // The payment layout: the fixed columns, then the company's salary columns.
    TRecordSet layout;
    layout.SetLockType(TLockType::ltBatchOptimistic);
    const std::pair<const char*, int> fixed[] = {
        {"jobNo", 32},        {"name", 64},           {"esMonth", 16},        {"esRealWage", 32},
        {"esBasicTotal", 32}, {"esSubsidyTotal", 32}, {"floatWageTotal", 32}, {"deductionTotal", 32},
        {"otherTotal", 32},   {"esShouldWage", 32},   {"esComments", 256}};
    for (const auto& [name, size] : fixed)
        layout.AddField(name, TFieldType::ftWideString, size);
    std::string url, dicUrl;
    TSettings::ServiceSites(url, dicUrl);
    TDataSync client(nullptr, url, dicUrl);
    TSalaryColumns columns;
    // When the download fails, the layout keeps only the eleven fixed columns and the build goes
    // on.
    if (client.DownloadCompanySalaryStruct(columns))
        for (const TSalaryColumn& column : columns.SalaryColumns)
            layout.AddField(column.eciId, TFieldType::ftWideString, 32); // a repeated name is passed over
    const std::string paymentFile = TSWDictObj::WritableTemplatePath("clerkpayment.xml");
    if (!layout.CreateDataSet() || !layout.SaveToFile(paymentFile)) {
        FLastError = "系统异常，丢失 clerkpayment.xml 配置文件！";
        return false;
    }
    // Loads stop at the first failure, leaving the later sets as they were.
    if (!load("clerkpayment.xml", FPayment) || !load("clerktrain.xml", FTrain) ||
        !load("clerkevaluate.xml", FEvaluate) || !load("clerkreward.xml", FReward))
        return false;
    return true;
}

bool TClerkObj::DoNewClerk() {
    if (!FBaseData || !FBaseData->Active() || !FBaseData->Append())
        return false;
    // The default birthday is today minus 23 years. For example, 2024-02-29 gives 2001-02-28,
    // because 2001 has no 29 February.
    const TDateTime today = Today();
    TDateParts p = DecodeDateTime(today);
    p.year -= 23;
    if (p.month == 2 && p.day == 29 && !IsValidDate(p.year, 2, 29))
        p.day = 28; // 29 February falls on the 28th in a common year
    TDateTime birthday = 0;
    TryEncodeDate(p.year, p.month, p.day, birthday);
    // Setting stops at the first field that fails, and the appended row keeps whatever was set
    // before it.
    return TSWSystem::SetFieldValue(FBaseData.get(), "birthday", TVariant::FromDateTime(birthday)) &&
           TSWSystem::SetFieldValue(FBaseData.get(), "joinDate", TVariant::FromDateTime(today)) &&
           TSWSystem::SetFieldValue(FBaseData.get(), "regularDate", TVariant::FromDateTime(today)) &&
           TSWSystem::SetFieldValue(FBaseData.get(), "startWorkDate", TVariant::FromDateTime(today));
}

} // namespace talvex
