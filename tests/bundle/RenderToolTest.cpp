// vellaris-render from the command line: long renders at every rate and block size, and its errors.
#include "RenderFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellaris::testing
{
namespace
{
    /** The number after `key` in the summary line ("peak -3.01 dBFS, ... non-finite 0, ..."). */
    double summaryValue (const juce::String& output, const juce::String& key)
    {
        // Takes the text after the first "key " up to the next space and parses it, so "peak -3.01
        // dBFS" gives -3.01. When the key is missing, both steps give empty strings and the result
        // is 0.0.
        return output.fromFirstOccurrenceOf (key + " ", false, false).upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }
} // namespace

//==============================================================================
struct NoiseRender
{
    double sampleRate;
    int blockSize;

    // Lets gtest print a failing parameter as its rate and block size.
    friend void PrintTo (const NoiseRender& render, std::ostream* out)
    {
        *out << render.sampleRate << " Hz, block " << render.blockSize;
    }
};

class RenderToolNoise : public ::testing::TestWithParam<NoiseRender>
{
};

// Renders ten seconds of noise from a file at the given rate and block size. It checks the written
// file's format and length, and checks that the reported peak matches the peak found in the file.
TEST_P (RenderToolNoise, RendersTenSecondsWithoutANonFiniteSample)
{
    const auto [sampleRate, blockSize] = GetParam();
    TempFolder temp;
    const auto input = temp.file ("noise.wav");
    const auto output = temp.file ("out.wav");
    writeNoise (input, sampleRate, 10.0);

    const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--block", juce::String (blockSize),
                                "--tail", "0.5", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The comma after the 0 keeps a count such as 012 from matching.
    EXPECT_TRUE (run.output.contains ("non-finite 0,")) << run.output;

    const auto written = readWav (output);
    EXPECT_EQ (written.sampleRate, sampleRate);
    EXPECT_EQ (written.channels, 2);
    EXPECT_EQ (written.bitsPerSample, 32);
    EXPECT_TRUE (written.isFloat);
    // 10 s of input plus the 0.5 s tail, for example 10.5 × 44100 = 463050 samples.
    EXPECT_EQ (written.audio.getNumSamples(), static_cast<int> (10.5 * sampleRate));

    int nonFinite = 0;
    float peak = 0.0f;
    for (int channel = 0; channel < written.audio.getNumChannels(); ++channel)
        for (int i = 0; i < written.audio.getNumSamples(); ++i)
        {
            const float sample = written.audio.getSample (channel, i);
            nonFinite += std::isfinite (sample) ? 0 : 1;
            peak = std::max (peak, std::abs (sample));
        }

    EXPECT_EQ (nonFinite, 0);
    // Fatal when zero, because log10 of zero would make the next comparison meaningless.
    ASSERT_GT (peak, 0.0f);
    // The summary's peak in dBFS must match 20·log10 of the file's peak within 0.01 dB.
    EXPECT_NEAR (summaryValue (run.output, "peak"), 20.0 * std::log10 (peak), 0.01) << run.output;
}

// Every rate at least twice and block sizes across 1..8192, odd ones included.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, RenderToolNoise,
                          ::testing::Values (NoiseRender { 44100.0, 1 }, NoiseRender { 48000.0, 7 },
                                             NoiseRender { 96000.0, 64 }, NoiseRender { 44100.0, 512 },
                                             NoiseRender { 48000.0, 4097 }, NoiseRender { 96000.0, 8192 }),
                          [] (const auto& info)
                          {
                              // Gives names such as "rate44100_block1", since gtest test names
                              // cannot hold the spaces PrintTo uses.
                              return "rate" + std::to_string ((int) info.param.sampleRate) + "_block"
                                   + std::to_string (info.param.blockSize);
                          });

//==============================================================================
TEST (RenderTool, GeneratesASignalAtTheGivenRateAndAppendsTheTail)
{
    TempFolder temp;
    const auto output = temp.file ("impulse.wav");

    // reverb_type is set three times, by name and by number, and the run must still succeed.
    const auto run = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.5", "--rate", "44100", "--tail", "0.25",
                                "--set", "reverb_type=Hall", "--set", "mix=0.5", "--set", "reverb_type=2",
                                "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Each fragment is one piece of the summary line's fixed wording.
    for (const auto* field : { "peak ", " dBFS, RMS ", " dBFS, non-finite ", ", latency ", " samples, realtime " })
        EXPECT_TRUE (run.output.contains (field)) << run.output;

    const auto written = readWav (output);
    EXPECT_EQ (written.sampleRate, 44100.0);
    // (0.5 s signal + 0.25 s tail) × 44100 = 33075 samples.
    EXPECT_EQ (written.audio.getNumSamples(), 33075);
}

