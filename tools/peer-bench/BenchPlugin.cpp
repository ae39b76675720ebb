/*
 * Loads a plug-in from a VST3 bundle or an LV2 URI, fixes its main buses, sets its parameters by
 * ID and times its processing on the calling thread. A seeded noise buffer is the input. `play`
 * runs a span of blocks through one reused buffer and records each block's thread CPU time and the
 * minor page faults of the whole span. `Player` keeps a read position across calls and times a
 * whole chunk of blocks at once, processing them in place. Both read the thread's own CPU clock,
 * so time spent blocked or preempted is not counted.
 */
#include "BenchPlugin.h"

#include <algorithm>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <fstream>
#include <unistd.h>

namespace vellaris::peerbench
{
std::unique_ptr<juce::AudioPluginInstance> load (const PluginSource& source, double sampleRate, int blockSize,
                                                 juce::String& error)
{
    // Any kind other than vst3 is loaded as LV2, whose `location` is the plug-in's URI rather than
    // a path.
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (source.kind == PluginSource::Kind::vst3)
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> types;
    // Only the first description found is instantiated, so a bundle holding several plug-ins
    // always gives its first one.
    format->findAllTypesForFile (types, source.location);
    if (types.isEmpty())
    {
        error = "no plug-in found at " + source.location;
        return nullptr;
    }
    // On failure this returns null with `error` filled in by the format, which callers check.
    return format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

bool setLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& output)
{
    // Only the first input and output buses are changed; any further buses keep their current
    // layouts.
    auto layout = instance.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    // The input is always stereo, matching the two channels of NoiseInput.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = output;
    return instance.setBusesLayout (layout);
}

namespace
{
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        // The hosted parameter reports the ID that JUCE's VST3 wrapper derives from the plug-in's
        // own ID, so the plain ID is converted the same way before comparing. Parameters that are
        // not HostedAudioProcessorParameter are skipped, and the first match wins.
        const auto vstId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));
        for (auto* parameter : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (withId->getParameterID() == vstId)
                    return parameter;
        return nullptr;
    }
} // namespace

bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valueText)
{
    auto* parameter = findParameter (instance, id);
    if (parameter == nullptr)
        return false;
    // A choice is found by the text of each of its steps, which does not depend on the host
    // passing text conversion on.
    const int steps = parameter->getNumSteps();
    // Only runs for 2 to 999 steps. Step i is tried at i / (steps - 1): with 7 steps, step 3 is
    // 0.5. The comparison ignores case.
    for (int i = 0; steps > 1 && steps < 1000 && i < steps; ++i)
    {
        const auto value = (float) i / (float) (steps - 1);
        if (parameter->getText (value, 64).equalsIgnoreCase (valueText))
        {
            parameter->setValueNotifyingHost (value);
            return true;
        }
    }
    // Success is judged by reading back the text of the value that was set. A text that does not
    // round-trip returns false, but the parameter has already been changed.
    parameter->setValueNotifyingHost (parameter->getValueForText (valueText));
    return parameter->getText (parameter->getValue(), 64).equalsIgnoreCase (valueText);
}

bool setNormalised (juce::AudioPluginInstance& instance, const juce::String& id, float value)
{
    auto* parameter = findParameter (instance, id);
    if (parameter == nullptr)
        return false;
    // The value is passed on unclamped, so callers give a normalised value in 0..1.
    parameter->setValueNotifyingHost (value);
    return true;
}

NoiseInput::NoiseInput (double sampleRate, double seconds, float level)
{
    // The sample count is truncated: 3 s at 48000 Hz gives 144000 samples per channel.
    const auto n = (size_t) (sampleRate * seconds);
    // The fixed seed makes every NoiseInput built with the same arguments identical. A level of 0
    // gives silence; otherwise samples lie in [-level, level).
    juce::Random random { 0x5eed };
    left.resize (n);
    right.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        left[i] = level * (2.0f * random.nextFloat() - 1.0f);
        right[i] = level * (2.0f * random.nextFloat() - 1.0f);
    }
}

