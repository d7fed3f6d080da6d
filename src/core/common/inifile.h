#pragma once

#include <string>
#include <vector>

namespace talvex {

// An INI file read and written key by key, as the platform's profile functions
// do: every call opens the file, a written key is updated in place, a missing
// section or key is added, and every other line stays as it was. Section and
// key names are matched without regard to case; the first occurrence counts.
// Files are written in the encoding they were read in; new files are GBK and
// readable by their owner only.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return FPath; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const; // any non-zero integer is true

    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value); // 1 / 0

    const std::string& GetLastError() const { return FLastError; }

private:
    struct TContent {
        std::vector<std::string> lines; // UTF-8, without line ends
        bool utf8 = false;
        bool bom = false;
        bool crlf = false;
        bool exists = false;
    };
    TContent Load() const;

    std::string FPath;
    std::string FLastError;
};

} // namespace talvex
