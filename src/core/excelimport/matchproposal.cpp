#include "matchproposal.h"

#include <set>

#include "common/textcodec.h"

namespace talvex {

namespace {

// Titles compared without blanks (ASCII and the ideographic space) and ASCII case.
std::string Key(const std::string& title) {
    std::string out;
    out.reserve(title.size());
    for (size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (title.compare(i, 3, "\xE3\x80\x80") == 0) {
            i += 2;
            continue;
        }
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return out;
}

} // namespace

std::vector<int> ProposeColumns(const std::vector<std::string>& fieldTitles, const std::vector<std::string>& columns) {
    std::vector<std::string> columnKeys;
    columnKeys.reserve(columns.size());
    for (const std::string& column : columns)
        columnKeys.push_back(Key(column));
    std::vector<int> proposal(fieldTitles.size(), -1);
    std::set<int> exactlyTaken;
    for (size_t f = 0; f < fieldTitles.size(); ++f) {
        const std::string key = Key(fieldTitles[f]);
        for (size_t c = 0; c < columnKeys.size() && !key.empty(); ++c)
            if (columnKeys[c] == key) {
                proposal[f] = static_cast<int>(c);
                exactlyTaken.insert(static_cast<int>(c));
                break;
            }
    }
    for (size_t f = 0; f < fieldTitles.size(); ++f) {
        if (proposal[f] >= 0)
            continue;
        const std::string key = Key(fieldTitles[f]);
        if (key.empty())
            continue;
        size_t best = 0;
        for (size_t c = 0; c < columnKeys.size(); ++c) {
            const std::string& column = columnKeys[c];
            if (column.empty() || exactlyTaken.count(static_cast<int>(c)))
                continue;
            // One holds the other, so what they share is the shorter title.
            size_t shared = 0;
            if (key.find(column) != std::string::npos)
                shared = column.size();
            else if (column.find(key) != std::string::npos)
                shared = key.size();
            if (shared > best) {
                best = shared;
                proposal[f] = static_cast<int>(c);
            }
        }
    }
    return proposal;
}

} // namespace talvex
