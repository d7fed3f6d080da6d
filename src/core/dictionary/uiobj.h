#pragma once

#include <string>
#include <vector>

#include "common/recordset.h"
#include "common/swobject.h"
#include "dictionary/dictypes.h"

namespace talvex {

// One grid column as the field dictionary describes it; the GUI maps it to its grid.
struct TGridColumn {
    std::string title; // centred
    std::string fieldName;
    int32_t width = 0;
    bool readOnly = false;
    uint8_t red = 255, green = 255, blue = 255; // background
    std::string displayFormat;
};

// Binds grids and pick lists to the local dictionaries.
class TUIDrv : public TSWObject {
public:
    explicit TUIDrv(TSWObject* AOwner = nullptr);

    // Appends one column per displayed entry of the table in field.xml; the
    // columns already in the list stay in front.
    void InitDBGridTitle(const std::string& tbName, std::vector<TGridColumn>& columns);
    // Writes the pick list's code to the column named by its key and its text to
    // that name + "Name"; true when a code was written.
    static bool SetCodeValue(const TPickList& sender, TRecordSet* data);
};

} // namespace talvex
