#include "fileutil.h"

#include <filesystem>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cpointer.h"

namespace talvex {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool WriteFileReplacing(const std::string& given, const std::string& bytes, mode_t newFileMode,
                        std::string& error) {
    // A link is the user's: the file it points at is replaced, and the link stays a link.
    std::string path = given;
    std::error_code ec;
    if (std::filesystem::is_symlink(given, ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(given, ec);
        if (!ec)
            path = (target.is_absolute() ? target : std::filesystem::path(given).parent_path() / target)
                       .string();
    }
    mode_t mode = newFileMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // A file its owner made read-only is read, never rewritten (a rename would get past the mode).
        if ((mode & S_IWUSR) == 0) {
            error = path + " is read-only: it is not rewritten";
            return false;
        }
    }
    // A fresh, exclusive name: two writers of one file never share a temporary.
    std::string temp = path + ".XXXXXX";
    TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd.Get(), mode); // the umask must not widen or narrow what was asked for
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            fd.Close();
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd.Get()) == 0;
    const int syncErrno = errno;
    const bool closed = fd.Close();
    if (!synced || !closed) {
        error = "cannot write " + temp + ": " + std::strerror(synced ? errno : syncErrno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace talvex
