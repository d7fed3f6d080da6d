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

} // namespace talvex::test