TEST (RenderTool, RejectsBadCommandLinesWithoutWritingAFile)
{
    TempFolder temp;
    // Every case writes to the same path, which must never come into existence.
    const auto output = temp.file ("out.wav").getFullPathName();
    const auto input44k = temp.file ("in44k.wav");
    writeNoise (input44k, 44100.0, 0.1);

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    // These cases expect exit status 2 for a bad command line and 1 for an input that cannot be
    // opened. 1e309 is beyond the range of a double, and "1,5" uses a comma as its decimal mark.
    const Case cases[] {
        { { "--signal", "noise", "--set", "no_such_id=1" },              2, "unknown parameter ID \"no_such_id\"" },
        { { "--signal", "noise", "--set", "mix=abc" },                   2, "cannot read \"abc\" as a value of \"mix\"" },
        { { "--signal", "noise", "--set", "mix=1.5" },                   2, "outside mix's range 0 to 1 (0 to 100 %)" },
        { { "--signal", "noise", "--set", "reverb_type=Cathedral" },     2, "is not a value of \"reverb_type\"" },
        { { "--signal", "noise", "--set", "mix" },                       2, "ID=VALUE" },
        { { "--signal", "noise", "--block", "0" },                       2, "--block takes" },
        { { "--signal", "noise", "--block", "8193" },                    2, "--block takes" },
        { { "--signal", "chirp" },                                       2, "--signal takes" },
        { { "--signal", "noise", "--colour", "pink" },                   2, "unknown option" },
        { { "--input", input44k.getFullPathName(), "--rate", "48000" },  2, "does not resample" },
        { { "--input", temp.file ("missing.wav").getFullPathName() },    1, "no such file" },
        { { "--input", temp.folder.getFullPathName() },                  1, "it is a folder" },
        { { "--signal", "noise", "--set", "mix=1,5" },                   2, "cannot read \"1,5\" as a value of \"mix\"" },
        { { "--signal", "noise", "--set", "predelay=3 parsecs" },        2, "cannot read \"3 parsecs\" as a value of \"predelay\"" },
        { { "--signal", "noise", "--set", "mix=1e309" },                 2, "cannot read \"1e309\" as a value of \"mix\"" },
        { { "--signal", "noise", "--set", "predely=3" },                 2, "unknown parameter ID \"predely\"; did you mean predelay?" },
        { { "--signal", "noise", "--bits", "8" },                        2, "--bits takes 16, 24" },
        { { "--signal", "noise", "--max-tail", "-1" },                   2, "--max-tail takes a number from 0" },
        { { "--signal", "noise", "--quiet=yes" },                        2, "--quiet takes no value" },
        { { "--signal", "noise", "stray.wav" },                          2, "unexpected argument \"stray.wav\"" },
        { { "--signal=noise", "--block=0" },                             2, "--block takes a whole number" },
        { { "--input", input44k.getFullPathName(), "-i", input44k.getFullPathName() }, 2, "-i repeats --input, which takes one value" },
        { { "--signal", "noise", "--seconds", "1", "--seconds=2" },      2, "--seconds is given twice; it takes one value" },
        { { "--signal", "noise", "--layout", "5.1", "--layout", "7.1" }, 2, "--layout is given twice" },
        { { "--signal", "noise", "-o", output },                        2, "--output is given twice" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command { renderTool };
        command.addArray (c.arguments);
        // --output is appended after each case's own arguments, so the last case, which already
        // gives -o, names the output twice.
        command.addArray ({ "--output", output });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_FALSE (juce::File (output).exists()) << c.arguments.joinIntoString (" ");
    }

    // Without --output the run must exit with status 2.
    const auto withoutOutput = runTool ({ renderTool, "--signal", "noise" });
    EXPECT_EQ (withoutOutput.exitCode, 2);
    EXPECT_TRUE (withoutOutput.output.contains ("--output FILE is missing")) << withoutOutput.output;
}

TEST (RenderTool, RendersAnInputFileAtItsOwnRate)
{
    TempFolder temp;
    const auto input = temp.file ("in.wav");
    const auto output = temp.file ("out.wav");
    writeNoise (input, 96000.0, 0.2);

    const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--tail", "0", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto written = readWav (output);
    EXPECT_EQ (written.sampleRate, 96000.0);
    // 0.2 s × 96000 = 19200 samples, and the zero tail adds none.
    EXPECT_EQ (written.audio.getNumSamples(), 19200);
}
} // namespace vellaris::testing
