/*
 * Reads one zip entry as a series of chunks: directly into a single 64 KiB buffer, or from a ring
 * of four 256 KiB chunks that a second thread fills ahead of the reader. Next returns a view into
 * that storage, valid until the next call. The ring's two sides share the produced and consumed
 * counters under one mutex, each slot being a counter modulo four. Error turns any non-chunk
 * status into words naming the entry.
 */
#include "zippart.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace talvex {

namespace {
constexpr size_t kDirectChunk = 1 << 16;
constexpr size_t kAheadChunk = 1 << 18;
constexpr size_t kAheadChunks = 4;
} // namespace

// Inflating on a thread of its own, up to kAheadChunks ahead of the reader.
struct TZipPartStream::TReadAhead {
    struct TChunk {
        std::vector<char> bytes = std::vector<char>(kAheadChunk);
        zip_int64_t size = 0;
    };
    std::vector<TChunk> chunks = std::vector<TChunk>(kAheadChunks);
    std::mutex mutex;
    std::condition_variable changed;
    size_t produced = 0, consumed = 0;
    bool stop = false, readFailed = false, tooBig = false;
    bool handedOut = false; // the reader holds chunks[consumed]
    std::jthread inflater;  // last: joined before what it fills goes

    TReadAhead(zip_file_t* file, size_t maxBytes) {
        inflater = std::jthread([this, file, maxBytes] {
            size_t total = 0;
            for (;;) {
                std::unique_lock lock(mutex);
                // Waits while all four slots are unread or held; the slot the reader holds stays
                // counted until it asks for the next one, so it is never overwritten.
                changed.wait(lock, [&] { return stop || produced - consumed < kAheadChunks; });
                if (stop)
                    return;
                TChunk& chunk = chunks[produced % kAheadChunks];
                // The lock is released during inflation so the reader can consume other slots
                // meanwhile.
                lock.unlock();
                chunk.size = zip_fread(file, chunk.bytes.data(), chunk.bytes.size());
                total += chunk.size > 0 ? static_cast<size_t>(chunk.size) : 0;
                lock.lock();
                readFailed = chunk.size < 0;
                tooBig = total > maxBytes;
                ++produced;
                changed.notify_all();
                // The thread ends at the end of the entry, on a read error or past the byte limit;
                // the reader must not call Next again after the status it is shown then.
                if (chunk.size <= 0 || tooBig)
                    return;
            }
        });
    }
    ~TReadAhead() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        // Setting stop wakes a waiting inflater; the jthread member, destroyed first, then joins
        // it before the chunks and the mutex go.
        changed.notify_all();
    }

    TStatus Next(const char*& data, size_t& size) {
        std::unique_lock lock(mutex);
        if (handedOut) {
            // The chunk handed out last is done with: its place may be filled again.
            handedOut = false;
            ++consumed;
            changed.notify_all();
        }
        changed.wait(lock, [&] { return produced > consumed; });
        const TChunk& chunk = chunks[consumed % kAheadChunks];
        const bool last = produced == consumed + 1;
        // A failure is reported only at the slot that caused it, after every good chunk before it
        // has been handed out.
        if (readFailed && last)
            return TStatus::Damaged;
        if (tooBig && last)
            return TStatus::TooLarge;
        handedOut = true;
        data = chunk.bytes.data();
        size = static_cast<size_t>(chunk.size);
        return chunk.size == 0 ? TStatus::End : TStatus::Chunk;
    }
};

TZipPartStream::TZipPartStream(zip_t* archive, const std::string& entry, size_t maxBytes, bool readAhead)
    : FEntry(entry), FMaxBytes(maxBytes), FFile(zip_fopen(archive, entry.c_str(), 0)) {
    // A file that fails to open leaves FFile null, and Next then reports Missing.
    if (!FFile)
        return;
    if (readAhead)
        FAhead = std::make_unique<TReadAhead>(FFile.get(), maxBytes);
    else
        FBuffer = std::make_unique<char[]>(kDirectChunk);
}

TZipPartStream::~TZipPartStream() = default;

TZipPartStream::TStatus TZipPartStream::Next(const char*& data, size_t& size) {
    data = nullptr;
    size = 0;
    if (!FFile)
        return TStatus::Missing;
    return FAhead ? FAhead->Next(data, size) : ReadDirect(data, size);
}

TZipPartStream::TStatus TZipPartStream::ReadDirect(const char*& data, size_t& size) {
    const zip_int64_t n = zip_fread(FFile.get(), FBuffer.get(), kDirectChunk);
    if (n < 0)
        return TStatus::Damaged;
    // For example, with maxBytes 100,000, the first 65,536 bytes pass and the second read brings
    // the total over, so TooLarge is returned and that chunk is never handed out.
    FTotal += static_cast<size_t>(n);
    if (FTotal > FMaxBytes)
        return TStatus::TooLarge;
    data = FBuffer.get();
    size = static_cast<size_t>(n);
    return n == 0 ? TStatus::End : TStatus::Chunk;
}

std::string TZipPartStream::Error(TStatus status) const {
    switch (status) {
    case TStatus::Missing:
        return "the workbook has no part " + FEntry;
    case TStatus::Damaged:
        return "the workbook is damaged (" + FEntry + ")";
    case TStatus::TooLarge:
        return "a part of the workbook is larger than allowed (" + FEntry + ")";
    case TStatus::Chunk:
    case TStatus::End:
        break;
    }
    return {};
}

} // namespace talvex
