#pragma once

#include <string>
#include <vector>

namespace talvex {

// For each field title, the index of the workbook column proposed for it, or -1.
// An exact title (blanks and letter case aside) wins; otherwise, among the columns whose
// title holds the field's title or is held in it, the one sharing the longest title, the
// first in sheet order on a tie. A column that is exactly some other field's is not
// proposed for a field it only resembles.
std::vector<int> ProposeColumns(const std::vector<std::string>& fieldTitles, const std::vector<std::string>& columns);

} // namespace talvex
