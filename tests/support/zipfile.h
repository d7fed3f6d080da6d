#pragma once

#include <string>
#include <utility>
#include <vector>

namespace talvex::test {

// A zip file of the given parts (name, content), deflated, in that order.
bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts);

} // namespace talvex::test
