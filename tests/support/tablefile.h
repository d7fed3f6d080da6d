#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/recordset.h"

namespace talvex::test {

using TColumns = std::vector<std::pair<std::string, TFieldType>>;
using TRows = std::vector<std::vector<TVariant>>; // an empty variant leaves the cell null

// Writes a record-set file with the given columns and rows; false when it cannot.
bool WriteTable(const std::string& path, const TColumns& columns, const TRows& rows);

} // namespace talvex::test
