/*
 * Loads a VST3 bundle through JUCE and runs checks on the instance, each printing "key: value"
 * lines. The checks cover identity and buses, noise processing for non-finite output, latency
 * across rates, main-bus layouts, a state round trip within one instance and into a fresh one, and
 * hostile parameter values against a second instance. The checks that compare instances load that
 * second instance from the same bundle. The checks that play audio prepare the instance themselves
 * and release it when done. Noise comes from a fixed seed, so runs repeat sample for sample.
 */
#include "HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

namespace vellaris::host
{
// Only the first type found in the bundle is instantiated, and it is created at the given rate and
// block size.
LoadResult loadBundle (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return { std::nullopt, "no such bundle: " + bundle.getFullPathName() };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return { std::nullopt, "no VST3 plug-in found in " + bundle.getFullPathName() };

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return { std::nullopt, "cannot create " + types[0]->name + ": " + error };

    return { HostedPlugin { *types[0], std::move (instance) }, {} };
}

namespace
{
    void printBuses (const juce::AudioProcessor& processor, bool isInput, std::ostream& out)
    {
        for (int i = 0; i < processor.getBusCount (isInput); ++i)
        {
            const auto* bus = processor.getBus (isInput, i);
            const auto layout = bus->getCurrentLayout();
            out << (isInput ? "input bus " : "output bus ") << i << ": " << bus->getName() << ", "
                << layout.getDescription() << " (" << layout.size() << " channels)"
                << (bus->isEnabled() ? "" : ", disabled") << "\n";
        }
    }
} // namespace

void printIdentity (HostedPlugin& plugin, double sampleRate, int blockSize, std::ostream& out)
{
    const auto& description = plugin.description;
    auto& instance = *plugin.instance;

    // Latency is read after prepareToPlay, since a plug-in may only know it once it has a rate;
    // resources are released straight after.
    instance.prepareToPlay (sampleRate, blockSize);
    const int latency = instance.getLatencySamples();
    instance.releaseResources();

    out << "name: " << description.name << "\n"
        << "manufacturer: " << description.manufacturerName << "\n"
        << "version: " << description.version << "\n"
        << "category: " << description.category << "\n"
        << "format: " << description.pluginFormatName << "\n"
        << "parameters: " << instance.getParameters().size() << "\n"
        << "latency: " << latency << " samples\n";

    printBuses (instance, true, out);
    printBuses (instance, false, out);
}

bool checkProcessing (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, double seconds,
                      std::ostream& out)
{
    // One buffer is processed in place, so it is sized by the larger of the input and output
    // channel counts.
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random { 0x5eed };

    // Realtime mode here, unlike the offline latency walk and value check.
    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);

    // The loop runs whole blocks, so it can process up to blockSize - 1 more samples than
    // reported. For example, 2 s at 48000 Hz in blocks of 512 reports 96000 samples but runs 188
    // blocks, which is 96256 samples. A length under one sample runs no block and passes.
    const auto totalSamples = static_cast<juce::int64> (seconds * sampleRate);
    juce::int64 nonFinite = 0;

