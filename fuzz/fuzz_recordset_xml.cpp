// The record-set XML form: load, save, load again. Once saved by us, a set reads back as the
// same set: the same fields, kinds and values, and saving it again changes nothing.
#include "fuzzcommon.h"

#include <string>
#include <string_view>

#include "common/recordset.h"

namespace {

bool SameSet(const talvex::TRecordSet& a, const talvex::TRecordSet& b) {
    if (a.FieldCount() != b.FieldCount() || a.RecordCount() != b.RecordCount())
        return false;
    for (int f = 0; f < a.FieldCount(); ++f)
        if (a.Field(f).name != b.Field(f).name || a.Field(f).type != b.Field(f).type)
            return false;
    for (int r = 0; r < a.RecordCount(); ++r)
        for (int f = 0; f < a.FieldCount(); ++f)
            if (a.GetValueAt(r, f).AsString() != b.GetValueAt(r, f).AsString())
                return false;
    return true;
}

} // namespace

int FuzzRecordSetXml(const uint8_t* data, size_t size) {
    using namespace talvex;
    TRecordSet set;
    if (!set.LoadFromXml(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    // What any input becomes on its first save (names made XML-safe) is the program's own
    // file from then on: it loads back, and it must hold still.
    TRecordSet once;
    if (!once.LoadFromXml(set.SaveToXml()))
        __builtin_trap();
    TRecordSet twice;
    if (!twice.LoadFromXml(once.SaveToXml()) || !SameSet(once, twice))
        __builtin_trap();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzRecordSetXml)
