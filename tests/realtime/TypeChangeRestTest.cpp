// The audio thread allocates nothing, locks nothing and waits on nothing while the reverb type
// changes from each type to each other one, playing and resting, and while the chain rests after
// the tail and wakes on the next input.
#include "processor/ParameterLayout.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include "support/AudioThreadProbe.h"

#include <mutex>
#include <sched.h>

namespace
{
constexpr int typeCount = twdsp::numReverbTypes;
const auto& typeNames = vellaris::params::reverbTypeNames;

struct AudioThreadCounts
{
    int allocations = 0, frees = 0, locks = 0, waits = 0;

    bool clean() const noexcept { return allocations + frees + locks + waits == 0; }
};

std::ostream& operator<< (std::ostream& out, const AudioThreadCounts& c)
{
    return out << c.allocations << " allocations, " << c.frees << " frees, " << c.locks << " locks, " << c.waits << " waits";
}

class AudioThreadPlayer
{
public:
    AudioThreadPlayer()
    {
        processor.prepareToPlay (rate, blockSize);
        set ("expanse", 0.3f);
    }

    /** Sets a parameter as a host does between blocks. JUCE's listener calls are left out of the
        count: they belong to the host's side of the plug-in. */
    void set (const char* id, float value)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const twdsp::PairEngine& engine() { return processor.getSurroundEngine().getEngine (0); }

    void play (double seconds, bool noise)
    {
        for (int done = 0; done < (int) (seconds * rate); done += blockSize)
            block (noise);
    }

    /** Silence until the engine's reverb type rests, at most maxSeconds; returns the seconds it
        took, or maxSeconds when it did not rest. */
    double silenceUntilRest (double maxSeconds)
    {
        for (int done = 0; done < (int) (maxSeconds * rate); done += blockSize)
        {
            block (false);
            if (engine().didTypeRest())
                return done / rate;
        }
        return maxSeconds;
    }

    AudioThreadCounts counts;

private:
    void block (bool noise)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noise ? random.nextFloat() - 0.5f : 0.0f);

        const vtest::AudioThreadProbe audioThread;
        processor.processBlock (buffer, midi);
        note (audioThread);
    }

    void note (const vtest::AudioThreadProbe& probe)
    {
        counts.allocations += probe.allocations();
        counts.frees += probe.frees();
        counts.locks += probe.mutexLocks();
        counts.waits += probe.waits();
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    VellarisProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random { 5 };
};
} // namespace

TEST (AudioThread, probeCountsLocksAndWaits)
{
    if (! vtest::AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "a sanitiser replaces the hooks";

    std::mutex mutex;
    const vtest::AudioThreadProbe probe;
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    sched_yield();
    EXPECT_EQ (probe.mutexLocks(), 1);
    EXPECT_EQ (probe.waits(), 1);
}

TEST (AudioThread, changesEveryTypeToEveryOtherRestsAndWakesWithoutAllocatingLockingOrWaiting)
{
    if (! vtest::AudioThreadProbe::isAvailable())
        GTEST_SKIP() << "a sanitiser replaces the hooks";

    AudioThreadPlayer player;
    double longestWait = 0.0;
    for (int from = 0; from < typeCount; ++from)
        for (int to = 0; to < typeCount; ++to)
        {
            if (to == from)
                continue;
            SCOPED_TRACE (std::string (typeNames[(size_t) from]) + " to " + typeNames[(size_t) to]);
            const auto before = player.counts;

            player.set ("reverb_type", (float) from);
            player.play (0.2, true);
            player.set ("reverb_type", (float) to); // while playing
            player.play (0.2, true);
            ASSERT_EQ (player.engine().reverbType, twdsp::reverbTypeOfIndex (to));
            const double wait = player.silenceUntilRest (30.0);
            EXPECT_LT (wait, 30.0);
            longestWait = std::max (longestWait, wait);
            player.set ("reverb_type", (float) from); // while resting
            player.play (0.05, false);
            player.play (0.05, true); // wakes
            player.set ("reverb_type", (float) to);
            player.play (0.05, true);

            const AudioThreadCounts made { player.counts.allocations - before.allocations, player.counts.frees - before.frees,
                                           player.counts.locks - before.locks, player.counts.waits - before.waits };
            EXPECT_TRUE (made.clean()) << made;
        }
    std::cout << "longest silence before the type rested: " << longestWait << " s\n";
}
