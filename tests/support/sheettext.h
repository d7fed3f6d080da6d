#pragma once

#include <string>
#include <vector>

namespace talvex::test {

// The first sheet of an .xlsx as the import reads it: the header, then the rows; empty when unreadable.
std::vector<std::vector<std::string>> ReadBackFirstSheet(const std::string& path);

} // namespace talvex::test
