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

bool IsTextField(TFieldType t) { return !IsIntegerField(t) && !IsFloatField(t) && !IsDateTimeField(t); }

} // namespace talvex
