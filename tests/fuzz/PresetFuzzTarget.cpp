// libFuzzer target: any bytes read as a user preset file give finite values, and applying them
// and listing them for the page leave every parameter finite and inside its range.
#include "editor/InitialisationData.h"
#include "presets/PresetManager.h"
#include "presets/UserPresetFiles.h"
#include "processor/VellarisProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "preset fuzz: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

VellarisProcessor& processor()
{
    // Reachable from a static, so never reported as a leak; built once for speed.
    static auto* p = new VellarisProcessor();
    return *p;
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
    const auto values = UserPresetFiles::readPresetText (data, size);

    for (const auto& [id, value] : values)
        if (! std::isfinite (value))
            fail ("non-finite value read for", id);

    auto& tree = processor().getParameterTree();
    const auto listed = vellaris::editor::makeNormalisedValuesObject (tree, values);

    for (const auto& property : listed.getDynamicObject()->getProperties())
        if (const auto v = (double) property.value; ! std::isfinite (v) || v < 0.0 || v > 1.0)
            fail ("listed value outside 0..1 for", property.name.toString());

    PresetManager (tree).applyPresetValues (values);

    for (auto* parameter : processor().getParameters())
        if (const auto v = parameter->getValue(); ! std::isfinite (v) || v < 0.0f || v > 1.0f)
            fail ("parameter outside 0..1:", parameter->getName (64));

    return 0;
}
