#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace talvex {

// A sequence with constant-time indexing whose unused space (the gap) follows
// the last erase, so that erasing while walking forward costs O(1) a step,
// wherever the walk is. Erasing far from the last erase costs the distance.
template <typename T> class TGapVector {
public:
    size_t size() const { return FBuffer.size() - (FGapEnd - FGapStart); }
    bool empty() const { return size() == 0; }

    T& operator[](size_t i) { return FBuffer[i < FGapStart ? i : i + (FGapEnd - FGapStart)]; }
    const T& operator[](size_t i) const { return FBuffer[i < FGapStart ? i : i + (FGapEnd - FGapStart)]; }

    void push_back(T value) { FBuffer.push_back(std::move(value)); } // lands after the gap

    void erase(size_t i) {
        MoveGap(i);
        ++FGapEnd;
    }

    void clear() {
        FBuffer.clear();
        FGapStart = FGapEnd = 0;
    }

private:
    void MoveGap(size_t to) {
        if (FGapStart == FGapEnd) {
            FGapStart = FGapEnd = to;
            return;
        }
        if (to < FGapStart) {
            const size_t count = FGapStart - to;
            std::move_backward(FBuffer.begin() + static_cast<std::ptrdiff_t>(to),
                               FBuffer.begin() + static_cast<std::ptrdiff_t>(FGapStart),
                               FBuffer.begin() + static_cast<std::ptrdiff_t>(FGapEnd));
            FGapStart -= count;
            FGapEnd -= count;
        } else if (to > FGapStart) {
            const size_t count = to - FGapStart;
            std::move(FBuffer.begin() + static_cast<std::ptrdiff_t>(FGapEnd),
                      FBuffer.begin() + static_cast<std::ptrdiff_t>(FGapEnd + count),
                      FBuffer.begin() + static_cast<std::ptrdiff_t>(FGapStart));
            FGapStart += count;
            FGapEnd += count;
        }
    }

    std::vector<T> FBuffer;
    size_t FGapStart = 0; // the gap is [FGapStart, FGapEnd) of FBuffer
    size_t FGapEnd = 0;
};

} // namespace talvex