void NoiseInput::fill (juce::AudioBuffer<float>& buffer, int start, int numSamples) const noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // Even channels take the left noise and odd channels the right, so surround buffers repeat
        // the stereo pair.
        const auto& source = channel % 2 == 0 ? left : right;
        auto* out = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            out[i] = source[(size_t) ((start + i) % length())];
    }
}

double BlockTimes::total() const noexcept
{
    double sum = 0.0;
    for (auto s : seconds)
        sum += s;
    return sum;
}

double BlockTimes::worst (size_t from, size_t to) const noexcept
{
    double w = 0.0;
    // The range is [from, min(to, size)). An empty range gives 0, and SIZE_MAX as `to` means up to
    // the last block.
    for (size_t i = from; i < std::min (to, seconds.size()); ++i)
        w = std::max (w, seconds[i]);
    return w;
}

namespace
{
    double threadSeconds()
    {
        timespec t {};
        // Counts only the CPU time this thread has consumed, not wall time.
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    long threadPageFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        // Minor faults of the calling thread only, so faults on the plug-in's other threads are
        // not counted.
        return usage.ru_minflt;
    }
} // namespace

BlockTimes play (juce::AudioPluginInstance& instance, const NoiseInput& input, int blockSize, int startSample,
                 int numSamples)
{
    // One buffer serves as both input and output for processBlock, so it needs the larger of the
    // two channel counts.
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    BlockTimes times;
    // Reserving up front keeps the vector from growing inside the loop, which would add
    // allocations and page faults to the counted span.
    times.seconds.reserve ((size_t) (numSamples / blockSize + 1));
    const auto faultsBefore = threadPageFaults();

    // Only whole blocks are played: 48000 samples at 512 give 93 blocks, and 384 samples are left
    // unplayed.
    for (int done = 0; done + blockSize <= numSamples; done += blockSize)
    {
        buffer.clear();
        input.fill (buffer, startSample + done, blockSize);
        // Channels past the first two are zeroed, so only stereo input reaches the plug-in.
        for (int channel = 2; channel < channels; ++channel)
            buffer.clear (channel, 0, blockSize);
        const auto before = threadSeconds();
        // Each block is timed on its own, so the cost of reading the clock falls between blocks.
        instance.processBlock (buffer, midi);
        times.seconds.push_back (threadSeconds() - before);
        midi.clear();
    }
    times.pageFaults = threadPageFaults() - faultsBefore;
    return times;
}

Player::Player (juce::AudioPluginInstance& instanceToPlay, const NoiseInput& inputToPlay, int size)
    : instance (instanceToPlay), input (inputToPlay), blockSize (size),
      channels (std::max (instanceToPlay.getTotalNumInputChannels(), instanceToPlay.getTotalNumOutputChannels())),
      blockChannels ((size_t) channels)
{
}

double Player::play (int numSamples)
{
    const int blocks = numSamples / blockSize;
    const int length = blocks * blockSize;
    // With avoidReallocating set, a later chunk no larger than the first keeps the same storage,
    // so steady chunk sizes stop allocating after the first call.
    chunk.setSize (channels, length, false, false, true);
    chunk.clear();
    input.fill (chunk, position, length);
    for (int channel = 2; channel < channels; ++channel)
        chunk.clear (channel, 0, length);
    // The sum is taken in 64 bits before the modulo. With 144000 samples of noise, position 140000
    // and length 4608, the next chunk starts at 608.
    position = (int) (((std::int64_t) position + length) % input.length());

    // The clock starts only after the input has been written, so the fill and clear above are not
    // counted.
    const auto before = threadSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        for (int channel = 0; channel < channels; ++channel)
            blockChannels[(size_t) channel] = chunk.getWritePointer (channel, b * blockSize);
        block.setDataToReferTo (blockChannels.data(), channels, blockSize);
        instance.processBlock (block, midi);
        midi.clear();
    }
    return threadSeconds() - before;
}

bool pinToCore (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    // A pid of 0 applies the mask to the calling thread; threads it creates afterwards inherit the
    // mask.
    return sched_setaffinity (0, sizeof (set), &set) == 0;
}

double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is resident pages. If the file cannot be read, both values stay 0
    // and the result is 0.
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
} // namespace vellaris::peerbench
