// Single-file web pages: the MIME parts, their transfer encodings and charsets.
#include "fuzzcommon.h"

#include "common/textcodec.h"
#include "resume/resumedecode.h"

int FuzzMhtml(const uint8_t* data, size_t size) {
    using namespace talvex;
    TResumeDocument doc;
    std::string error;
    TResumeDecodeLimits limits;
    limits.maxImages = 4;
    if (!DecodeMhtml(std::string(reinterpret_cast<const char*>(data), size), doc, error, limits))
        return 0;
    // Whatever the charset said, the rules get UTF-8, and the pictures stay within their bound.
    if (!IsValidUtf8(doc.text) || doc.images.size() > limits.maxImages)
        __builtin_trap();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzMhtml)
