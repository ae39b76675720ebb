/*
 * Covers the audio statistics kept by tw::Diagnostics. scanBlockPeak is tested on its own. The
 * StatisticsRoad fixture runs blocks on a separate thread and then calls timerCallback as one
 * tick. Each tick turns what the audio side recorded into log lines, and the tests compare only
 * the lines added since the last check. A tick with nothing new therefore returns an empty list.
 */
#include "DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace diagtest;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** A processor, its diagnostics and a fake audio thread that runs blocks the way processBlock does. */
struct StatisticsRoad : ::testing::Test
{
    TempFolder temp;
    FakeProcessor processor;
    FakePlayHead playHead;
    tw::Diagnostics diagnostics { temp.folder.getChildFile ("diagnostics.log") };
    // Starts from the lines already in the ring at construction, so later reads return only what
    // the tests caused.
    int ringLinesSeen = diagnostics.copyLogRing().size();

    StatisticsRoad() { processor.setPlayHead (&playHead); }

    /** Runs count blocks on a thread of their own; each block may change its buffer in between. */
    void runBlocks (int count, int samples, int channels = 2,
                    std::function<void (juce::AudioBuffer<float>&)> process = {})
    {
        // The thread is joined before returning, so everything the audio side wrote is visible to
        // the next tick.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (channels, samples);
            buffer.clear();

            for (int i = 0; i < count; ++i)
            {
                // The timer lives for one loop pass, spanning noteBlockStart and the block's
                // process callback.
                const tw::ScopedBlockTimer blockTimer (diagnostics, buffer);
                diagnostics.noteBlockStart (processor, buffer);

                if (process)
                    process (buffer);
            }
        });
        audio.join();
    }

    /** One timer tick; the lines it logged. */
    juce::StringArray tick()
    {
        diagnostics.timerCallback();
        return newLines();
    }

    juce::StringArray newLines()
    {
        const auto texts = ringTexts (diagnostics);
        juce::StringArray fresh;
        fresh.addArray (texts, ringLinesSeen);
        ringLinesSeen = texts.size();
        return fresh;
    }

    void prepare (double rate, int blockSize)
    {
        diagnostics.notePrepare (processor, rate, blockSize, 0);
        // Discards the "prepared" line so tests see only what comes after it.
        newLines();
    }

    static juce::AudioPlayHead::PositionInfo playing (bool isPlaying, double bpm = 0, int num = 0, int den = 0)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (isPlaying);
        // Bpm and time signature are set only when given as positive values, so playing (false)
        // carries neither.
        if (bpm > 0)
            position.setBpm (bpm);
        if (num > 0)
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature { num, den });
        return position;
    }
};

using Lines = juce::StringArray;
}

TEST (ScanBlockPeak, LargestMagnitudeAndFirstNonFiniteChannel)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        int badChannelBefore;
        float peak;
        int badChannelAfter;
    };
    // badChannelBefore is the value passed in. A channel already recorded (3 here) must survive
    // later NaNs, and a buffer with no channels gives peak 0.
    const Case cases[] {
        { "silence", { { 0, 0 }, { 0, 0 } }, -1, 0.0f, -1 },
        { "negative peak wins", { { 0.5f, -0.75f }, { 0.25f, 0 } }, -1, 0.75f, -1 },
        { "NaN never raises the peak", { { 0.25f, 0 }, { notANumber, 0.125f } }, -1, 0.25f, 1 },
        { "NaN in the remainder", { { 0, 0 }, { 0.125f, notANumber } }, -1, 0.125f, 1 },
        { "infinity raises it", { { 0, -inf }, { 0.5f, 0 } }, -1, inf, 0 },
        { "the first bad channel is kept", { { 0.1f, 0 }, { notANumber, 0 }, { inf, 0 } }, -1, inf, 1 },
        { "an earlier bad channel is kept", { { notANumber, 0 }, { 0, 0 } }, 3, 0.0f, 3 },
        { "no channels", {}, -1, 0.0f, -1 },
    };

    // Each channel's two values land in the vector-sized part of the scan and in its remainder.
    const int positions[] { 5, 36 };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer ((int) c.channels.size(), 37);
        buffer.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 2; ++i)
                buffer.setSample (ch, positions[i], c.channels[(size_t) ch][(size_t) i]);

        int badChannel = c.badChannelBefore;
        EXPECT_EQ (tw::AudioStatistics::scanBlockPeak (buffer, badChannel), c.peak) << c.name;
        EXPECT_EQ (badChannel, c.badChannelAfter) << c.name;
    }
}

