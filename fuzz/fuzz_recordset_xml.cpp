// The record-set XML form: load, save, load again.
#include "fuzzcommon.h"

#include <string_view>

#include "common/recordset.h"

int FuzzRecordSetXml(const uint8_t* data, size_t size) {
    using namespace talvex;
    TRecordSet set;
    if (!set.LoadFromXml(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    TRecordSet again;
    again.LoadFromXml(set.SaveToXml());
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzRecordSetXml)
