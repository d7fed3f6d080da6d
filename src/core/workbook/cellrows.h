#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvex {

// One row of a TCellRows: its cells in order. A row keeps no empty cells at its end, so
// a cell past size() reads as empty text.
class TCellRow {
public:
    TCellRow() = default;
    explicit TCellRow(const uint8_t* bytes);

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    // Walks the row: cheap for the widths sheets have, not meant for random access in a loop.
    std::string_view operator[](size_t column) const;
    // Whether every cell holds only blanks and control characters.
    bool Blank() const;
    std::vector<std::string> Strings(size_t width = 0) const; // padded to width

    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const uint8_t* at, size_t left) : FAt(at), FLeft(left) { Load(); }
        std::string_view operator*() const { return FCell; }
        iterator& operator++() {
            FAt = FNext;
            --FLeft;
            Load();
            return *this;
        }
        bool operator==(const iterator& other) const { return FLeft == other.FLeft; }

    private:
        void Load();
        const uint8_t* FAt = nullptr;
        const uint8_t* FNext = nullptr;
        size_t FLeft = 0;
        std::string_view FCell;
    };
    iterator begin() const { return {FCells, FCount}; }
    iterator end() const { return {nullptr, 0}; }

private:
    const uint8_t* FCells = nullptr; // after the count
    size_t FCount = 0;
};

// A sheet's rows of text cells held compactly: every row's cells one after another in a
// few large blocks, each cell a length and its UTF-8 bytes, and one pointer a row.
// A million-row sheet then costs about its own text plus a byte or two a cell, where
// a string per cell would cost 32 bytes before any text.
class TCellRows {
public:
    TCellRows() = default;
    TCellRows(TCellRows&&) noexcept = default;
    TCellRows& operator=(TCellRows&&) noexcept = default;

    size_t size() const { return FRows.size(); }
    bool empty() const { return FRows.empty(); }
    TCellRow operator[](size_t row) const { return TCellRow(FRows[row]); }
    TCellRow back() const { return (*this)[FRows.size() - 1]; }

    template <typename Cells> void push_back(const Cells& cells) { Put(FRows.size(), cells); }
    // Sets row `row`, adding empty rows before it where the store is shorter.
    template <typename Cells> void Put(size_t row, const Cells& cells) {
        size_t count = 0, bytes = 0, i = 0;
        for (const auto& cell : cells) {
            ++i;
            if (!std::string_view(cell).empty())
                count = i;
        }
        i = 0;
        for (const auto& cell : cells)
            if (i++ < count)
                bytes += std::string_view(cell).size() + LengthSize(std::string_view(cell).size());
        uint8_t* at = Begin(row, count, bytes);
        i = 0;
        for (const auto& cell : cells)
            if (i++ < count)
                at = WriteCell(at, cell);
    }
    void pop_back() { FRows.pop_back(); }
    void EraseFront(size_t count);
    template <typename Pred> void EraseIf(Pred pred) {
        size_t kept = 0;
        for (size_t r = 0; r < FRows.size(); ++r)
            if (!pred((*this)[r]))
                FRows[kept++] = FRows[r];
        FRows.resize(kept);
    }
    void clear();
    // The memory the rows hold, blocks and row pointers.
    size_t MemoryBytes() const { return FBlockBytes + FRows.capacity() * sizeof(const uint8_t*); }

private:
    static size_t LengthSize(size_t length);
    static uint8_t* WriteCell(uint8_t* at, std::string_view cell);
    // Room for a row of `count` cells taking `bytes` after its count, the count written.
    uint8_t* Begin(size_t row, size_t count, size_t bytes);

    std::vector<const uint8_t*> FRows; // null for an empty row
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
    uint8_t* FFree = nullptr;
    size_t FFreeLeft = 0, FBlockBytes = 0;
};

// Cells that come one at a time, row by row but not always in order, into a TCellRows:
// the row being filled is kept as strings until another row begins. Cells of a row that
// was already stored wait aside and join their rows at Flush, all at once, so that a
// sheet jumping between rows costs no more than one in order. A cell given twice keeps
// its last text.
class TCellRowsBuilder {
public:
    explicit TCellRowsBuilder(TCellRows& rows) : FRows(rows) {}
    ~TCellRowsBuilder() { Flush(); }
    TCellRowsBuilder(const TCellRowsBuilder&) = delete;
    TCellRowsBuilder& operator=(const TCellRowsBuilder&) = delete;

    void Put(size_t row, size_t column, std::string_view text);
    // Stores the row being filled and the cells that wait aside; the store is complete after it.
    void Flush();
    // The first and one past the last column that hold text; first > last when none does.
    size_t FirstColumn() const { return FFirst; }
    size_t EndColumn() const { return FEnd; }
    // What the rows given so far will need once they are a record set as well.
    size_t ProjectedBytes() const;

private:
    struct TLate {
        size_t row, column;
        std::string text;
    };
    void StoreRow();

    TCellRows& FRows;
    std::vector<TLate> FLate; // cells of rows already stored, in the order they came
    size_t FLateBytes = 0;
    size_t FRow = SIZE_MAX;
    std::vector<std::string> FCells; // the row being filled; kept, with its strings' room
    size_t FUsed = 0;                // cells of FCells in use
    size_t FPending = 0;             // bytes of text in FCells
    size_t FFirst = SIZE_MAX, FEnd = 0;
};

} // namespace talvex
