// Zeroed buffers cost no resident memory until they are written, and released ones give their
// pages back: the system's own count of resident pages (mincore) shows it.
#include "dsp/common/ZeroedBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
// Asks mincore for one flag byte per page, with the page count rounded up to cover the range, and
// counts the flags whose lowest bit marks the page resident. The flags start at zero, so a failed
// call, which also fails the test, counts nothing.
size_t residentPages (const void* start, size_t bytes)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    std::vector<unsigned char> flags ((bytes + page - 1) / page);
    EXPECT_EQ (mincore (const_cast<void*> (start), bytes, flags.data()), 0);
    return (size_t) std::count_if (flags.begin(), flags.end(), [] (unsigned char f) { return (f & 1) != 0; });
}

bool allZero (const twdsp::ZeroedBuffer<float>& b)
{
    return std::all_of (b.begin(), b.end(), [] (float x) { return x == 0.0f; });
}
} // namespace

TEST (ZeroedBuffer, aLargeBufferBecomesResidentOnlyWhereWrittenAndReleaseGivesItBack)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    // 256 Ki floats make 1 MiB, large enough that the buffer is expected to be backed by untouched
    // mapped pages; the small buffers below are taken from the heap instead.
    twdsp::ZeroedBuffer<float> ring (256 * 1024);
    const auto bytes = ring.size() * sizeof (float);

    EXPECT_EQ (residentPages (ring.data(), bytes), 0u) << "sizing wrote nothing";

    ring[0] = 1.0f;
    // This index is the first float of the fourth page, e.g. 3072 with 4096-byte pages. The two
    // writes therefore touch exactly two distinct pages.
    ring[3 * page / sizeof (float)] = 2.0f;
    EXPECT_EQ (residentPages (ring.data(), bytes), 2u);

    ring.release();
    EXPECT_EQ (residentPages (ring.data(), bytes), 0u);
    EXPECT_TRUE (allZero (ring)); // reads map the system's shared zero page, which mincore counts

    ring[5] = 3.0f;
    // zero() must also bring a written buffer back to all zeros.
    ring.zero();
    EXPECT_TRUE (allZero (ring));
}

TEST (ZeroedBuffer, aSmallBufferIsZerosAndReleaseClearsIt)
{
    twdsp::ZeroedBuffer<float> small (100);
    EXPECT_TRUE (allZero (small));

    std::fill (small.begin(), small.end(), 1.0f);
    small.release();
    EXPECT_TRUE (allZero (small));

    auto copy = small;
    copy[7] = 4.0f;
    EXPECT_EQ (small[7], 0.0f) << "a copy has memory of its own";
}

TEST (ZeroedBuffer, notedBlocksBecomeResidentKeepingWhatTheyHoldAndHeapBlocksAreNotNoted)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    twdsp::ZeroedBlocks blocks;
    twdsp::ZeroedBuffer<float> ring (64 * 1024), resized (32 * 1024), outside (64 * 1024), small (100);
    resized.resize (16 * 1024);
    blocks.note (ring);
    blocks.note (resized);
    blocks.note (small); // heap memory is not noted
    // Only the two mapped buffers count, and resized counts at its new 16 Ki floats rather than
    // the 32 Ki it was made with: (64 + 16) × 1024 × 4 = 327680 bytes.
    EXPECT_EQ (blocks.bytes(), (64 + 16) * 1024 * sizeof (float));

    ring[page / sizeof (float)] = 5.0f;
    blocks.makeResident();
    // Every page of each noted buffer becomes resident, e.g. 64 pages for 256 KiB at 4096-byte
    // pages. The buffer that was never noted stays at zero.
    EXPECT_EQ (residentPages (ring.data(), ring.size() * sizeof (float)), ring.size() * sizeof (float) / page);
    EXPECT_EQ (residentPages (resized.data(), resized.size() * sizeof (float)), resized.size() * sizeof (float) / page);
    EXPECT_EQ (residentPages (outside.data(), outside.size() * sizeof (float)), 0u);
    // The value written before makeResident survives it. Clearing that one value again shows
    // nothing else was written.
    EXPECT_EQ (ring[page / sizeof (float)], 5.0f);
    ring[page / sizeof (float)] = 0.0f;
    EXPECT_TRUE (allZero (ring));
}
