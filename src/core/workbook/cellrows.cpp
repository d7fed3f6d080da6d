/*
 * Stores sheet rows as varint-prefixed byte runs in large blocks, and fills them through a
 * builder. Each row is a varint cell count followed by each cell's varint length and bytes.
 * TCellRows::Put measures a row, Begin reserves its room and writes the count, and WriteCell fills
 * in the cells; TCellRow walks the same layout back. TCellRowsBuilder gathers one row's cells as
 * strings and stores the row when another row starts. Cells for rows already stored wait aside
 * until Flush rewrites those rows.
 */
#include "cellrows.h"

#include "common/varint.h"
#include "workbook/workbook.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace talvex {

namespace {

// The smallest size a block is given.
constexpr size_t kBlockBytes = size_t{1} << 20;

} // namespace

TCellRow::TCellRow(const uint8_t* bytes) {
    // A null row pointer, as stored for an empty row, leaves the count at 0.
    if (bytes)
        FCells = ReadVarint(bytes, FCount);
}

void TCellRow::iterator::Load() {
    // Nothing is read at the end, so end() and an exhausted iterator both carry FLeft 0 and
    // compare equal.
    if (FLeft == 0)
        return;
    size_t length;
    const uint8_t* text = ReadVarint(FAt, length);
    FCell = std::string_view(reinterpret_cast<const char*>(text), length);
    FNext = text + length;
}

std::string_view TCellRow::operator[](size_t column) const {
    // Columns past the stored cells read as empty, matching the rule that trailing empty cells are
    // not kept.
    if (column >= FCount)
        return {};
    const uint8_t* at = FCells;
    // Each step decodes a length and jumps over the text, so reading column 3 walks past cells 0
    // to 2.
    for (size_t c = 0;; ++c) {
        size_t length;
        at = ReadVarint(at, length);
        if (c == column)
            return {reinterpret_cast<const char*>(at), length};
        at += length;
    }
}

bool TCellRow::Blank() const {
    for (const std::string_view cell : *this)
        if (!std::all_of(cell.begin(), cell.end(),
                         [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
            return false;
    return true;
}

std::vector<std::string> TCellRow::Strings(size_t width) const {
    std::vector<std::string> out;
    // Padding with empty strings restores trailing cells the store dropped: a 2-cell row read with
    // width 5 gives 5 strings.
    out.reserve(std::max(width, FCount));
    for (const std::string_view cell : *this)
        out.emplace_back(cell);
    if (out.size() < width)
        out.resize(width);
    return out;
}

size_t TCellRows::LengthSize(size_t length) {
    return VarintSize(length);
}

uint8_t* TCellRows::WriteCell(uint8_t* at, std::string_view cell) {
    at = WriteVarint(at, cell.size());
    if (!cell.empty())
        std::memcpy(at, cell.data(), cell.size());
    return at + cell.size();
}

uint8_t* TCellRows::Begin(size_t row, size_t count, size_t bytes) {
    // Rows between the old size and `row` become null, that is, empty.
    if (FRows.size() <= row)
        FRows.resize(row + 1, nullptr);
    // A row without text keeps no bytes; Put then writes nothing, because its count is 0.
    if (count == 0) {
        FRows[row] = nullptr;
        return nullptr;
    }
    // need includes the count's own varint. If each varint takes one byte, 3 cells of 10 bytes
    // need 1 + 3×11 = 34.
    const size_t need = VarintSize(count) + bytes;
    if (need > FFreeLeft) {
        // A row larger than a block gets a block of its own; the rest of the current one stays free.
        const size_t size = std::max(need, kBlockBytes);
        FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
        FBlockBytes += size;
        // size equals need only for a row larger than a block. If the current block still has
        // room, it stays the free block; otherwise the large block becomes current and its free
        // space drops to 0.
        if (size == need && FFreeLeft > 0) {
            // The current block keeps taking the rows that come after this large one.
            uint8_t* own = FBlocks.back().get();
            FRows[row] = own;
            return WriteVarint(own, count);
        }
        FFree = FBlocks.back().get();
        FFreeLeft = size;
    }
    uint8_t* at = FFree;
    FRows[row] = at;
    FFree += need;
    FFreeLeft -= need;
    return WriteVarint(at, count);
}

void TCellRows::EraseFront(size_t count) {
    // The count is clamped, so erasing more rows than exist empties the index. The blocks are kept
    // until clear.
    FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(std::min(count, FRows.size())));
}

void TCellRows::clear() {
    FRows.clear();
    // This lets the index's capacity, which MemoryBytes counts, be released as well.
    FRows.shrink_to_fit();
    FBlocks.clear();
    FFree = nullptr;
    FFreeLeft = 0;
    FBlockBytes = 0;
}

void TCellRowsBuilder::Put(size_t row, size_t column, std::string_view text) {
    // Empty text is skipped entirely: it neither widens the column range nor starts a row.
    if (text.empty())
        return;
    FFirst = std::min(FFirst, column);
    FEnd = std::max(FEnd, column + 1);
    if (row != FRow) {
        // A row index below the store's size goes to FLate. A higher one closes the current row
        // and starts a new one.
        if (row < FRows.size()) { // a row stored already
            FLate.push_back({row, column, std::string(text)});
            FLateBytes += text.size() + sizeof(TLate);
            return;
        }
        StoreRow();
        FRow = row;
    }
    if (FCells.size() <= column)
        FCells.resize(column + 1);
    // FCells keeps strings from earlier rows for their capacity, so cells from FUsed up to
    // `column` are cleared: with FUsed 1 and column 4, cells 1 to 4 are cleared.
    for (; FUsed <= column; ++FUsed)
        FCells[FUsed].clear();
    FPending += text.size() + 1;
    FCells[column].assign(text);
}

size_t TCellRowsBuilder::ProjectedBytes() const {
    return ProjectedSheetBytes(FRows) + 2 * FPending + FLateBytes;
}

void TCellRowsBuilder::StoreRow() {
    // SIZE_MAX marks that no row is being filled, so a second StoreRow, or one before any Put,
    // does nothing.
    if (FRow == SIZE_MAX)
        return;
    FRows.Put(FRow, std::span<const std::string>(FCells.data(), FUsed));
    FRow = SIZE_MAX;
    FUsed = 0;
    FPending = 0;
}

void TCellRowsBuilder::Flush() {
    StoreRow();
    if (FLate.empty())
        return;
    // Row by row, each cell after the ones stored before it and in the order it came.
    std::stable_sort(FLate.begin(), FLate.end(),
                     [](const TLate& a, const TLate& b) { return a.row < b.row; });
    for (size_t i = 0; i < FLate.size();) {
        const size_t row = FLate[i].row;
        // Each late row is handled once: it is read back, merged, and Put again, which writes it
        // to fresh room and repoints the row.
        std::vector<std::string> cells = FRows[row].Strings();
        for (; i < FLate.size() && FLate[i].row == row; ++i) {
            if (cells.size() <= FLate[i].column)
                cells.resize(FLate[i].column + 1);
            cells[FLate[i].column] = std::move(FLate[i].text);
        }
        FRows.Put(row, cells);
    }
    // Swapping with an empty vector releases FLate's memory, which clear alone would keep.
    std::vector<TLate>().swap(FLate);
    FLateBytes = 0;
}

} // namespace talvex
