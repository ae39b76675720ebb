// The built bundle as a VST3 host sees it.
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
TEST (BundleInHost, ListsTheIdentityParametersAndBuses)
{
    const auto run = runTool ({ hostTool, "info", bundleFile.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (valueAfter (run.output, "name"), "VELLARIS v1.5");
    EXPECT_EQ (valueAfter (run.output, "manufacturer"), "Tarnwick");
    EXPECT_EQ (valueAfter (run.output, "version"), "1.5.0");
    EXPECT_EQ (valueAfter (run.output, "format"), "VST3");

    const auto category = juce::StringArray::fromTokens (valueAfter (run.output, "category"), "|", {});
    EXPECT_TRUE (category.contains ("Fx")) << category.joinIntoString ("|");
    EXPECT_TRUE (category.contains ("Reverb")) << category.joinIntoString ("|");

    // The 302 parameters and the bypass JUCE's wrapper adds.
    EXPECT_EQ (valueAfter (run.output, "parameters"), "303");

    // The host sees the latency the processor reports when rendering offline at the same rate.
    juce::TemporaryFile wav (".wav");
    const auto render = runTool ({ renderTool, "--signal", "silence", "--seconds", "0.01", "--tail", "0", "--rate", "48000",
                                   "--output", wav.getFile().getFullPathName() });
    const auto renderLatency = render.output.fromFirstOccurrenceOf ("latency ", false, false).upToFirstOccurrenceOf (",", false, false);
    EXPECT_EQ (valueAfter (run.output, "latency"), renderLatency) << run.output << render.output;

    EXPECT_TRUE (valueAfter (run.output, "input bus 0").startsWith ("Input,")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "input bus 0").contains ("(2 channels)")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "output bus 0").startsWith ("Output,")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "output bus 0").contains ("(2 channels)")) << run.output;
}

TEST (BundleInHost, ProcessesFiniteAudioAndRestoresItsState)
{
    for (const auto* block : { "512", "33" })
    {
        const auto run = runTool ({ hostTool, "check", bundleFile.getFullPathName(), "--block", block, "--seconds", "1" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (valueAfter (run.output, "processed").endsWith ("non-finite 0")) << run.output;
        EXPECT_TRUE (valueAfter (run.output, "state").contains ("restored")) << run.output;
        EXPECT_TRUE (run.output.contains ("state: fresh instance: 302 parameters restored")) << run.output;
    }
}

TEST (BundleInHost, ReadsNanAndInfiniteParameterValuesAsFiniteOnes)
{
    // Each of the 302 parameters at NaN, +inf and -inf in turn, against a second instance sent
    // the finite value each stands for.
    const auto run = runTool ({ hostTool, "values", bundleFile.getFullPathName(), "--block", "256" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "values").startsWith ("906 rounds")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "values").contains (", 0 failed")) << run.output;
}

TEST (BundleInHost, ReportsABundleThatDoesNotLoad)
{
    const auto run = runTool ({ hostTool, "info", bundleFile.getSiblingFile ("missing.vst3").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("no such bundle")) << run.output;
}

TEST (BundleInHost, RefusesAParameterIndexThePlugInDoesNotHave)
{
    for (const auto* index : { "303", "99999" })
    {
        const auto run = runTool ({ hostTool, "state", bundleFile.getFullPathName(), "--parameter", index });
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String ("--parameter takes 0 to 302, not ") + index)) << run.output;
    }
}

TEST (BundleManifest, HoldsTheClassIdsOfJucesScheme)
{
    const auto manifest = bundleFile.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());

    // The manifest is JSON5 (trailing commas), so the class IDs are read as text.
    juce::StringArray classIds;
    for (auto rest = manifest; rest.contains ("\"CID\""); )
    {
        rest = rest.fromFirstOccurrenceOf ("\"CID\"", false, false);
        classIds.add (rest.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    }

    EXPECT_TRUE (classIds.contains ("ABCDEF019182FAEB54726E77566C7235")) << classIds.joinIntoString (" ");
    EXPECT_TRUE (classIds.contains ("ABCDEF011234ABCD54726E77566C7235")) << classIds.joinIntoString (" ");
}
} // namespace vellaris::testing
