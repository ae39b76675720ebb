// The latency a host reads is the latency it gets: one instance set up at rates one after another
// (the first activation, down, up, a refused rate, back) reports at each, as soon as it is set up
// and activated, where the dry part of an impulse comes out of the first block. Seen from a raw
// VST3 host, which activates on its own thread while the plug-in's message thread is another, and
// from JUCE's host preparing on a thread that is not its message thread, as an offline host does.
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
struct RateRow
{
    int rate;
    int dryAt; // the latency: 5 ms of look-ahead, none where the input passes through
};

// In this order, in one instance.
constexpr RateRow rateRows[] { { 88200, 441 }, { 32000, 160 }, { 22050, 110 }, { 96000, 480 }, { 3000, 0 }, { 44100, 221 } };

struct HostCase
{
    const char* name;
    juce::StringArray command; // the bundle and the rates follow
};

void PrintTo (const HostCase& c, std::ostream* out)
{
    *out << c.name;
}

class LatencyInHost : public ::testing::TestWithParam<HostCase>
{
};
} // namespace

TEST_P (LatencyInHost, IsWhereTheDryImpulseLandsRightAfterActivationAtEveryRate)
{
    juce::StringArray rates;
    for (const auto& row : rateRows)
        rates.add (juce::String (row.rate));

    auto command = GetParam().command;
    command.addArray ({ bundleFile.getFullPathName(), "--rates", rates.joinIntoString (",") });
    const auto run = runTool (command);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto& row : rateRows)
    {
        const auto line = valueAfter (run.output, "rate " + juce::String (row.rate));
        const auto number = [&line] (const char* key) { return line.fromFirstOccurrenceOf (juce::String (key) + " ", false, false).getIntValue(); };
        ASSERT_TRUE (line.contains ("dry impulse at")) << run.output;

        EXPECT_EQ (number ("dry impulse at"), row.dryAt) << line;
        EXPECT_EQ (number ("on activation"), row.dryAt) << line;
        EXPECT_EQ (number ("after a block"), row.dryAt) << line;
        // The raw host also asks between setupProcessing and setActive; JUCE's host asks only there
        // and holds the answer, which "on activation" is.
        if (line.contains ("after setup"))
            EXPECT_EQ (number ("after setup"), row.dryAt) << line;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, LatencyInHost,
    ::testing::Values (HostCase { "raw", { VELLARIS_RAW_HOST_TOOL } },
                       HostCase { "juceOffTheMessageThread", { VELLARIS_HOST_TOOL, "latency" } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace vellaris::testing
