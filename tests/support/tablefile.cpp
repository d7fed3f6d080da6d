/*
 * Builds a record set in memory from column definitions and rows and saves it to the path,
 * returning false at the first step that fails.
 */
#include "support/tablefile.h"

namespace talvex::test {

bool WriteTable(const std::string& path, const TColumns& columns, const TRows& rows) {
    TRecordSet set;
    for (const auto& [name, type] : columns)
        if (!set.AddField(name, type, IsTextField(type) ? 255 : 0))
            return false;
    if (!set.CreateDataSet())
        return false;
    for (const auto& row : rows) {
        if (!set.Append())
            return false;
        // Values past the column count are ignored, and short rows leave their trailing cells
        // unset. Empty variants are skipped, so those cells stay null.
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i)
            if (!row[i].IsEmpty() && !set.SetValue(static_cast<int>(i), row[i]))
                return false;
        if (!set.Post())
            return false;
    }
    return set.SaveToFile(path);
}

} // namespace talvex::test
