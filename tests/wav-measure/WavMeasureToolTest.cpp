// vellaris-wav-measure run as the longer checks run it, on small files written here: stretches
// past the file's end, shorter than the spectrum's window or empty, frequencies past half the
// rate, a shorter file to subtract, and options out of range, in exponent form or given twice.
// Every case runs in this build and, where the test build made it, in the AddressSanitizer build,
// where reading past a stretch's samples stops the tool.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{
struct Tool
{
    const char* name;
    juce::File file;
};

std::vector<Tool> tools()
{
    std::vector<Tool> found { { "plain", juce::File (VELLARIS_WAV_MEASURE) } };
#ifdef VELLARIS_SANITIZED_WAV_MEASURE
    found.push_back ({ "sanitized", juce::File (VELLARIS_SANITIZED_WAV_MEASURE) });
#endif
    return found;
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output;  // standard output and standard error together
};

ToolRun run (const Tool& tool, const juce::File& folder, const juce::StringArray& arguments)
{
    juce::StringArray command { tool.file.getFullPathName() };
    for (const auto& argument : arguments)
        command.add (argument.endsWith (".wav") ? folder.getChildFile (argument).getFullPathName() : argument);

    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "cannot start " + command[0] };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return { (int) process.getExitCode(), output };
}

/** A sine in each channel, given as its frequency and amplitude; 48 kHz 32-bit float. */
void writeSines (const juce::File& file, int length, std::vector<std::pair<double, double>> channels)
{
    juce::AudioBuffer<float> audio ((int) channels.size(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto [frequency, amplitude] = channels[(size_t) c];
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / 48000.0)));
    }

    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, length);
}

/** The same words, and numbers within `tolerance` of each other, line by line. */
testing::AssertionResult sameFigures (const juce::String& output, const juce::StringArray& expected, double tolerance)
{
    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    if (lines.size() != expected.size())
        return testing::AssertionFailure() << "printed\n" << output << "\nnot\n" << expected.joinIntoString ("\n");

    for (int l = 0; l < lines.size(); ++l)
    {
        const auto got = juce::StringArray::fromTokens (lines[l], false);
        const auto want = juce::StringArray::fromTokens (expected[l], false);
        bool same = got.size() == want.size();
        for (int t = 0; same && t < got.size(); ++t)
        {
            const bool numbers = got[t].containsOnly ("0123456789.-+e") && want[t].containsOnly ("0123456789.-+e");
            same = numbers ? std::abs (got[t].getDoubleValue() - want[t].getDoubleValue()) <= tolerance : got[t] == want[t];
        }
        if (! same)
            return testing::AssertionFailure()
                   << "printed \"" << lines[l] << "\", not \"" << expected[l] << "\" (within " << tolerance << ")";
    }
    return testing::AssertionSuccess();
}

class WavMeasureTool : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::createTempFile ("vellaris-wav-measure-test");
        folder.createDirectory();
        // One second: the left channel a 1 kHz sine at -6 dBFS, the right 375 Hz (a bin of every window) at -12 dBFS.
        writeSines (folder.getChildFile ("second.wav"), 48000, { { 1000.0, 0.5 }, { 375.0, 0.25 } });
        writeSines (folder.getChildFile ("half.wav"), 24000, { { 1000.0, 0.5 }, { 375.0, 0.25 } });
        writeSines (folder.getChildFile ("longer.wav"), 96000, { { 1000.0, 0.5 }, { 375.0, 0.25 } });
        // Shorter than the spectrum's shortest window, 256 samples.
        writeSines (folder.getChildFile ("hundred.wav"), 100, { { 1000.0, 0.5 } });
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    static void expectEveryTool (const juce::StringArray& arguments, int exitCode,
                                 const std::function<void (const Tool&, const ToolRun&)>& check)
    {
        for (const auto& tool : tools())
        {
            SCOPED_TRACE (juce::String (tool.name) + ": " + arguments.joinIntoString (" "));
            ASSERT_TRUE (tool.file.existsAsFile()) << tool.file.getFullPathName() << " not built";
            const auto result = run (tool, folder, arguments);
            EXPECT_EQ (result.exitCode, exitCode) << result.output;
            check (tool, result);
        }
    }

    static inline juce::File folder;
};

