#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talvex {
struct TSheetText;
}

namespace talvex::test {

// The data rows of a sheet, each as wide as its header.
std::vector<std::vector<std::string>> Grid(const TSheetText& sheet);
// One data row of a sheet, as wide as its header.
std::vector<std::string> Row(const TSheetText& sheet, size_t row);

// The first sheet of an .xlsx as the import reads it: the header, then the rows; empty when unreadable.
std::vector<std::vector<std::string>> ReadBackFirstSheet(const std::string& path);

} // namespace talvex::test
