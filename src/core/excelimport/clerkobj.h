#pragma once

#include <memory>
#include <string>

#include "common/recordset.h"

namespace talvex {

// The six record sets into which the import converts one workbook row at a
// time: base data, attendance, salary payments, training, evaluations, rewards.
class TClerkObj {
public:
    TClerkObj();
    ~TClerkObj();

    // Loads the templates and builds the payment layout from the service's salary
    // columns (saved over clerkpayment.xml). False with the missing template named.
    bool BuildClerkStruct();
    // Appends a base-data row dated for a new employee.
    bool DoNewClerk();
    const std::string& GetLastError() const { return FLastError; }

    TRecordSet* baseData() const { return FBaseData.get(); }
    TRecordSet* checkIn() const { return FCheckIn.get(); }
    TRecordSet* payment() const { return FPayment.get(); }
    TRecordSet* train() const { return FTrain.get(); }
    TRecordSet* evaluate() const { return FEvaluate.get(); }
    TRecordSet* reward() const { return FReward.get(); }
    // The set of an import kind (0 to 5).
    TRecordSet* SetOfKind(int kind) const;

    bool FAutoRelate = false;

private:
    std::string FLastError;
    std::unique_ptr<TRecordSet> FBaseData, FCheckIn, FPayment, FTrain, FEvaluate, FReward;
};

} // namespace talvex
