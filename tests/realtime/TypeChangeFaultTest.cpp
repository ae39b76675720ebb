// A type the slot bank keeps ready, chosen while another plays, starts on pages that are already
// mapped: the audio thread takes no page faults in its first blocks, each of which would cost it a
// trip into the kernel to map and zero a page (over a hundred in Chamber's first block).
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace
{
long minorFaultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct TypeChange
{
    const char* name;
    int from, to;
    double rate;
};

class TypeChangePlayer
{
public:
    TypeChangePlayer (double rate, int blockSize) : rate (rate), blockSize (blockSize), buffer (2, blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
    }

    void setType (int type)
    {
        auto* parameter = processor.getParameterTree().getParameter ("reverb_type");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) type));
    }

    /** Plays noise; returns the minor page faults the blocks took. */
    long play (double seconds)
    {
        const long before = minorFaultsOfThisThread();
        for (int done = 0; done < (int) (seconds * rate); done += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
        return minorFaultsOfThisThread() - before;
    }

    /** Waits for the processor's background thread to ready an object of the type, at most 10 s. */
    bool waitUntilReady (int type)
    {
        const auto& objects = processor.getSurroundEngine().getEngine (0).getSlotBank().getObjects();
        for (int wait = 0; wait < 1000; ++wait)
        {
            for (int i = 0; i < twdsp::AlgorithmObjects::copies; ++i)
                if (objects.isReady (twdsp::reverbTypeOfIndex (type), i))
                    return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

private:
    const double rate;
    const int blockSize;
    VellarisProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 11 };
};
} // namespace

TEST (TypeChange, aReadiedTypesFirstBlocksTakeNoPageFaults)
{
    // Chamber's first block faulted in the most pages (a dropout at blocks of 64); the bank keeps
    // it ready. At 44.1 kHz its rings exceed the budget and the Hall and the Plate are kept ready
    // instead. Each row's type starts for the first time in the instance, as a user picks it.
    const TypeChange changes[] { { "Chamber", 4, 3, 48000.0 },
                                 { "Spring", 3, 4, 48000.0 },
                                 { "Hall", 2, 1, 44100.0 },
                                 { "Plate", 1, 2, 44100.0 } };

    for (const auto& change : changes)
        for (int blockSize : { 64, 512 })
        {
            SCOPED_TRACE (std::string (change.name) + " at blocks of " + std::to_string (blockSize));
            TypeChangePlayer player (change.rate, blockSize);
            ASSERT_TRUE (player.waitUntilReady (change.from));
            player.setType (change.from);
            player.play (1.0); // the engine's own rings fill their first pages

            ASSERT_TRUE (player.waitUntilReady (change.to));
            player.setType (change.to);
            EXPECT_LE (player.play (0.25), 2);
        }
}
