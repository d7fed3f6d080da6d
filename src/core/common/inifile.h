#pragma once

#include <string>
#include <vector>

namespace talvex {

// An INI file read and written key by key, as the platform's profile functions
// do: every call opens the file, a written key is updated in place, a missing
// section or key is added, and every other line stays as it was. Section and
// key names are matched without regard to case; the first occurrence counts.
// A write changes the bytes of the one line it writes (or adds) and no other;
// the new line takes the file's encoding. New files are GBK and readable by their
// owner only. A file whose encoding cannot be told is read as best it can be and
// never written.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return FPath; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key,
                  bool def) const; // any non-zero integer is true

    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value); // 1 / 0

    const std::string& GetLastError() const { return FLastError; }

private:
    enum class TEncoding { Gbk, Utf8, Unknown };
    struct TContent {
        std::string mark;               // the byte-order mark, kept as it was
        std::vector<std::string> raw;   // each line's bytes, without its line end
        std::vector<std::string> ends;  // each line's own end: "\r\n", "\n" or "" for an unended last line
        std::vector<std::string> lines; // the same lines as UTF-8
        TEncoding encoding = TEncoding::Gbk;
        std::string eol = "\n"; // for lines added
        bool exists = false;
    };
    TContent Load() const;

    std::string FPath;
    std::string FLastError;
};

} // namespace talvex
