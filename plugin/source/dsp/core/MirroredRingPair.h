#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace twdsp
{
/** Two float rings (left, right) of a power-of-two size S whose every write lands twice, at i and
    i + S, so any window of up to S samples starting inside the ring is contiguous. */
class MirroredRingPair
{
public:
    void allocate (int64_t minimumSize);
    void release();
    void clear() noexcept;

    void write (int64_t position, float leftValue, float rightValue) noexcept
    {
        const auto i = (size_t) (position & mask);
        left[i] = left[i + (size_t) size] = leftValue;
        right[i] = right[i + (size_t) size] = rightValue;
    }

    /** The contiguous windows starting at position (taken modulo the ring size). */
    const float* leftWindow (int64_t position) const noexcept { return left.data() + (position & mask); }
    const float* rightWindow (int64_t position) const noexcept { return right.data() + (position & mask); }

    int64_t getSize() const noexcept { return size; }

private:
    std::vector<float> left, right;
    int64_t size = 0;
    int64_t mask = 0;
};
} // namespace twdsp
