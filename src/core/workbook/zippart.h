#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <zip.h>

#include "common/cpointer.h"

namespace talvex {

// One part of a zip package read as a stream of chunks: the handle is owned, the part's
// size is bounded, and with readAhead a second thread inflates a few chunks ahead of the
// reader (a sheet is parsed while the next chunks are inflated).
class TZipPartStream {
public:
    enum class TStatus { Chunk, End, Missing, Damaged, TooLarge };

    TZipPartStream(zip_t* archive, const std::string& entry, size_t maxBytes, bool readAhead);
    ~TZipPartStream();
    TZipPartStream(const TZipPartStream&) = delete;
    TZipPartStream& operator=(const TZipPartStream&) = delete;

    // The next chunk (Chunk), the end of the part (End, size 0), or why there is none.
    TStatus Next(const char*& data, size_t& size);
    // The reader's words for a status that is no chunk ("the workbook has no part …").
    std::string Error(TStatus status) const;

private:
    struct TReadAhead;
    TStatus ReadDirect(const char*& data, size_t& size);

    std::string FEntry;
    size_t FMaxBytes;
    size_t FTotal = 0;
    TCPtr<zip_file_t, zip_fclose> FFile;
    std::unique_ptr<char[]> FBuffer;
    std::unique_ptr<TReadAhead> FAhead; // after FFile: the inflating thread stops before its file closes
};

} // namespace talvex
