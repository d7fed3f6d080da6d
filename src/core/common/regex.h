#pragma once

// PCRE2, 8-bit, for the core's sources only (the library header comes with it).
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/cpointer.h"

namespace talvex {

using TPcreCode = TCPtr<pcre2_code, pcre2_code_free>;
using TPcreMatchData = TCPtr<pcre2_match_data, pcre2_match_data_free>;
using TPcreCompileContext = TCPtr<pcre2_compile_context, pcre2_compile_context_free>;
using TPcreMatchContext = TCPtr<pcre2_match_context, pcre2_match_context_free>;
using TPcreJitStack = TCPtr<pcre2_jit_stack, pcre2_jit_stack_free>;

// Where a search matched: the whole match's span and each group (an unset group is empty).
struct TRegexMatch {
    size_t start = 0, end = 0;
    std::vector<std::string> groups;
};

// The first match from offset: what pcre2_match returns (above 0 for a match,
// PCRE2_ERROR_NOMATCH, or another error); `match`, when given, is filled on a match,
// its groups only when asked for.
int RegexSearch(const pcre2_code* code, const std::string& subject, size_t offset, uint32_t options,
                pcre2_match_context* context, TRegexMatch* match, bool withGroups = true);
// PCRE2's own words for an error code.
std::string RegexErrorText(int code);

} // namespace talvex
