// Record-set filters: parse, then evaluate on a row of every kind.
#include "fuzzcommon.h"

#include "common/recordfilter.h"

int FuzzFilter(const uint8_t* data, size_t size) {
    using namespace talvex;
    // Static, so built once: one field of each kind a filter may compare, the string capped at 50.
    static const std::vector<TFieldDef> fields = {{"id", TFieldType::ftInteger},
                                                  {"name", TFieldType::ftWideString, 50},
                                                  {"born", TFieldType::ftDateTime},
                                                  {"pay", TFieldType::ftFloat},
                                                  {"ok", TFieldType::ftBoolean}};
    // One value per field, in the same order, so every field a filter names has a value of its own
    // kind.
    static const std::vector<TVariant> row = {TVariant(int64_t{7}), TVariant("张三"),
                                              TVariant::FromDateTime(41032.5), TVariant(1234.5),
                                              TVariant(true)};
    std::string error;
    auto filter =
        TRecordFilter::Compile(std::string(reinterpret_cast<const char*>(data), size), fields, error);
    // Only a compiled filter is evaluated; a refusal just leaves its words in error.
    if (filter)
        filter->Matches(row);
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzFilter)
