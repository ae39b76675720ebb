// Sample rates as a raw VST3 host sets them up (vellaris-raw-host --rate): the ones the effect
// plays are accepted and play their dry and wet sound; any other is refused with kResultFalse,
// once in the log, with the memory of an idle instance, and a host that processes anyway gets
// its input back.
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
const juce::String rawHostTool { VELLARIS_RAW_HOST_TOOL };

// The host's address space is limited to this (an allocation sized by an absurd rate then fails
// at once rather than swapping), and its peak resident memory must stay below the second figure:
// a refused rate keeps an idle instance's memory (about 10 MB), 768 kHz plays in about 60 MB.
constexpr int addressSpaceLimitMb = 1024;
constexpr int residentLimitMb = 200;

struct RateCase
{
    const char* name;
    const char* rate;    // as the host's command line takes it
    int samples;         // of noise, then as many of silence
    bool accepted;
    const char* logged;  // the rate as the refusal line writes it
};

void PrintTo (const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

/** A number after "key " in the "played:" line. */
double playedValue (const juce::String& output, const juce::String& key)
{
    return valueAfter (output, "played").fromFirstOccurrenceOf (key + " ", false, false).getDoubleValue();
}

int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;
    return count;
}

class SampleRatesInHost : public ::testing::TestWithParam<RateCase>
{
};
} // namespace

TEST_P (SampleRatesInHost, PlayOrAreRefusedWithBoundedMemory)
{
    const auto& c = GetParam();
    juce::TemporaryFile homeFile;
    const auto home = homeFile.getFile();
    ASSERT_TRUE (home.createDirectory());
    const juce::ScopeGuard removeHome { [&] { home.deleteRecursively(); } };

    const auto run = runTool ({ "env", "HOME=" + home.getFullPathName(), rawHostTool, bundleFile.getFullPathName(),
                                "--rate", c.rate, "--samples", juce::String (c.samples),
                                "--memory-limit", juce::String (addressSpaceLimitMb) });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (valueAfter (run.output, "setupProcessing"), c.accepted ? "accepted" : "refused") << run.output;
    EXPECT_TRUE (valueAfter (run.output, "played").endsWith ("non-finite 0")) << run.output;
    EXPECT_LT (valueAfter (run.output, "peak resident MB").getIntValue(), residentLimitMb) << run.output;

    const auto dryGain = playedValue (run.output, "dry gain");
    const auto tail = playedValue (run.output, "tail");
    const auto log = home.getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log").loadFileAsString();
    const auto refusal = juce::String ("prepare refused: sample rate ") + c.logged + " Hz is outside 8000-768000 Hz";

    if (c.accepted)
    {
        // The default mix: mostly dry, with a reverb that rings on after the input stops.
        EXPECT_GT (dryGain, 0.7) << run.output;
        EXPECT_LT (dryGain, 1.1) << run.output;
        EXPECT_GT (tail, -80.0) << run.output;
        EXPECT_EQ (valueAfter (run.output, "reported tail"), juce::String (60 * juce::String (c.rate).getIntValue()) + " samples");
        EXPECT_FALSE (log.contains ("prepare refused")) << log;
    }
    else
    {
        EXPECT_EQ (dryGain, 1.0) << run.output;
        EXPECT_LT (tail, -200.0) << run.output;
        // A pass-through asks the host for no tail to add to a bounce.
        EXPECT_EQ (valueAfter (run.output, "reported tail"), "0 samples") << run.output;
        // Refused by setupProcessing, then again by the activation that followed: one line.
        EXPECT_EQ (occurrences (log, refusal), 1) << log;
        EXPECT_EQ (occurrences (log, "prepare refused"), 1) << log;
    }
}

INSTANTIATE_TEST_SUITE_P (
    RawHost, SampleRatesInHost,
    ::testing::Values (RateCase { "zero", "0", 4800, false, "0" },
                       RateCase { "negative", "-44100", 4800, false, "-44100" },
                       RateCase { "nan", "nan", 4800, false, "nan" },
                       RateCase { "hundredHertz", "100", 4800, false, "100" },
                       RateCase { "threeMegahertz", "3e6", 4800, false, "3000000" },
                       RateCase { "fourGigahertz", "4e9", 4800, false, "4000000000" },
                       RateCase { "lowest", "8000", 800, true, "" },
                       RateCase { "cd", "44100", 4410, true, "" },
                       RateCase { "common", "48000", 4800, true, "" },
                       RateCase { "double", "96000", 9600, true, "" },
                       RateCase { "quadruple", "192000", 19200, true, "" },
                       RateCase { "highest", "768000", 76800, true, "" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace vellaris::testing
