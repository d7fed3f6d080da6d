#pragma once

#include <map>
#include <string>
#include <vector>

namespace talvex {

// For each field title, the index of the workbook column proposed for it, or -1.
// An exact title (blanks and letter case aside) wins; otherwise, among the columns whose
// title holds the field's title or is held in it, the one sharing the longest title, the
// first in sheet order on a tie. A column that is exactly some other field's is not
// proposed for a field it only resembles. A field's full title (fullTitles, in the same
// order, may be empty) counts as exactly as its short one.
std::vector<int> ProposeColumns(const std::vector<std::string>& fieldTitles,
                                const std::vector<std::string>& columns,
                                const std::vector<std::string>& fullTitles = {});

class TResolveClerkObj;

// Written for a system column the clerk left out on purpose.
extern const char* const kIgnoredColumn; // "<忽略>"

// The columns an import of the open sheet takes: what was confirmed last time for these
// titles first, the automatic proposal for the rest. System column name → workbook column
// title (kIgnoredColumn for one left out); columns with nothing to propose are absent.
// fromSaved, when given, counts the choices that came from the saved mapping.
std::map<std::string, std::string> ProposedMapping(const TResolveClerkObj& reader, int* fromSaved = nullptr);

// The system column named by its name ("jobNo") or its title ("工号"), or empty.
std::string SystemColumn(const TResolveClerkObj& reader, const std::string& nameOrTitle);

// The message that refuses a match without the key columns, or empty when they are there.
std::string MissingKeyColumn(const TResolveClerkObj& reader);

// The message that refuses one workbook column matched to two system columns
// ("列【X】已对应【A】，不能再对应【B】"), or empty. The pairs are (column, field title) in field order.
std::string ColumnTakenTwice(const std::vector<std::pair<std::string, std::string>>& columnAndField);

// Sets the reader's matches from a mapping; the message that refuses it (nothing matched,
// a workbook column that is not in the sheet or matched twice, a key column missing), or empty.
std::string ApplyMapping(TResolveClerkObj& reader, const std::map<std::string, std::string>& mapping);

} // namespace talvex
