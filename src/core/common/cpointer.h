#pragma once

#include <memory>
#include <unistd.h>
#include <utility>

namespace talvex {

// Frees a C library's object with its own function; a null one is left alone.
template <auto Free> struct TCFree {
    template <typename T> void operator()(T* object) const {
        if (object)
            Free(object);
    }
};

// The one owner of a C library's object: TCPtr<zip_t, zip_discard>, TCPtr<pcre2_code, pcre2_code_free>.
template <typename T, auto Free> using TCPtr = std::unique_ptr<T, TCFree<Free>>;

// The one owner of a file descriptor: closed when the owner goes, moved, never copied.
// Where the result of closing matters (a file just written), Close() says it.
class TFd {
public:
    explicit TFd(int fd = -1) noexcept : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Close();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const noexcept { return FFd; }
    explicit operator bool() const noexcept { return FFd >= 0; }
    // Closes now; false when close failed (errno says why). A closed one stays closed.
    bool Close() noexcept {
        if (FFd < 0)
            return true;
        return ::close(std::exchange(FFd, -1)) == 0;
    }

private:
    int FFd;
};

} // namespace talvex
