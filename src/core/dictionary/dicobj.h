#pragma once

#include <string>

#include "common/datatypes.h"
#include "common/swobject.h"
#include "dictionary/dictypes.h"

namespace talvex {

// Reads the dictionary list and writes downloaded code values into codedic.xml.
class TDicObj {
public:
    explicit TDicObj(TSWObject* AOwner = nullptr);

    bool GetDicType(TDicTypes& dicTypes);
    // Replaces the values of one dictionary and keeps every other one.
    bool DoSaveTypeDic(const std::string& dicName, const TDics& dics);
    // Replaces every value with the given ones.
    bool DoSaveDics(const TDics& dics);
    const std::string& GetLastError() const { return FLastError; }

private:
    bool Save(const std::string* dicName, const TDics& dics);

    std::string FLastError;
};

} // namespace talvex