    for (juce::int64 done = 0; done < totalSamples; done += blockSize)
    {
        // Every channel is refilled with noise in [-0.5, 0.5), output-only ones too, so the last
        // block's output never feeds back in.
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        instance.processBlock (buffer, midi);
        // Cleared in case the plug-in wrote MIDI into it.
        midi.clear();

        // Only output channels are counted; any extra input-only channels of the shared buffer are
        // ignored.
        for (int channel = 0; channel < instance.getTotalNumOutputChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                nonFinite += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;
    }

    instance.releaseResources();

    out << "processed: " << totalSamples << " samples in blocks of " << blockSize << " at " << sampleRate
        << " Hz, non-finite " << nonFinite << "\n";
    return nonFinite == 0;
}

void printLatencies (juce::AudioPluginInstance& instance, const std::vector<double>& sampleRates, int blockSize,
                     std::ostream& out)
{
    // Lines are gathered while the worker runs and written to out only on this thread after the
    // join.
    std::ostringstream lines;
    std::atomic<bool> walked { false };

    // The rates are walked on a worker thread because preparing takes the message thread's lock,
    // which the loop below keeps serving.
    std::thread preparing ([&]
    {
        const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        // Offline mode for the whole walk; it is not switched back afterwards.
        instance.setNonRealtime (true);

        for (const double rate : sampleRates)
        {
            instance.prepareToPlay (rate, blockSize);
            // Read right after prepareToPlay and again after one block, since a plug-in may report
            // latency only once it has processed.
            const int onActivation = instance.getLatencySamples();

            buffer.clear();
            // A unit impulse at sample 0 of each input channel, on a cleared buffer.
            for (int channel = 0; channel < instance.getTotalNumInputChannels(); ++channel)
                buffer.setSample (channel, 0, 1.0f);
            instance.processBlock (buffer, midi);
            const int afterBlock = instance.getLatencySamples();

            // The index of the first output sample that is not zero on any channel, or -1 when the
            // whole block stays silent, for example when the delay reaches past one block.
            int dryAt = -1;
            for (int i = 0; i < blockSize && dryAt < 0; ++i)
                for (int channel = 0; channel < instance.getTotalNumOutputChannels() && dryAt < 0; ++channel)
                    if (buffer.getSample (channel, i) != 0.0f)
                        dryAt = i;

            lines << "rate " << rate << ": latency on activation " << onActivation << ", after a block " << afterBlock
                  << ", dry impulse at " << dryAt << "\n";
            instance.releaseResources();
        }
        walked = true;
    });

    // JUCE's host takes the message thread's lock to prepare: this thread must go on serving it.
    while (! walked)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // The flag is set only after the last rate, so the join here does not wait on the worker for
    // long.
    preparing.join();
    out << lines.str();
}

bool applyBusLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& input,
                     const juce::AudioChannelSet& output)
{
    // Only bus 0 of each direction is changed; other buses keep their current layouts. A plug-in
    // without an input or output bus is refused here.
    auto layout = instance.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = input;
    layout.outputBuses.getReference (0) = output;
    return instance.setBusesLayout (layout);
}

namespace
{
    juce::String speakersOf (const juce::AudioChannelSet& set)
    {
        return set.isDisabled() ? juce::String ("disabled") : set.getSpeakerArrangementAsString();
    }

    /** A short run in the current layout: whether the buses keep their counts and every sample is finite. */
    bool playsBriefly (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& input,
                       const juce::AudioChannelSet& output, double sampleRate, int blockSize, std::ostream& out)
    {
        // Checked before playing: after the layout change, the main buses must report exactly the
        // requested counts; a disabled input counts as 0 channels.
        const bool countsKept = instance.getMainBusNumInputChannels() == input.size()
                             && instance.getMainBusNumOutputChannels() == output.size();

        const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random { 0x5eed };
        juce::int64 nonFinite = 0;

        instance.prepareToPlay (sampleRate, blockSize);
        // Eight blocks of noise on the input channels, with the buffer cleared first so
        // output-only channels start at zero.
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            for (int channel = 0; channel < instance.getTotalNumInputChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

            instance.processBlock (buffer, midi);

            for (int channel = 0; channel < instance.getTotalNumOutputChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    nonFinite += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;
        }
        instance.releaseResources();

        // Appends to the line the caller started, and the caller ends it.
        out << ", " << (countsKept ? "channels kept" : "CHANNEL COUNTS CHANGED") << ", non-finite " << nonFinite;
        return countsKept && nonFinite == 0;
    }
} // namespace

bool checkBusLayouts (juce::AudioPluginInstance& instance, const juce::Array<juce::AudioChannelSet>& outputs,
                      double sampleRate, int blockSize, std::ostream& out)
{
    // The layout in force before the check is put back once every pair has been tried, whatever
    // the results.
    const auto original = instance.getBusesLayout();
    bool passed = true;

    for (const auto& output : outputs)
    {
        // Four inputs are tried for each output, so a stereo output tries stereo twice: once as
        // stereo() and once as the output itself.
        for (const auto& input : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                                   juce::AudioChannelSet::disabled(), output })
        {
            out << "bus layout: " << speakersOf (input) << " -> " << speakersOf (output);

            if (! applyBusLayout (instance, input, output))
            {
                out << ": refused\n";
                // A refused layout is reported but does not fail the check.
                continue;
            }

            out << ": accepted";
            // playsBriefly comes first so that it still runs after an earlier failure.
            passed = playsBriefly (instance, input, output, sampleRate, blockSize, out) && passed;
            out << "\n";
        }
    }

