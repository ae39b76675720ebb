/*
 * A pair of mirrored rings whose storage is twice the ring size. allocate rounds the size up to a
 * power of two (1000 gives 1024), release frees the storage, and clear zeroes it without resizing.
 */
#include "dsp/core/MirroredRingPair.h"

#include <algorithm>

namespace twdsp
{
void MirroredRingPair::allocate (int64_t minimumSize)
{
    size = 1;
    while (size < minimumSize)
        size <<= 1;
    mask = size - 1;
    left.assign ((size_t) (2 * size), 0.0f);
    right.assign ((size_t) (2 * size), 0.0f);
}

void MirroredRingPair::release()
{
    left = {};
    right = {};
    size = mask = 0;
}

void MirroredRingPair::clear() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
}
} // namespace twdsp
