#pragma once

#include <string>

namespace talvex::test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; } // with a trailing "/"
    std::string File(const std::string& name) const { return FPath + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string FPath;
};

std::string DataFile(const std::string& name); // a fixture of tests/data

// While it lives, no file of this process can grow past the given size: writes fail
// as on a full disk, even for root, whom permission bits do not stop.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(unsigned long bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    unsigned long FOldSoft;
    void (*FOldHandler)(int);
};

} // namespace talvex::test