TEST_F (StatisticsRoad, BlocksBeforePrepareAreCountedAtTheNextTick)
{
    runBlocks (3, 256);
    // Blocks before any preparation are reported together at the next tick, and only once.
    EXPECT_EQ (tick(), Lines ({ "audio running", "host buffer now 2 channels", "3 block(s) before prepareToPlay" }));
    EXPECT_EQ (tick(), Lines());
}

TEST_F (StatisticsRoad, AudioStopsAfterTwoTicksWithoutBlocksAndRunsAgain)
{
    prepare (48000, 512);
    runBlocks (4, 512);
    EXPECT_EQ (tick(), Lines ({ "audio running", "host buffer now 2 channels" }));
    EXPECT_EQ (tick(), Lines());
    // The stop is logged on the second tick in a row without blocks.
    EXPECT_EQ (tick(), Lines ({ "audio stopped (no blocks for 2 s)" }));
    EXPECT_EQ (tick(), Lines());
    runBlocks (1, 512);
    EXPECT_EQ (tick(), Lines ({ "audio running" }));
    runBlocks (1, 512);
    EXPECT_EQ (tick(), Lines());
}

TEST_F (StatisticsRoad, OversizeBlockIsReportedOncePerPreparation)
{
    prepare (48000, 512);
    runBlocks (2, 1024);
    EXPECT_EQ (tick(), Lines ({ "audio running", "host buffer now 2 channels", "host sent a block of 1024 samples; prepared for 512" }));
    // Further oversize blocks under the same preparation log nothing but are still counted.
    runBlocks (2, 1024);
    EXPECT_EQ (tick(), Lines());

    prepare (48000, 1024);
    EXPECT_EQ (tick(), Lines()) << "no block since the new preparation";
    runBlocks (1, 1024);
    EXPECT_EQ (tick(), Lines ({ "host sent a block of 1024 samples; prepared for 1024" }));
    // Only the four blocks sent under the 512-sample preparation are counted as oversize.
    EXPECT_EQ (diagnostics.getStatistics().oversizeBlocks.load(), 4);
}

TEST_F (StatisticsRoad, HostStateChangesAreLoggedOnce)
{
    prepare (44100, 256);
    playHead.position = playing (true, 120.0, 4, 4);
    runBlocks (1, 256);
    EXPECT_EQ (tick(), Lines ({ "audio running", "transport started, 120.00 bpm, 4/4", "host buffer now 2 channels" }));

    // Without a position the transport keeps its last state, so nothing is logged.
    playHead.position = {}; // no position: the transport stays as it was
    runBlocks (1, 256);
    EXPECT_EQ (tick(), Lines());

    playHead.position = playing (false);
    processor.setNonRealtime (true);
    runBlocks (1, 256, 6);
    EXPECT_EQ (tick(), Lines ({ "transport stopped", "offline render started", "host buffer now 6 channels" }));

    playHead.position = playing (true);
    processor.setNonRealtime (false);
    runBlocks (1, 256, 6);
    EXPECT_EQ (tick(), Lines ({ "transport started", "offline render ended" }));
}

TEST_F (StatisticsRoad, OverrunsAreCountedWithTheWorstLoadOfTheTick)
{
    // The block size equals the rate, so each block lasts exactly one second.
    prepare (48000, 48000);
    const auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    juce::AudioBuffer<float> oneSecond (2, 48000);
    oneSecond.clear();

    // Blocks that started 1.2, 1.315 and 0.5 s before they ended, each one second long.
    for (double seconds : { 1.2, 1.315, 0.5 })
        diagnostics.noteBlockEnd (oneSecond, tw::AudioStatistics::nowTicks() - (juce::int64) (seconds * ticksPerSecond));

    EXPECT_EQ (tick(), Lines ({ "audio running", "2 block(s) took longer than real time (worst 131.5 % of the block's time)" }));
    EXPECT_NEAR (diagnostics.getStatistics().loadSumSincePrepare.load(), 3.015, 0.01);
    EXPECT_NEAR (diagnostics.getStatistics().worstLoadSincePrepare.load(), 1.315, 0.001);
    EXPECT_EQ (diagnostics.getStatistics().overrunBlocks.load(), 2);
}

