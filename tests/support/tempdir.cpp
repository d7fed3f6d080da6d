/*
 * Provides a temporary directory that removes itself, with file read and write helpers, and the
 * path of a test data fixture. It also provides a scope that lowers the process's soft file-size
 * limit and then restores both the limit and the previous SIGXFSZ handler.
 */
#include "support/tempdir.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talvex::test {

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvex-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the path of the directory it
    // created.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern + "/";
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error-code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(FPath, ec);
}

void TTempDir::Write(const std::string& name, const std::string& bytes) const {
    // For a nested name such as "a/b.txt", the parent directories are created first.
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream out(File(name), std::ios::binary);
    out << bytes;
}

std::string TTempDir::Read(const std::string& name) const {
    // A file that is missing or unreadable gives an empty string.
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string DataFile(const std::string& name) {
    return std::string(TALVEX_TEST_DATA) + "/" + name;
}

TFileSizeLimit::TFileSizeLimit(unsigned long bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed; the hard limit stays, and the destructor puts back the old
    // soft value.
    FOldSoft = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = FOldSoft;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The handler is restored after the limit, so no write made between the two steps can meet the
    // lower limit with the default SIGXFSZ action.
    std::signal(SIGXFSZ, FOldHandler);
}

} // namespace talvex::test
