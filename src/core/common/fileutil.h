#pragma once

#include <string>
#include <sys/types.h>

namespace talvex {

bool FileExists(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Writes a new file beside the old one and renames it over, so that a failed
// write leaves the old file as it was. A new file gets the given mode; an
// existing one keeps its own. A symbolic link is written through to its target;
// a file without its owner's write permission is refused, not replaced.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t newFileMode,
                        std::string& error);

} // namespace talvex