    instance.setBusesLayout (original);
    return passed;
}

bool checkStateRoundTrip (juce::AudioPluginInstance& instance, int parameterIndex, std::ostream& out)
{
    const auto& parameters = instance.getParameters();
    // Rejects negative indexes and any index at or past the parameter count.
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
    {
        out << "state: no parameter " << parameterIndex << "\n";
        return false;
    }

    auto* parameter = parameters[parameterIndex];
    const float original = parameter->getValue();
    // Moves to the far end: 0.3 goes to 1.0, and 0.7 or exactly 0.5 goes to 0.0.
    const float moved = original < 0.5f ? 1.0f : 0.0f;

    juce::MemoryBlock state;
    // The state is captured before the move, so restoring it must bring the original value back.
    instance.getStateInformation (state);

    parameter->setValueNotifyingHost (moved);
    const float afterMove = parameter->getValue();

    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const float restored = parameter->getValue();

    out << "state: " << state.getSize() << " bytes; " << parameter->getName (64) << " " << original << " -> "
        << afterMove << " -> restored " << restored << "\n";

    // A parameter that ignores the move cannot show a restore, so that counts as failure.
    if (std::abs (afterMove - original) < 1.0e-6f)
    {
        out << "state: the parameter did not move\n";
        return false;
    }
    return std::abs (restored - original) < 1.0e-6f;
}

bool checkStateInFreshInstance (HostedPlugin& plugin, const juce::File& bundle, double sampleRate, int blockSize,
                                std::ostream& out)
{
    auto& original = *plugin.instance;
    const auto* bypass = original.getBypassParameter();
    // Fixed seed; one value is drawn for every parameter, bypass included, so the entries of sent
    // line up with the parameter indexes.
    juce::Random random (2024);
    std::vector<float> sent;

    for (auto* parameter : original.getParameters())
    {
        sent.push_back (random.nextFloat());
        if (parameter != bypass)
            parameter->setValueNotifyingHost (sent.back());
    }

    // Restoring into the original too makes it hold the values as the plug-in keeps them (a
    // choice on its step), which is what the fresh instance must show.
    juce::MemoryBlock state;
    original.getStateInformation (state);
    original.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The fresh instance comes from the same bundle and is destroyed when this function returns.
    auto fresh = loadBundle (bundle, sampleRate, blockSize);
    if (! fresh.plugin)
    {
        out << "state: fresh instance: " << fresh.error << "\n";
        return false;
    }

    auto& restored = *fresh.plugin->instance;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto& before = original.getParameters();
    const auto& after = restored.getParameters();
    int compared = 0;

    // Compares up to the shorter list; differing counts still fail in the final return.
    for (int i = 0; i < before.size() && i < after.size(); ++i)
    {
        if (before[i] == bypass)
            continue;

        // A switch keeps the value a host sent it (0.6 is on); a continuous parameter reads back
        // the very value the host sent, whatever step its value in units snapped to.
        const auto a = before[i]->getValue(), b = after[i]->getValue();
        // A two-step switch compares only on/off, so 0.6 sent and 1.0 read both count as on. Other
        // discrete parameters must match the original exactly, while continuous ones must read
        // back exactly the value sent.
        const bool same = before[i]->getNumSteps() == 2 ? (a >= 0.5f) == (b >= 0.5f)
                        : before[i]->isDiscrete()   ? a == b
                                                    : b == sent[(size_t) i];

        if (! same)
        {
            out << "state: fresh instance: " << before[i]->getName (64) << " sent " << sent[(size_t) i] << ", "
                << a << " -> " << b << "\n";
            return false;
        }
        ++compared;
    }

    out << "state: fresh instance: " << compared << " parameters restored from " << state.getSize() << " bytes\n";
    // Needs at least one compared parameter and equal parameter counts.
    return compared > 0 && before.size() == after.size();
}

