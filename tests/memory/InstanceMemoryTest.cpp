// What an instance keeps resident is the memory of what it plays: the rings of a type that never
// runs, a shimmer that stays off or a size that never changes take none, and the releasing thread
// gives back what a type left behind once its tail has rung out. Measured as the growth of the
// process's resident set over a few instances, after one warm instance has made the shared tables.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{
double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct MemoryCase
{
    const char* name;
    juce::AudioChannelSet output;
    std::vector<int> types; // each played for a second, in turn
    double limitMegabytes;  // per instance
};

// Stereo instances also keep one Chamber object ready with its rings mapped (about 2 MB at 48 kHz),
// so that choosing Chamber takes no page faults on the audio thread.
const MemoryCase memoryCases[] {
    { "stereo, the default type", juce::AudioChannelSet::stereo(), { 0 }, 8.0 },
    { "7.1.4, the default type", juce::AudioChannelSet::create7point1point4(), { 0 }, 40.0 },
    { "stereo, every type in turn", juce::AudioChannelSet::stereo(), { 0, 1, 2, 3, 4, 5, 6 }, 10.5 },
};

std::unique_ptr<VellarisProcessor> playedInstance (const MemoryCase& c)
{
    auto processor = std::make_unique<VellarisProcessor>();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::stereo());
    buses.outputBuses.add (c.output);
    EXPECT_TRUE (processor->setBusesLayout (buses));
    processor->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (c.output.size(), blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);
    auto* type = processor->getParameterTree().getParameter ("reverb_type");

    for (const int t : c.types)
    {
        type->setValueNotifyingHost (type->convertTo0to1 ((float) t));
        for (int done = 0; done < (int) rate; done += blockSize)
        {
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * (random.nextFloat() - 0.5f));
            processor->processBlock (buffer, midi);
            processor->runReverseJobs (false); // what the reverse-job thread does every 20 ms
        }
    }

    // The last type rests in silence until the earlier ones have rung out and been released.
    for (int done = 0; done < (int) (4.0 * rate); done += blockSize)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        processor->runReverseJobs (false);
    }
    return processor;
}
} // namespace

TEST (InstanceMemory, anInstanceKeepsResidentOnlyWhatItPlays)
{
    constexpr int count = 3;
    const auto warm = playedInstance (memoryCases[0]);

    // Every instance lives to the end, so no case reuses memory an earlier one has freed.
    std::vector<std::unique_ptr<VellarisProcessor>> instances;
    for (const auto& c : memoryCases)
    {
        const double before = residentMegabytes();
        for (int i = 0; i < count; ++i)
            instances.push_back (playedInstance (c));
        const double perInstance = (residentMegabytes() - before) / count;

        EXPECT_LT (perInstance, c.limitMegabytes) << c.name;
        std::printf ("%s: %.2f MB per instance\n", c.name, perInstance);
    }
}
