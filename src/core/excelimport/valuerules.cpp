/*
 * Turns the cell text of system columns into the form the service is sent. ValueRuleOf picks a
 * rule from a dictionary field, and CheckValue applies it: amounts are normalised through
 * ReadAmount, and text dates through ReadDateText. An amount that fails gives a message naming the
 * field, while a date that fails passes unchanged. The small parsers consume a string_view from
 * the front, so after each step only the unread rest remains.
 */
#include "valuerules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/datetime.h"
#include "common/textcodec.h"

namespace talvex {

const TDatePair kDatePairs[2] = {{"thStartDate", "thEndDate"}, {"asmFrom", "asmTo"}};

namespace {

constexpr int kDeductionGroup = 4; // the salary structure's group of deductions

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool StripPrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool StripSuffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix))
        return false;
    text.remove_suffix(suffix.size());
    return true;
}

// Years below 1000 fail, so a two-digit year never passes. The table allows 29 for February and
// the leap test cuts it to 28: 2024-02-29 passes, 2023-02-29 and 1900-02-29 fail.
bool ValidDate(int year, int month, int day) {
    if (year < 1000 || month < 1 || month > 12 || day < 1)
        return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && !leap ? 28 : days[month - 1]);
}

// Reads a run of digits; false when there is none.
bool Number(std::string_view& text, int& value, size_t maxDigits) {
    // At most maxDigits digits are read and the rest stay in text for the caller to reject. For
    // example, "20245-1-4" with 4 reads 2024 and leaves "5-1-4", whose '5' is no separator.
    size_t n = 0;
    value = 0;
    while (n < text.size() && n < maxDigits && IsDigit(text[n]))
        value = value * 10 + (text[n++] - '0');
    text.remove_prefix(n);
    return n > 0;
}

} // namespace

TValueRule ValueRuleOf(const TDicField& field) {
    TValueRule rule;
    static const char* const kTotals[] = {"esRealWage",     "esBasicTotal",   "esSubsidyTotal",
                                          "floatWageTotal", "deductionTotal", "otherTotal",
                                          "esShouldWage"};
    // Only clerk_payment fields get the amount rule: one of the listed totals, or any
    // salary-structure item (structType above 0). Of these, only deductionTotal and the deduction
    // group may be negative. The date rule holds for every table.
    if (field.tbName == "clerk_payment") {
        for (const char* total : kTotals)
            rule.amount = rule.amount || field.name == total;
        rule.amount = rule.amount || field.structType > 0;
        rule.negativeAllowed = field.name == "deductionTotal" || field.structType == kDeductionGroup;
    }
    // This is a prefix test, so a longer format starting with yyyy-mm-dd also counts as a text
    // date.
    rule.dateText = field.format.starts_with("yyyy-mm-dd");
    return rule;
}

bool ReadAmount(const std::string& text, std::string& number) {
    const std::string trimmed = Trim(text);
    std::string_view t = trimmed;
    number.clear();
    if (t.empty())
        return true;
    // The sign may stand before or after the currency marker, so "-¥8,000" and "¥-8,000" are both
    // negative. Only one marker and one 元 are stripped.
    bool negative = StripPrefix(t, "-");
    StripPrefix(t, "¥") || StripPrefix(t, "￥") || StripPrefix(t, "RMB");
    StripSuffix(t, "元");
    if (!negative)
        negative = StripPrefix(t, "-");
    std::string digits;
    // groupLength counts the integer digits since the last comma. The first group may hold 1 to 3
    // digits and every later group exactly 3: "12,345,678" passes, while "1,00" fails at the end
    // check.
    size_t groupLength = 0;
    bool grouped = false, point = false, any = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (IsDigit(c)) {
            digits += c;
            any = true;
            if (!point)
                ++groupLength;
        } else if (c == ',' && !point) {
            // Thousands separators only where they belong: 8,000 or 12,345,678.
            if (groupLength == 0 || groupLength > 3 || (grouped && groupLength != 3))
                return false;
            grouped = true;
            groupLength = 0;
        } else if (c == '.' && !point && any) {
            if (grouped && groupLength != 3)
                return false;
            point = true;
            digits += c;
        } else {
            return false;
        }
    }
    // A trailing point ("8.") and a bare sign fail here. The last group is checked here when no
    // point came.
    if (!any || digits.back() == '.' || (grouped && !point && groupLength != 3))
        return false;
    // Digits are kept as written, so leading zeros and the given decimals stay: "008.50" gives
    // "008.50".
    number = (negative ? "-" : "") + digits;
    return true;
}

bool ReadDateText(const std::string& text, std::string& normal) {
    const std::string trimmed = Trim(text);
    std::string_view t = trimmed;
    int year = 0, month = 0, day = 0;
    // Eight digits are read as yyyymmdd, e.g. "20240104" gives 2024, 1, 4.
    if (t.size() == 8 && std::all_of(t.begin(), t.end(), IsDigit)) {
        year = std::atoi(trimmed.substr(0, 4).c_str());
        month = std::atoi(trimmed.substr(4, 2).c_str());
        day = std::atoi(trimmed.substr(6, 2).c_str());
    } else if (Number(t, year, 4) && !t.empty()) {
        // 2024年1月4日, or one separator of - / . used twice
        const bool chinese = StripPrefix(t, "年");
        // The first character after the year is the separator, and the same one must come again:
        // "2024-1/4" fails at the second one.
        const char separator = chinese ? 0 : t[0];
        if (!chinese && separator != '-' && separator != '/' && separator != '.')
            return false;
        if (!chinese)
            t.remove_prefix(1);
        if (!Number(t, month, 2))
            return false;
        if (chinese ? !StripPrefix(t, "月") : !StripPrefix(t, std::string_view(&separator, 1)))
            return false;
        if (!Number(t, day, 2))
            return false;
        // After 日 or 号 nothing may follow, but both are optional: "2024年1月4" passes.
        if (chinese && !StripPrefix(t, "日"))
            StripPrefix(t, "号");
        if (!t.empty())
            return false;
    } else {
        return false;
    }
    if (!ValidDate(year, month, day))
        return false;
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
    normal = out;
    return true;
}

std::string CheckValue(const TDicField& field, const TValueRule& rule, std::string& value) {
    if (value.empty())
        return {};
    if (rule.amount) {
        std::string number;
        if (!ReadAmount(value, number))
            return "【" + field.sName + "】不是数字：" + value;
        // "-0" and "-0.00" pass, since they hold nothing but '-', '0' and '.'. "-0.5" is refused.
        if (!rule.negativeAllowed && number.starts_with("-") &&
            number.find_first_not_of("-0.") != std::string::npos)
            return "【" + field.sName + "】不能为负数";
        // For example, "¥8,000.50" is sent as "8000.50". The amount rule is checked before the
        // date rule.
        value = number;
    } else if (rule.dateText) {
        std::string normal;
        if (ReadDateText(value, normal))
            value = normal; // what is no date goes as it is, and the service says so
    }
    return {};
}

} // namespace talvex
