#pragma once

#include <string>

#include "dictionary/dictypes.h"

namespace talvex {

// What a value of a system column must be before it is sent.
struct TValueRule {
    bool amount = false;          // a sum of money: a number, sent as plain digits
    bool negativeAllowed = false; // deductions may be negative (a refund); other amounts may not
    bool dateText = false;        // a date the service reads from text: sent as yyyy-mm-dd
};

// Payment totals and salary items are amounts; of them the deductions (扣款合计 and the
// items of the deduction group) may be negative. Text dates are the yyyy-mm-dd columns.
TValueRule ValueRuleOf(const TDicField& field);

// "8000", "8000.50", "8,000.50", "¥8,000.50", "8000元" → "8000", "8000.50", ...; false for
// what is no number ("八千", "abc", "1,00"). An empty text gives an empty number.
bool ReadAmount(const std::string& text, std::string& number);

// 2024-01-04, 2024/1/4, 2024.1.4, 2024年1月4日 and 20240104 → "2024-01-04". False for what
// is no date (2024-02-30, 2024-1/4): nothing is guessed.
bool ReadDateText(const std::string& text, std::string& normal);

// The message for a value the rule refuses, empty when it passes; `value` becomes what is sent.
std::string CheckValue(const TDicField& field, const TValueRule& rule, std::string& value);

// The from/to columns of a record whose end may not come before its start.
struct TDatePair {
    const char* from;
    const char* to;
};
extern const TDatePair kDatePairs[2];
constexpr const char* kEndBeforeStart = "结束日期早于开始日期";

} // namespace talvex
