#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "common/datetime.h"
#include "common/recordset.h"
#include "common/swsystem.h"

namespace talvex {

// What a template's column must hold for the member it is read into.
enum class TColumnKind { Text, Number, Integer, Date };

// One row of a table that reads a template's record into a plain struct: the column and
// the member it fills. A text member takes any column as its text; a date member is a
// double marked asDate.
template <typename TRecord> struct TColumnMap {
    const char* column;
    std::variant<std::string TRecord::*, double TRecord::*, int32_t TRecord::*, int16_t TRecord::*> member;
    bool asDate = false;

    TColumnKind Kind() const {
        switch (member.index()) {
        case 0:
            return TColumnKind::Text;
        case 1:
            return asDate ? TColumnKind::Date : TColumnKind::Number;
        default:
            return TColumnKind::Integer;
        }
    }
};

inline constexpr bool kAsDate = true;

// The current record of the set as a TRecord, by the table; a column the set lacks leaves
// its member empty (0, no date, no text).
template <typename TRecord>
void ReadRecordColumns(const TRecordSet& set, std::span<const TColumnMap<TRecord>> columns, TRecord& record) {
    for (const TColumnMap<TRecord>& c : columns) {
        const TVariant value = TSWSystem::GetFieldValue(&set, c.column);
        std::visit(
            [&](auto member) {
                using TMember = std::remove_reference_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<TMember, std::string>)
                    record.*member = value.AsString();
                else if constexpr (std::is_same_v<TMember, double>)
                    record.*member = c.asDate ? value.AsDateTime() : value.AsFloat();
                else
                    record.*member = static_cast<TMember>(value.AsInteger());
            },
            c.member);
    }
}

template <typename TRecord>
TRecord ReadRecordColumns(const TRecordSet& set, std::span<const TColumnMap<TRecord>> columns) {
    TRecord record;
    ReadRecordColumns(set, columns, record);
    return record;
}

} // namespace talvex
