// Word documents: the zip package, document.xml and its relations to the pictures.
#include "fuzzcommon.h"

#include "resume/resumedecode.h"

int FuzzDocx(const uint8_t* data, size_t size) {
    using namespace talvex;
    TResumeDocument doc;
    std::string error;
    TResumeDecodeLimits limits;
    limits.maxPartBytes = 4u << 20; // a bomb stops here instead of filling memory
    limits.maxImages = 4;
    if (DecodeDocx(std::string(reinterpret_cast<const char*>(data), size), doc, error, limits) &&
        doc.images.size() > limits.maxImages)
        __builtin_trap();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzDocx)
