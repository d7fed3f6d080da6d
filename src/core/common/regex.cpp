/*
 * Runs one PCRE2 search on an 8-bit subject and copies the match's spans and groups out; also
 * turns PCRE2 error codes into text.
 */
#include "regex.h"

namespace talvex {

int RegexSearch(const pcre2_code* code, const std::string& subject, size_t offset, uint32_t options,
                pcre2_match_context* context, TRegexMatch* match, bool withGroups) {
    // Match data is sized from the pattern and freed on return, so calls share no state.
    const TPcreMatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data)
        return PCRE2_ERROR_NOMEMORY;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                               options, data.get(), context);
    if (rc >= 0 && match) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        const uint32_t pairs = pcre2_get_ovector_count(data.get());
        match->start = ov[0];
        match->end = ov[1];
        match->groups.clear();
        // Group 0 is the whole match; an unset group gives an empty string, as does one that
        // matched nothing.
        for (uint32_t i = 0; withGroups && i < pairs; ++i)
            match->groups.push_back(ov[2 * i] == PCRE2_UNSET
                                        ? std::string()
                                        : subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return rc;
}

std::string RegexErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

} // namespace talvex