TEST_F (WavMeasureTool, RefusesStretchesFrequenciesAndOptionsItCannotMeasure)
{
    const juce::String outside = " takes a time in seconds within the file, which is 1 s (48000 samples) long, not ";
    const juce::String pastNyquist = " takes a frequency from 0 to 24000 Hz, half the file's rate, not ";

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };
    const std::vector<Case> cases {
        // Stretches and positions outside the file.
        { { "second.wav", "--from", "2", "--level", "1000" }, 2, "--from" + outside + "\"2\"" },
        { { "second.wav", "--to", "1.5", "--rms" }, 2, "--to" + outside + "\"1.5\"" },
        { { "second.wav", "--from", "-0.1", "--rms" }, 2, "--from" + outside + "\"-0.1\"" },
        { { "second.wav", "--nonzero-after", "3" }, 2, "--nonzero-after" + outside + "\"3\"" },
        // Stretches that hold no samples.
        { { "second.wav", "--from", "0.5", "--to", "0.5", "--rms" }, 2, "--rms: the stretch from 0.5 s to 0.5 s holds no samples" },
        { { "second.wav", "--from", "0.8", "--to", "0.2", "--peak" }, 2, "--peak: the stretch from 0.8 s to 0.2 s holds no samples" },
        { { "second.wav", "--from", "1", "--level", "1000" }, 2, "--level: the stretch from 1 s to 1 s holds no samples" },
        { { "second.wav", "--to", "0.00001", "--onset", "-60" }, 2, "--onset: the stretch from 0 s to 1e-05 s holds no samples" },
        // Frequencies past half the rate, and a search band upside down.
        { { "second.wav", "--peak-in", "1e8", "1e9" }, 2, "--peak-in" + pastNyquist + "\"1e8\"" },
        { { "second.wav", "--level", "24001" }, 2, "--level" + pastNyquist + "\"24001\"" },
        { { "second.wav", "--others", "1000,30000" }, 2,
          "--others takes frequencies separated by commas, each a frequency from 0 to 24000 Hz, half the file's rate, not \"30000\"" },
        { { "second.wav", "--peak-in", "3000", "1000" }, 2, "--peak-in takes LOW then HIGH, not 3000 then 1000" },
        // A file to subtract that is shorter than the file measured.
        { { "second.wav", "--minus", "half.wav", "--rms" }, 1, "is 24000 samples long, shorter than the 48000 of the file measured" },
        // Numbers read whole and within range.
        { { "second.wav", "--channel", "2", "--rms" }, 2, "--channel takes a whole number from 0 to 1, not \"2\"" },
        { { "second.wav", "--channel", "0.5", "--rms" }, 2, "--channel takes a whole number from 0 to 1, not \"0.5\"" },
        { { "second.wav", "--from", "0x10", "--rms" }, 2, "--from" + outside + "\"0x10\"" },
        { { "second.wav", "--level", "1e3x" }, 2, "--level" + pastNyquist + "\"1e3x\"" },
        { { "second.wav", "--onset", "nan" }, 2, "--onset takes a level in dBFS, not \"nan\"" },
        { { "second.wav", "--level" }, 2, "--level needs a value" },
        // A setting given again before a measurement used it.
        { { "second.wav", "--from", "0.1", "--from", "0.2", "--rms" }, 2, "--from is given twice with no measurement between" },
        { { "second.wav", "--channel", "0", "--to", "0.5", "--channel=1", "--rms" }, 2,
          "--channel is given twice with no measurement between" },
    };

    for (const auto& c : cases)
        expectEveryTool (c.arguments, c.exitCode, [&] (const Tool&, const ToolRun& result) {
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_FALSE (result.output.contains ("_db") || result.output.contains ("Sanitizer")) << result.output;
        });
}

TEST_F (WavMeasureTool, MeasuresWhatIsThereTheSameEveryRun)
{
    struct Case
    {
        juce::StringArray arguments;
        juce::StringArray expected;
        double tolerance;
    };
    const std::vector<Case> cases {
        // Shorter than the spectrum's window: analysed whole, padded with silence (within what a
        // window of 256 samples gives between two bins).
        { { "hundred.wav", "--level", "1000" }, { "level_db 1000 -6.02" }, 0.4 },
        { { "second.wav", "--from", "0.996", "--level", "1000" }, { "level_db 1000 -6.02" }, 0.4 },
        // Exponent forms read whole; frequencies up to half the rate.
        { { "second.wav", "--channel", "1e0", "--level", "3.75e2" }, { "level_db 375 -12.04" }, 0.05 },
        { { "second.wav", "--level", "24000" }, { "level_db 24000 -200" }, 80.0 },  // nothing there
        // Settings again between measurements, as the longer checks give them.
        { { "second.wav", "--peak", "--from", "0.1", "--to", "0.1002", "--peak", "--from", "0.5", "--to", "1", "--peak" },
          { "peak_db -6.02 at 12", "peak_db -6.71 at 4809", "peak_db -6.02 at 24012" }, 0.05 },
        // A file to subtract of the same length or longer.
        { { "second.wav", "--minus", "second.wav", "--rms" }, { "rms_db -300" }, 0.0 },
        { { "second.wav", "--minus", "longer.wav", "--minus", "longer.wav", "--channel", "1", "--rms" }, { "rms_db -15.05" }, 0.05 },
    };

    for (const auto& c : cases)
        expectEveryTool (c.arguments, 0, [&] (const Tool& tool, const ToolRun& result) {
            EXPECT_TRUE (sameFigures (result.output, c.expected, c.tolerance));
            const auto again = run (tool, folder, c.arguments);
            EXPECT_EQ (again.output, result.output);
        });
}
} // namespace
