/*
 * Verifies with AudioThreadProbe that the diagnostics' audio-side calls neither allocate nor lock.
 * The first test shows the probe's counts: a new and delete plus a malloc and free make 2
 * allocations, and one lock makes 1. The second test makes the first calls ever on a fresh
 * Diagnostics from its own thread, over 200 blocks. During them the transport is playing, some
 * blocks carry NaN, the render turns non-realtime and non-finite output is reported.
 */
#include "support/AudioThreadProbe.h"
#include "DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace diagtest;
using vtest::AudioThreadProbe;

TEST (AudioThreadProbe, SeesAllocationsAndLocks)
{
    int allocations = 0, locks = 0;
    std::thread ([&]
    {
        std::mutex mutex;
        const AudioThreadProbe probe;
        // The results go into volatile statics, so the allocations have an observable effect and
        // cannot be dropped.
        static int* volatile escapedInt;
        static void* volatile escapedBytes;
        escapedInt = new int (1);
        delete escapedInt;
        escapedBytes = std::malloc (8);
        std::free (escapedBytes);
        mutex.lock();
        mutex.unlock();
        allocations = probe.allocations();
        locks = probe.mutexLocks();
    }).join();

    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (locks, 1);
}

TEST (AudioSide, NeitherAllocatesNorLocks)
{
    TempFolder temp;
    FakeProcessor processor;
    FakePlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    playHead.position = position;

    tw::Diagnostics diagnostics { temp.folder.getChildFile ("diagnostics.log") };
    juce::AudioBuffer<float> buffer (6, 512);
    int allocations = -1, locks = -1;

    // The first calls ever made on a fresh instance: nothing may be set up lazily here either.
    std::thread ([&]
    {
        const AudioThreadProbe probe;

        for (int block = 0; block < 200; ++block)
        {
            buffer.clear();
            // Each block sets one sample in a rotating channel; every seventh block uses NaN
            // instead of 0.5.
            buffer.setSample (block % 6, block, block % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f);
            const tw::ScopedBlockTimer blockTimer (diagnostics, buffer);
            diagnostics.noteBlockStart (processor, buffer);

            // Halfway through, the processor switches to non-realtime, so the host-state change is
            // noted on the audio side as well.
            if (block == 100)
                processor.setNonRealtime (true);
            if (block % 50 == 0)
                diagnostics.noteNonFiniteOutput (block % 6);
        }

        allocations = probe.allocations();
        locks = probe.mutexLocks();
    }).join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (diagnostics.getStatistics().totalBlocks.load(), 200);
    // No preparation was ever made, so all 200 blocks count as unprepared.
    EXPECT_EQ (diagnostics.getStatistics().unpreparedBlocks.load(), 200);
}
