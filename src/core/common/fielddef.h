#pragma once

#include <string>

namespace talvex {

// Field data types of a record set.
enum class TFieldType {
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftLongWord,
    ftShortint,
    ftByte,
    ftULargeint,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftSingle,
    ftDate,
    ftTime,
    ftDateTime,
    ftString,
    ftWideString,
    ftMemo,
    ftWideMemo,
    ftBoolean,
    ftGuid,
    ftBytes,
};

bool IsIntegerField(TFieldType type);
bool IsFloatField(TFieldType type);
bool IsDateTimeField(TFieldType type);
// Everything else, booleans and GUIDs included, counts as text for the conversions.
bool IsTextField(TFieldType type);

// The byte width of a fixed-size type; 0 for texts and binaries, whose size is set per field.
int FixedFieldSize(TFieldType type);

struct TFieldDef {
    std::string name;
    TFieldType type = TFieldType::ftWideString;
    int size = 0;      // characters of a text field, bytes of a number
    int precision = 0; // digits of a BCD field
    int scale = 0;     // decimals of a BCD field
    bool nullable = true;
    bool readOnly = false;
};

} // namespace talvex