namespace
{
    /** Two instances fed the same noise, block by block. */
    class TwinPlayer
    {
    public:
        // Both buffers are sized from the tested instance's channel counts.
        TwinPlayer (juce::AudioPluginInstance& testedInstance, juce::AudioPluginInstance& referenceInstance, int size)
            : tested (testedInstance), reference (referenceInstance), blockSize (size),
              channels (std::max (tested.getTotalNumInputChannels(), tested.getTotalNumOutputChannels())),
              testedBuffer (channels, size), referenceBuffer (channels, size)
        {
        }

        void play()
        {
            testedBuffer.clear();
            for (int channel = 0; channel < tested.getTotalNumInputChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    testedBuffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

            // The reference gets an exact copy, zeroed output-only channels included, so both
            // instances see identical input.
            referenceBuffer.makeCopyOf (testedBuffer, true);
            tested.processBlock (testedBuffer, midi);
            reference.processBlock (referenceBuffer, midi);
        }

        bool testedIsFinite() const
        {
            for (int channel = 0; channel < outputs(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (testedBuffer.getSample (channel, i)))
                        return false;
            return true;
        }

        /** A block the other instance does not leave silent. */
        bool testedFellSilent() const
        {
            // getMagnitude covers every channel of the block; a block counts as silent only when
            // the reference produced sound.
            return testedBuffer.getMagnitude (0, blockSize) == 0.0f && referenceBuffer.getMagnitude (0, blockSize) > 0.0f;
        }

        /** The largest difference between the two outputs of the block. */
        float difference() const
        {
            float largest = 0.0f;
            for (int channel = 0; channel < outputs(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    largest = std::max (largest, std::abs (testedBuffer.getSample (channel, i) - referenceBuffer.getSample (channel, i)));
            return largest;
        }

    private:
        // Output count is taken from the tested instance for both buffers.
        int outputs() const { return tested.getTotalNumOutputChannels(); }

        juce::AudioPluginInstance& tested;
        juce::AudioPluginInstance& reference;
        int blockSize, channels;
        juce::AudioBuffer<float> testedBuffer, referenceBuffer;
        juce::MidiBuffer midi;
        juce::Random random { 0x5eed };
    };

    juce::String valueName (float value)
    {
        // Only called with NaN or an infinity, so anything that is not NaN is signed by comparison
        // with zero.
        return std::isnan (value) ? "NaN" : (value > 0.0f ? "+inf" : "-inf");
    }
} // namespace

bool checkHostileParameterValues (HostedPlugin& plugin, const juce::File& bundle, double sampleRate, int blockSize,
                                  std::ostream& out)
{
    auto other = loadBundle (bundle, sampleRate, blockSize);
    if (! other.plugin)
    {
        out << "values: second instance: " << other.error << "\n";
        return false;
    }

    auto& tested = *plugin.instance;
    auto& reference = *other.plugin->instance;

    // Offline, so that both instances render alike.
    for (auto* instance : { &tested, &reference })
    {
        instance->setNonRealtime (true);
        instance->prepareToPlay (sampleRate, blockSize);
    }

    // A few blocks each: the two instances keep playing from round to round, so anything the
    // bad value left behind would show in the rounds after it too.
    const auto blocksOf = [&] (double seconds) { return std::max (2, static_cast<int> (seconds * sampleRate / blockSize)); };
    const int hostileBlocks = blocksOf (0.01);
    const int recoveryBlocks = blocksOf (0.01);

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // A restored state resets both engines alike but for the last bits of a few ramps.
    constexpr float sameOutput = 1.0e-5f;

    TwinPlayer player (tested, reference, blockSize);
    const auto* bypass = tested.getBypassParameter();
    const auto& referenceParameters = reference.getParameters();
    int rounds = 0, failures = 0;
    float largestDifference = 0.0f;

    const auto fail = [&] (const juce::String& what)
    {
        if (++failures <= 10)
            out << "values: " << what << "\n";
    };

    // Warm-up: both instances play together before the first round, so they start every round in
    // step.
    for (int block = 0; block < hostileBlocks + recoveryBlocks; ++block)
        player.play();

    for (int index = 0; index < tested.getParameters().size(); ++index)
    {
        auto* parameter = tested.getParameters()[index];
        auto* twin = referenceParameters[index];
        // Bypass is skipped, so a bypassed engine is never compared.
        if (parameter == bypass)
            continue;

        for (const float hostile : { nan, inf, -inf })
        {
            // The other instance is sent the finite value the plug-in must read instead: the end
            // of the range for an infinity, the value it had for NaN. A switch or choice at NaN is
            // left out of that comparison: JUCE's choice parameter turns NaN into its first value
            // before the plug-in can read it, so the two instances are brought together again
            // by restoring one state into both.
            const float original = parameter->getValue();
            // NaN on a discrete parameter is not compared, because the choice parameter changes it
            // before the plug-in reads it.
            const bool comparable = ! (std::isnan (hostile) && parameter->isDiscrete());
            // +inf stands for 1, -inf for 0, and NaN for the value the parameter had.
            const float expected = std::isnan (hostile) ? original : (hostile > 0.0f ? 1.0f : 0.0f);
            const auto round = parameter->getName (64) + " at " + valueName (hostile);
            bool finite = true, silent = false;
            float difference = 0.0f;
            ++rounds;

            parameter->setValueNotifyingHost (hostile);
            twin->setValueNotifyingHost (expected);

            // Hostile blocks come first, then recovery blocks after both parameters are set back
            // to the original, so damage that lasts shows too.
            for (int block = 0; block < hostileBlocks + recoveryBlocks; ++block)
            {
                if (block == hostileBlocks)
                {
                    parameter->setValueNotifyingHost (original);
                    twin->setValueNotifyingHost (original);
                }

                player.play();
                finite = finite && player.testedIsFinite();
                silent = silent || player.testedFellSilent();
                difference = std::max (difference, player.difference());
            }

            if (! finite)
                fail (round + ": non-finite output");
            if (silent)
                fail (round + ": a silent block");

            if (comparable)
            {
                largestDifference = std::max (largestDifference, difference);
                // Written as a negation so that a NaN difference also fails.
                if (! (difference <= sameOutput))
                    fail (round + ": differs by " + juce::String (difference) + " from the finite value it stands for");
            }
            else
            {
                // The reference's state is copied into both instances to bring them back in step
                // after a round whose outputs may diverge.
                juce::MemoryBlock state;
                reference.getStateInformation (state);
                for (auto* instance : { &tested, &reference })
                    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            }
        }
    }

    for (auto* instance : { &tested, &reference })
        instance->releaseResources();

    out << "values: " << rounds << " rounds (NaN, +inf, -inf on each parameter), " << failures
        << " failed; largest difference from the finite value " << largestDifference << "\n";
    // Passes only when no round failed and at least one round ran; only the first ten failures are
    // printed, but all are counted.
    return failures == 0 && rounds > 0;
}
} // namespace vellaris::host
