/*
 * Sorts field types into integer, float, date-time and text groups and gives each fixed-size type
 * its byte width. The first three groups are explicit lists and IsTextField is simply whatever
 * none of them claims, so a type added to the enum without a case here counts as text and gets
 * width 0.
 */
#include "fielddef.h"

namespace talvex {

bool IsIntegerField(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftULargeint:
        return true;
    default:
        return false;
    }
}

bool IsFloatField(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD ||
           t == TFieldType::ftSingle;
}

bool IsDateTimeField(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

// Booleans, GUIDs, bytes and memos land here only because none of the three tests above names
// them.
bool IsTextField(TFieldType t) {
    return !IsIntegerField(t) && !IsFloatField(t) && !IsDateTimeField(t);
}

// The byte widths are per type, not per group: ftBoolean is 2 bytes though it counts as text, and
// ftDateTime and ftGuid share 16.
int FixedFieldSize(TFieldType t) {
    switch (t) {
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftLongWord:
    case TFieldType::ftSingle:
        return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftULargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return 8;
    case TFieldType::ftBCD:
        return 19;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
        return 6;
    case TFieldType::ftDateTime:
        return 16;
    case TFieldType::ftGuid:
        return 16;
    default:
        return 0;
    }
}

} // namespace talvex
