#pragma once

// The record layer of an Excel 97-2003 workbook stream: records, their CONTINUE
// records, and the strings inside them. Every read is checked against the bytes
// that are there; nothing trusts a length the file states.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace talvex::biff {

enum : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kDimensions = 0x0200,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500; // the version a BOF states

constexpr size_t kMaxCellChars = 32767; // what Excel keeps in a cell; more is cut off

struct TRecord {
    uint16_t id = 0;
    size_t offset = 0; // of the payload in the stream
    size_t length = 0;
};

using TBytes = std::span<const uint8_t>;

// Walks the records of a stream from an offset.
class TRecordCursor {
public:
    TRecordCursor(TBytes stream, size_t offset) : FStream(stream), FOffset(offset) {}

    // False at the end of the stream, or when a record runs past it (Damaged() tells).
    bool Next(TRecord& record);
    bool Damaged() const { return FDamaged; }
    // The payload of a record and of the CONTINUE records right after it, which the cursor steps over.
    std::vector<TBytes> WithContinues(const TRecord& record);
    TBytes Payload(const TRecord& record) const { return FStream.subspan(record.offset, record.length); }

private:
    TBytes FStream;
    size_t FOffset;
    bool FDamaged = false;
};

// Reads little-endian fields from a payload split over CONTINUE records. Numbers
// and skipped bytes run straight across the pieces; the characters of a string do
// not: each piece they continue in starts with a fresh flags byte.
class TPayloadReader {
public:
    // One record: no allocation, as this is the path of every cell.
    explicit TPayloadReader(TBytes payload) : FSingle(payload), FPieces(&FSingle, 1) {}
    // Pieces the caller keeps alive while reading.
    explicit TPayloadReader(std::span<const TBytes> pieces) : FPieces(pieces) {}
    TPayloadReader(const TPayloadReader&) = delete;
    TPayloadReader& operator=(const TPayloadReader&) = delete;

    bool U8(uint8_t& value);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool F64(double& value);
    bool Skip(size_t count);
    bool AtEnd(); // nothing left in this piece or any after it

    // XLUnicodeString: a character count of 1 or 2 bytes, a flags byte, the characters.
    bool String(bool shortCount, std::string& text);
    // The rich, extended string of the shared string table: formatting runs and
    // phonetic data follow the characters and are skipped.
    bool RichString(std::string& text);

private:
    bool Bytes(uint8_t* out, size_t count);
    bool Characters(size_t count, bool wide, std::string& text);

    TBytes FSingle;
    std::span<const TBytes> FPieces;
    size_t FPiece = 0, FPos = 0;
};

// The text of an error value (#N/A, #DIV/0!, ...); empty for a code Excel does not use.
std::string ErrorText(uint8_t code);

// RK: a compressed number, an integer or the high 30 bits of a double, maybe divided by 100.
double RkValue(uint32_t rk);

} // namespace talvex::biff
