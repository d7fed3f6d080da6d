/*
 * Reads the record layer of an Excel BIFF stream without trusting any stated length. TRecordCursor
 * steps over 4-byte little-endian headers (id, then length) and marks itself damaged when a header
 * or payload runs past the stream. WithContinues gathers a record's payload, plus the CONTINUE
 * payloads that follow it, into pieces. TPayloadReader reads those pieces as one run for numbers
 * and skips, but as separately flagged runs for string characters. ErrorText and RkValue decode
 * cell values.
 */
#include "biffrecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/textcodec.h"

namespace talvex::biff {

bool TRecordCursor::Next(TRecord& record) {
    // A damaged cursor stays stopped: every later call returns false without reading.
    if (FDamaged || FOffset >= FStream.size())
        return false;
    // Fewer than 4 bytes cannot hold a header, so a stream ending in 2 stray bytes is damaged, not
    // simply ended.
    if (FStream.size() - FOffset < 4) {
        FDamaged = true;
        return false;
    }
    const uint8_t* p = FStream.data() + FOffset;
    record.id = static_cast<uint16_t>(p[0] | p[1] << 8);
    // For example, header bytes 3C 00 10 20 give id 0x003C and length 0x2010, which is 8208.
    record.length = static_cast<size_t>(p[2] | p[3] << 8);
    // Here record.offset is at most the stream size, so the length check below subtracts without
    // wrapping.
    record.offset = FOffset + 4;
    // Excel writes at most 8224 bytes a record; a longer one from another writer is
    // read as long as it lies inside the stream.
    if (record.length > FStream.size() - record.offset) {
        FDamaged = true;
        return false;
    }
    FOffset = record.offset + record.length;
    return true;
}

std::vector<TBytes> TRecordCursor::WithContinues(const TRecord& record) {
    std::vector<TBytes> pieces{Payload(record)};
    for (;;) {
        // A copy peeks ahead, so a record that is not a CONTINUE, or a damaged one, is left for
        // the next Next. Only an accepted CONTINUE advances this cursor.
        TRecordCursor peek = *this;
        TRecord next;
        if (!peek.Next(next) || next.id != kContinue)
            break;
        pieces.push_back(Payload(next));
        *this = peek;
    }
    return pieces;
}

bool TPayloadReader::Bytes(uint8_t* out, size_t count) {
    while (count > 0) {
        if (FPiece >= FPieces.size())
            return false;
        const TBytes piece = FPieces[FPiece];
        // n is what this piece still holds, so a U32 whose first 2 bytes end one piece takes its
        // other 2 from the start of the next.
        const size_t n = std::min(count, piece.size() - FPos);
        // A null out, as Skip passes, advances without copying.
        if (out) {
            std::memcpy(out, piece.data() + FPos, n);
            out += n;
        }
        FPos += n;
        count -= n;
        // The piece index moves on only while more is wanted, so after an exact read FPos sits at
        // the piece's end; AtEnd and Characters step past that.
        if (FPos == piece.size() && count > 0) {
            ++FPiece;
            FPos = 0;
        }
    }
    return true;
}

bool TPayloadReader::U8(uint8_t& value) {
    return Bytes(&value, 1);
}

bool TPayloadReader::U16(uint16_t& value) {
    uint8_t b[2];
    if (!Bytes(b, 2))
        return false;
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool TPayloadReader::U32(uint32_t& value) {
    uint8_t b[4];
    if (!Bytes(b, 4))
        return false;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool TPayloadReader::F64(double& value) {
    uint8_t b[8];
    if (!Bytes(b, 8))
        return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    value = std::bit_cast<double>(bits);
    return true;
}

bool TPayloadReader::Skip(size_t count) {
    return Bytes(nullptr, count);
}

bool TPayloadReader::AtEnd() {
    // Empty pieces are passed over too, so a trailing zero-length CONTINUE still reads as the end.
    while (FPiece < FPieces.size() && FPos == FPieces[FPiece].size()) {
        ++FPiece;
        FPos = 0;
    }
    return FPiece >= FPieces.size();
}

bool TPayloadReader::Characters(size_t count, bool wide, std::string& text) {
    std::u16string units;
    // Capped so that a stated count of 65535 reserves no more than a cell keeps.
    units.reserve(std::min(count, kMaxCellChars));
    while (count > 0) {
        if (FPiece >= FPieces.size())
            return false;
        if (FPos == FPieces[FPiece].size()) {
            // The characters go on in the next CONTINUE, which states their width afresh.
            if (++FPiece >= FPieces.size() || FPieces[FPiece].empty())
                return false;
            // Bit 0 set means 2-byte UTF-16 units; clear means 1-byte characters, each widened to
            // one unit.
            wide = (FPieces[FPiece][0] & 0x01) != 0;
            FPos = 1;
        }
        const TBytes piece = FPieces[FPiece];
        const size_t width = wide ? 2 : 1;
        // Only whole characters from this piece: with 5 bytes left of wide text, n is 2, and the
        // odd byte gives n 0 on the next pass.
        const size_t n = std::min(count, (piece.size() - FPos) / width);
        if (n == 0)
            return false; // half a character before the end of the record
        const uint8_t* p = piece.data() + FPos;
        // Units beyond kMaxCellChars are read over but dropped, so the position still ends after
        // the whole string.
        for (size_t i = 0; i < n && units.size() < kMaxCellChars; ++i)
            units.push_back(wide ? static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8)
                                 : static_cast<char16_t>(p[i]));
        FPos += n * width;
        count -= n;
    }
    text = Utf16ToUtf8(units);
    return true;
}

bool TPayloadReader::String(bool shortCount, std::string& text) {
    uint8_t count8 = 0, flags = 0;
    uint16_t count = 0;
    // shortCount picks a 1-byte count. Both forms then read one flags byte, whose bit 0 gives the
    // width.
    if (shortCount ? !U8(count8) : !U16(count))
        return false;
    if (shortCount)
        count = count8;
    if (!U8(flags))
        return false;
    return Characters(count, (flags & 0x01) != 0, text);
}

bool TPayloadReader::RichString(std::string& text) {
    uint16_t count = 0, runs = 0;
    uint8_t flags = 0;
    uint32_t phonetic = 0;
    if (!U16(count) || !U8(flags))
        return false;
    // Flag 0x08 adds a 2-byte run count and flag 0x04 a 4-byte phonetic size. Both are read before
    // the characters and skipped after them; each run takes 4 bytes, so 3 runs skip 12.
    if ((flags & 0x08) && !U16(runs))
        return false;
    if ((flags & 0x04) && !U32(phonetic))
        return false;
    return Characters(count, (flags & 0x01) != 0, text) && Skip(size_t{runs} * 4) && Skip(phonetic);
}

std::string ErrorText(uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return {};
    }
}

double RkValue(uint32_t rk) {
    double value = 0;
    // With bit 1 set, the top 30 bits are a signed integer kept by the arithmetic shift: rk 0x19B
    // gives 102, and bit 0 then makes it 1.02. Otherwise the bits, with the low two cleared,
    // become the high half of a double.
    if (rk & 0x02)
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    else
        value = std::bit_cast<double>(static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32);
    return (rk & 0x01) ? value / 100 : value;
}

} // namespace talvex::biff
