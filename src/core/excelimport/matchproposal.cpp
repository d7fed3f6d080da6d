/*
 * Proposes and applies the mapping from sheet columns to system fields. Titles are compared
 * through Key, which drops blanks and folds ASCII case. ProposeColumns first matches each field
 * exactly on its short or full title, then by the longest containment among columns that no exact
 * match took. ProposedMapping starts from saved choices still present in the sheet, fills the rest
 * from that proposal and gives each column to at most one field. ApplyMapping clears the reader's
 * matches, checks every chosen column, then adds them and reports a missing key column.
 */
#include "matchproposal.h"

#include <algorithm>
#include <set>

#include "common/textcodec.h"
#include "excelimport/resolveclerkobj.h"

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
        // The ideographic space is three UTF-8 bytes: two are skipped here and the loop's
        // increment skips the third.
        if (title.compare(i, 3, "\xE3\x80\x80") == 0) {
            i += 2;
            continue;
        }
        // Only ASCII letters are lowered; bytes of multi-byte characters are 0x80 or above and
        // pass unchanged.
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return out;
}

} // namespace

std::vector<int> ProposeColumns(const std::vector<std::string>& fieldTitles,
                                const std::vector<std::string>& columns,
                                const std::vector<std::string>& fullTitles) {
    std::vector<std::string> columnKeys;
    columnKeys.reserve(columns.size());
    for (const std::string& column : columns)
        columnKeys.push_back(Key(column));
    std::vector<int> proposal(fieldTitles.size(), -1);
    std::set<int> exactlyTaken;
    for (size_t f = 0; f < fieldTitles.size(); ++f) {
        const std::string key = Key(fieldTitles[f]);
        const std::string full = f < fullTitles.size() ? Key(fullTitles[f]) : std::string();
        // A field whose titles both key to empty gets no exact match, and empty column keys are
        // skipped so that blank headers never match.
        for (size_t c = 0; c < columnKeys.size() && !(key.empty() && full.empty()); ++c)
            if (!columnKeys[c].empty() && (columnKeys[c] == key || columnKeys[c] == full)) {
                proposal[f] = static_cast<int>(c);
                // The exact pass does not check exactlyTaken, so two fields may take the same
                // column here; ProposedMapping keeps the first.
                exactlyTaken.insert(static_cast<int>(c));
                break;
            }
    }
    // Containment uses only the short title. For field "dept", column "deptname" holds it (shared
    // 4) and "dep" is held by it (shared 3), so "deptname" wins.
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
            // Strictly greater, so on a tie the earlier column stays.
            if (shared > best) {
                best = shared;
                proposal[f] = static_cast<int>(c);
            }
        }
    }
    return proposal;
}

const char* const kIgnoredColumn = "<忽略>";

std::map<std::string, std::string> ProposedMapping(const TResolveClerkObj& reader, int* fromSaved) {
    const std::vector<std::string>& sheet = reader.SheetColumns(); // entry 0 is kIgnoredColumn
    // Entry 0 is dropped, so an index c from ProposeColumns names columns[c], the sheet's column
    // c+1.
    const std::vector<std::string> columns(sheet.begin() + (sheet.empty() ? 0 : 1), sheet.end());
    std::vector<std::string> fullTitles;
    for (const TDicField& f : reader.DicFields().fields)
        fullTitles.push_back(f.cName);
    const std::vector<int> proposal = ProposeColumns(reader.DicFieldsTitle(), columns, fullTitles);
    const std::map<std::string, std::string> saved = reader.SavedMapping();
    std::map<std::string, std::string> mapping;
    std::set<std::string> taken; // one column goes to one field: saved choices first, then in field order
    int restored = 0;
    const auto& fields = reader.DicFields().fields;
    for (size_t f = 0; f < fields.size(); ++f) {
        const auto it = saved.find(fields[f].name);
        // A saved choice counts only while its column is still among the sheet's entries, the
        // ignored marker at entry 0 included. Ignored choices are restored but take no column.
        if (it != saved.end() && std::find(sheet.begin(), sheet.end(), it->second) != sheet.end()) {
            mapping[fields[f].name] = it->second;
            if (it->second != kIgnoredColumn)
                taken.insert(it->second);
            ++restored;
        }
    }
    // A proposed column already taken by a saved choice or an earlier field is dropped, and that
    // field stays unmapped.
    for (size_t f = 0; f < fields.size() && f < proposal.size(); ++f)
        if (!mapping.count(fields[f].name) && proposal[f] >= 0) {
            const std::string& column = columns[static_cast<size_t>(proposal[f])];
            if (taken.insert(column).second)
                mapping[fields[f].name] = column;
        }
    if (fromSaved)
        *fromSaved = restored;
    return mapping;
}

std::string SystemColumn(const TResolveClerkObj& reader, const std::string& nameOrTitle) {
    for (const TDicField& f : reader.DicFields().fields)
        if (SameTextAscii(f.name, nameOrTitle) || f.sName == nameOrTitle)
            return f.name;
    return {};
}

std::string MissingKeyColumn(const TResolveClerkObj& reader) {
    // jobNo is checked first, so only the first missing key column is reported.
    if (reader.IndexMatchXlsField("jobNo").empty())
        return "关键字段【工号】必须选择！";
    if (reader.IndexMatchXlsField("name").empty())
        return "关键字段【姓名】必须选择！";
    return {};
}

std::string ColumnTakenTwice(const std::vector<std::pair<std::string, std::string>>& columnAndField) {
    std::map<std::string, std::string> fieldOf;
    for (const auto& [column, field] : columnAndField) {
        // The first field to claim a column keeps it; the message names both fields.
        const auto [first, fresh] = fieldOf.emplace(column, field);
        if (!fresh)
            return "列【" + column + "】已对应【" + first->second + "】，不能再对应【" + field + "】";
    }
    return {};
}

std::string ApplyMapping(TResolveClerkObj& reader, const std::map<std::string, std::string>& mapping) {
    const std::vector<std::string>& sheet = reader.SheetColumns();
    // Matches are cleared before any check and added only after all pass, so an error return
    // leaves the reader with no matches.
    reader.ResetMatchField();
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const TDicField& f : reader.DicFields().fields) {
        const auto it = mapping.find(f.name);
        if (it == mapping.end() || it->second == kIgnoredColumn)
            continue;
        // Entry 0 is skipped, so the ignored marker is not accepted as a sheet column.
        if (std::find(sheet.begin() + (sheet.empty() ? 0 : 1), sheet.end(), it->second) == sheet.end())
            return "工作表中没有列【" + it->second + "】！";
        // Fields are paired by sName, the name that error messages show.
        chosen.emplace_back(it->second, f.sName);
    }
    if (std::string twice = ColumnTakenTwice(chosen); !twice.empty())
        return twice;
    for (const auto& [column, field] : chosen)
        reader.AddMatchField(column, field);
    // An empty match set is reported before the key columns are checked.
    if (reader.MatchFields().field.empty())
        return "未选择任何导入项！";
    return MissingKeyColumn(reader);
}

} // namespace talvex
