// Nothing the slot does with a Bloom on the audio thread allocates: program changes while the
// memory fills, word lengths, gliding rates, ramps and modulation. This program counts the
// allocations of a thread marked as the audio thread.
#include "BloomTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> audioThreadAllocations { 0 };

void* allocate (std::size_t size)
{
    if (onAudioThread)
        audioThreadAllocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (BloomAudioThread, AllocatesNothing)
{
    auto bloom = bloom_test::selectedBloom();
    std::vector<double> left (512), right (512);
    twdsp::BloomParams p;
    p.modDepth = 0.7f;
    p.depthScale = 80.0f;

    onAudioThread = true;
    delete new int (1); // the counter itself works
    const auto selfCheck = audioThreadAllocations.exchange (0);
    for (int block = 0; block < 400; ++block)
    {
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3 * std::sin (0.01 * (double) (block * 512 + (int) i));
        p.decay = block % 50 < 25 ? 1.5f : 9.0f;
        p.size = block % 70 < 35 ? 0.4f : 2.5f;
        p.machineRate = block % 90 < 45 ? 12000.0f : 40000.0f;
        if (block % 100 == 10)
        {
            bloom->setWordLength (block % 200 == 10 ? 8 : 12);
            bloom->selectProgram (block / 100);
            bloom->reset();
        }
        if (block % 100 == 60)
            bloom->selectProgram ((block / 100 + 3) % 6);
        bloom->process (left.data(), right.data(), left.data(), right.data(), 512, p);
    }
    onAudioThread = false;
    EXPECT_EQ (selfCheck, 1);
    EXPECT_EQ (audioThreadAllocations.load(), 0);
}
