#pragma once

#include <memory>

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

} // namespace talvex