TEST_F (StatisticsRoad, NonFiniteOutputIsCountedFromTheProcessorAndFromTheBlockEnd)
{
    prepare (48000, 64);
    runBlocks (1, 64, 2, [&] (auto& buffer)
    {
        diagnostics.noteNonFiniteOutput (1);
        buffer.clear();
    });
    runBlocks (1, 64, 3, [] (auto& buffer) { buffer.setSample (2, 63, -inf); });
    // One block reported by the processor and one found by the block-end scan make two; the
    // message names channel 2.
    EXPECT_EQ (tick(), Lines ({ "audio running", "host buffer now 3 channels", "2 block(s) of NaN / Inf output (channel 2)" }));
}

TEST_F (StatisticsRoad, ZeroSampleBlockCountsButAddsNoLoad)
{
    prepare (48000, 64);
    // A block of zero samples still counts as a block but adds no load.
    runBlocks (1, 0);
    const auto& statistics = diagnostics.getStatistics();
    EXPECT_EQ (statistics.totalBlocks.load(), 1);
    EXPECT_EQ (statistics.blocksSincePrepare.load(), 1);
    EXPECT_EQ (statistics.loadSumSincePrepare.load(), 0.0);
    EXPECT_EQ (statistics.worstLoadSincePrepare.load(), 0.0f);
}

TEST_F (StatisticsRoad, EachTickKeepsItsLevelsForTenSeconds)
{
    prepare (48000, 32);
    // Each block starts from a cleared buffer, so the two blocks peak at 0.5 and 0.25 and the tick
    // keeps 0.5.
    runBlocks (1, 32, 2, [] (auto& buffer) { buffer.setSample (0, 0, 0.5f); });   // output 0.5
    runBlocks (1, 32, 2, [] (auto& buffer) { buffer.setSample (1, 5, -0.25f); }); // output 0.25
    tick();

    const auto& history = diagnostics.getLevelHistory();
    EXPECT_EQ (history.writeIndex, 1);
    EXPECT_EQ (history.entries[0].inputPeak, 0.0f) << "each block starts from a cleared buffer";
    EXPECT_EQ (history.entries[0].outputPeak, 0.5f);

    // Ten more ticks bring the write index back to 1, so the history holds ten entries.
    for (int i = 0; i < 10; ++i)
        tick();

    EXPECT_EQ (history.writeIndex, 1);
    EXPECT_EQ (history.entries[0].outputPeak, 0.0f) << "overwritten after ten ticks";
}

TEST_F (StatisticsRoad, PreparationIsLoggedWithRateBlockBusesAndLatency)
{
    diagnostics.notePrepare (processor, 48000, 512, 0);
    EXPECT_EQ (newLines(), Lines ({ "prepared 48000 Hz, block 512, in Stereo (2 ch), out Stereo (2 ch), latency 0 samples" }));

    FakeProcessor surround (FakeProcessor::BusesProperties().withOutput ("Output", juce::AudioChannelSet::create5point1()));
    // Whole rates print without decimals, and fractional ones keep their digits. Large rates print
    // in six significant digits with an exponent.
    const std::pair<double, const char*> rates[] { { 44100.5, "44100.5" }, { 192000, "192000" }, { 1234567, "1.23457e+06" } };

    for (auto [rate, text] : rates)
    {
        diagnostics.notePrepare (surround, rate, 64, 37);
        EXPECT_EQ (newLines(), Lines ({ "prepared " + juce::String (text) + " Hz, block 64, in none, out 5.1 Surround (6 ch), latency 37 samples" }));
    }

    // The statistics keep the rate of the latest preparation.
    EXPECT_EQ (diagnostics.getStatistics().preparedSampleRate.load(), 1234567.0);
}
