// libFuzzer target: any bytes handed to setStateInformation must leave the processor working:
// every parameter finite and inside its range, the state saving and restoring to itself, and a
// block of audio still finite.
#include "processor/VellarisProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "state fuzz: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

VellarisProcessor& processor()
{
    // Reachable from a static, so never reported as a leak; built once for speed.
    static auto* p = []
    {
        auto* instance = new VellarisProcessor();
        instance->prepareToPlay (48000.0, 64);
        return instance;
    }();
    return *p;
}

void checkParameters (VellarisProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto normalised = ranged->getValue();
        const auto value = ranged->convertFrom0to1 (normalised);
        const auto& range = ranged->getNormalisableRange();

        if (! std::isfinite (normalised) || ! std::isfinite (value) || value < range.start || value > range.end)
            fail ("parameter out of range:", ranged->getParameterID() + " = " + juce::String (value));
    }

    if (p.surroundPair < 0 || p.surroundPair > 8 || p.modView < 0 || p.modView > 1 || p.linkMask > 0x1FFu
        || (p.lowerPanel != 0 && p.lowerPanel != 1 && p.lowerPanel != 3))
        fail ("field out of range");
}

/** Whatever was loaded, saving it and loading that again changes nothing. */
void checkRoundTrip (VellarisProcessor& p)
{
    const auto values = [&p]
    {
        juce::Array<float> v;
        for (auto* parameter : p.getParameters())
            v.add (parameter->getValue());
        v.add ((float) p.presetIndex.load());
        v.add ((float) p.linkMask.load());
        v.add ((float) p.lowerPanel.load());
        v.add ((float) p.surroundPair.load());
        v.add ((float) p.editorWidth.load());
        return v;
    };

    const auto before = values();
    const std::uint64_t masks[] { p.monitor.monitorMute, p.monitor.monitorSolo };
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto after = values();

    for (int i = 0; i < before.size(); ++i)
        if (after[i] != before[i])
            fail ("a saved state does not restore to itself at", juce::String (i) + ": " + juce::String (before[i]) + " -> " + juce::String (after[i]));

    if (p.monitor.monitorMute != masks[0] || p.monitor.monitorSolo != masks[1])
        fail ("a saved state does not restore its monitor masks");
}

void checkAudio (VellarisProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    p.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                fail ("non-finite output");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: JUCE's own statics go before a static initialiser's destructor would run.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& p = processor();
    p.setStateInformation (data, (int) size);
    checkParameters (p);
    checkRoundTrip (p);
    checkAudio (p);
    return 0;
}
