// vellaris-measure run as a user runs it: renders of every decaying type behind a pre-delay, odd
// files, the files it writes and its command line.
#include "WavFile.h"

// ToolRun.h also names the bundle and the host, which this program does not run.
#define VELLARIS_VST3_BUNDLE ""
#define VELLARIS_HOST_TOOL ""
#include "bundle/RenderFiles.h"
#include "bundle/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vellaris::testing
{
namespace
{
    // The tool's path comes from the build's VELLARIS_MEASURE_TOOL; runMeasure puts it in front of
    // every argument list.
    const juce::String measureTool { VELLARIS_MEASURE_TOOL };

    // Single quotes keep a path as one word in the shell lines of
    // WritesAFileWholeOrLeavesTheOldOne.
    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted ('\''); }

    ToolRun runMeasure (const juce::StringArray& arguments)
    {
        auto command = arguments;
        command.insert (0, measureTool);
        return runTool (command);
    }

    // Runs --rt60-only on the file and adds --band only when one is given, so an empty band asks
    // for the broadband value. A nonzero exit fails the test, but the parsed value is still
    // returned.
    double rt60Of (const juce::File& file, const juce::String& band = {})
    {
        juce::StringArray arguments { "--rt60-only", file.getFullPathName() };
        if (band.isNotEmpty())
            arguments.addArray ({ "--band", band });
        const auto run = runMeasure (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // The answer is the last line: a count of odd samples may come before it.
        return run.output.trim().fromLastOccurrenceOf ("\n", false, false).getDoubleValue();
    }

    // Gaussian noise falling 60 dB a second, `channels` wide.
    measure::AudioData decayingNoise (size_t channels)
    {
        measure::AudioData audio;
        audio.sampleRate = 48000.0;
        std::mt19937 random (9);
        std::normal_distribution<double> gauss;
        audio.channels.assign (channels, std::vector<double> (72000));
        // At 48 kHz, 72000 samples are 1.5 s, and the envelope 10^(-3i/48000) falls 60 dB a
        // second, so the RT60 to find is 1.0 s. Seed 9 makes every call return the same samples.
        for (size_t i = 0; i < 72000; ++i)
            for (auto& channel : audio.channels)
                channel[i] = 0.3 * std::pow (10.0, -3.0 * (double) i / 48000.0) * gauss (random);
        return audio;
    }

    // Takes decayingNoise's shape, channels × 72000 at 48 kHz, and overwrites every sample. A NaN
    // fill of 2 channels is therefore 144000 non-finite samples.
    measure::AudioData filled (size_t channels, double sample)
    {
        auto audio = decayingNoise (channels);
        for (auto& channel : audio.channels)
            std::fill (channel.begin(), channel.end(), sample);
        return audio;
    }
} // namespace

TEST (MeasureTool, ReadsTheSameDecayBehindAPreDelayForEveryDecayingType)
{
    TempFolder temp;
    const auto delayed = temp.file ("delayed.wav"), withoutGap = temp.file ("without-gap.wav");
    // This must match the predelay=150ms set below, since that many seconds are cut from the front
    // of the render.
    constexpr double preDelaySeconds = 0.15;

    for (const char* type : { "Nubria", "Hall", "Plate", "Chamber", "Spring", "Bloom" })
    {
        SCOPED_TRACE (type);
        // An impulse through a fully wet mix with a 2.2 s expanse and 150 ms of pre-delay, one
        // reverb type per pass.
        const auto render = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.1", "--set", "mix=100%", "--set", "expanse=2.2s",
                                       "--set", "predelay=150ms", "--set", juce::String ("reverb_type=") + type, "--quiet", "--output",
                                       delayed.getFullPathName() });
        ASSERT_EQ (render.exitCode, 0) << render.output;

        // The same response with its gap cut away.
        auto audio = measure::readWav (delayed.getFullPathName().toStdString());
        // Drops preDelaySeconds × rate samples from every channel, for example 7200 at 48 kHz.
        for (auto& channel : audio.channels)
            channel.erase (channel.begin(), channel.begin() + (long) (preDelaySeconds * audio.sampleRate));
        measure::writeWav (withoutGap.getFullPathName().toStdString(), audio);

        // An empty band asks for broadband, then come the mid value and the 250 Hz octave.
        for (const juce::String band : { "", "mid", "250" })
        {
            SCOPED_TRACE ("band " + band);
            const double expected = rt60Of (withoutGap, band);
            // Requiring more than 1.5 s keeps two readings of 0 from agreeing and passing.
            EXPECT_GT (expected, 1.5);
            // The pre-delay may shift each reading by at most 2 %.
            EXPECT_NEAR (rt60Of (delayed, band), expected, 0.02 * expected);
        }
    }
}

TEST (MeasureTool, ReportsOddFilesForWhatTheyAre)
{
    TempFolder temp;
    // decayingNoise uses a fixed seed, so each copy differs from the plain decay only in the one
    // sample changed below.
    auto withNaN = decayingNoise (2), withInfinity = decayingNoise (2);
    withNaN.channels[0][24000] = std::nan ("");
    withInfinity.channels[1][30000] = INFINITY;

    // filled gives only the shape here. Every sample is then replaced by noise of constant level,
    // which has no decay to find.
    measure::AudioData noise = filled (2, 0.0);
    std::mt19937 random (4);
    std::normal_distribution<double> gauss;
    for (auto& channel : noise.channels)
        for (auto& sample : channel)
            sample = 0.1 * gauss (random);

    struct Case
    {
        const char* what;
        measure::AudioData audio;
        // How many NaN or infinite samples the tool must report; 0 means the count line must be
        // absent.
        int nonFinite;
        double rt60;                        // broadband and mid; 0 for no decay
        juce::StringArray expected, absent; // lines (or their starts) of the text report, and text it must not hold
        juce::StringArray expectedJson;
    };
    // The NaN-only file counts all 2 × 72000 samples as non-finite and must read as silent, just
    // like the all-zero file.
    const Case cases[] {
        { "a decay", decayingNoise (2), 0, 1.0, { "arrival 0.0", "tail L/R correlation " }, { "n/a", "silent" }, { "\"silent\":false" } },
        { "one NaN sample", withNaN, 1, 1.0, { "peak ch1 -" }, { "n/a" }, {} },
        { "one infinite sample", withInfinity, 1, 1.0, { "arrival 0.0" }, { "null", "n/a" }, { "\"arrivalSeconds\":0.0000" } },
        { "NaN only", filled (2, std::nan ("")), 144000, 0.0, { "silent: every sample is zero" }, { "peak", "arrival", "RT60" },
          { "\"silent\":true", "\"peakDb\":[null,null]", "\"arrivalSeconds\":null" } },
        { "silence", filled (2, 0.0), 0, 0.0, { "silent: every sample is zero" }, { "-400", "-1000", "arrival" },
          { "\"silent\":true", "\"midRt60\":null" } },
        { "a mono decay", decayingNoise (1), 0, 1.0, { "peak ch1 -" }, { "correlation", "ch2" }, { "\"tailCorrelation\":null" } },
        { "white noise", noise, 0, 0.0,
          { "RT60 (T30) n/a (no decay)", "RT60 mid (500 Hz, 1 kHz) n/a (no decay)", "tail L/R correlation n/a (no decay)" }, {},
          { "\"rt60\":{\"valid\":false,\"rt60\":null", "\"midRt60\":null", "\"tailCorrelation\":null" } },
    };

    const auto file = temp.file ("odd.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        measure::writeWav (file.getFullPathName().toStdString(), c.audio);
        const auto report = runMeasure ({ file.getFullPathName() });
        ASSERT_EQ (report.exitCode, 0) << report.output;

        // The count line must appear exactly when the file holds a non-finite sample.
        const auto count = "vellaris-measure: \"" + file.getFullPathName() + "\" holds " + juce::String (c.nonFinite)
                         + " non-finite samples (NaN or infinite); they were read as silence";
        EXPECT_EQ (report.output.contains (count), c.nonFinite > 0) << report.output;
        // Each expected line is searched for after a newline, so it has to start a line of the
        // report.
        for (const auto& line : c.expected)
            EXPECT_TRUE (report.output.contains ("\n" + line)) << line << "\n" << report.output;
        for (const auto& text : c.absent)
            EXPECT_FALSE (report.output.contains (text)) << text << "\n" << report.output;

        // Every time of the echo density once.
        juce::StringArray times;
        // Takes the text after "echo density" up to the end of its line, splits it on spaces and
        // keeps what comes before each "=". A time reported twice then shows up as a duplicate.
        for (const auto& point : juce::StringArray::fromTokens (report.output.fromFirstOccurrenceOf ("echo density", false, false)
                                                                    .upToFirstOccurrenceOf ("\n", false, false),
                                                                false))
            times.add (point.upToFirstOccurrenceOf ("=", false, false));
        auto once = times;
        once.removeDuplicates (false);
        EXPECT_EQ (times, once) << report.output;

        const auto json = runMeasure ({ "--json", file.getFullPathName() });
        ASSERT_EQ (json.exitCode, 0) << json.output;
        for (const auto& field : c.expectedJson)
            EXPECT_TRUE (json.output.contains (field)) << field << "\n" << json.output;
        // The JSON carries a valid broadband fit exactly for the cases that have a decay.
        EXPECT_EQ (json.output.contains ("\"rt60\":{\"valid\":true"), c.rt60 > 0.0) << json.output;
        // The no-decay line is expected only where there is no decay and the file is not reported
        // silent.
        EXPECT_EQ (report.output.contains ("RT60 (T30) n/a (no decay)"), c.rt60 == 0.0 && ! report.output.contains ("silent")) << report.output;

        // Both the broadband and the mid reading must fall within 0.02 s of c.rt60, which is 0
        // where no decay is found.
        for (const juce::String band : { "", "mid" })
            EXPECT_NEAR (rt60Of (file, band), c.rt60, 0.02) << "band " << band;
    }
}

TEST (MeasureTool, WritesAFileWholeOrLeavesTheOldOne)
{
    TempFolder temp;
    const auto keep = temp.file ("keep.wav"), folder = temp.file ("folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto missing = temp.file ("missing").getChildFile ("out.wav");
    // keep is written first. Its bytes are saved so the test can show that no failing write below
    // changes them.
    ASSERT_EQ (runMeasure ({ "--make-impulse", "--output", keep.getFullPathName() }).exitCode, 0);
    const auto kept = bytesOfFile (keep);
    // More than 300000 bytes is well past the 50 to 100 KB that ulimit -f 100 allows, so the
    // writes below do hit the limit.
    ASSERT_GT (kept.size(), 300000u);

    const auto tool = measureTool.quoted ('\'');
    // Shared flags for the core-impulse cases; the quoted output path is appended after them.
    const juce::String coreImpulse = " --core-impulse --expanse 0.3 --max-seconds 2 --output ";
    const juce::String tooLarge = "cannot write \"" + keep.getFullPathName() + "\": File too large";
    const juce::String isAFolder = "--output must be a new file, a regular file to replace, or a character device or pipe to write into; \""
                                 + folder.getFullPathName() + "\" is a folder";
    const juce::String noFolder = "cannot write \"" + missing.getFullPathName() + "\": its folder \"" + missing.getParentDirectory().getFullPathName()
                                + "\" does not exist";

    struct Case
    {
        const char* what;
        juce::String line;
        // 1 where the write itself fails, 2 where the arguments are refused before anything is
        // written.
        int exitCode;
        juce::String message;
    };
    // `ulimit -f 100` allows 50 to 100 KB, whichever unit the shell counts in.
    const Case cases[] {
        { "a test input past the file-size limit", "ulimit -f 100; exec " + tool + " --make-impulse --output " + quoted (keep), 1, tooLarge },
        { "the same with the limit's signal ignored", "ulimit -f 100; trap '' XFSZ; exec " + tool + " --make-impulse --output " + quoted (keep), 1,
          tooLarge },
        { "a core impulse past the file-size limit", "ulimit -f 100; exec " + tool + coreImpulse + quoted (keep), 1, tooLarge },
        { "a test input into a folder", "exec " + tool + " --make-impulse --output " + quoted (folder), 2, isAFolder },
        { "a core impulse into a folder", "exec " + tool + coreImpulse + quoted (folder), 2, isAFolder },
        { "the table into a folder, before it is measured", "exec " + tool + " --core-table --output " + quoted (folder), 2, isAFolder },
        { "a test input into a missing folder", "exec " + tool + " --make-impulse --output " + quoted (missing), 1, noFolder },
        { "the table into a missing folder, before it is measured", "exec " + tool + " --core-table --output " + quoted (missing), 1,
          noFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // runLimited takes a whole shell line, so the ulimit and trap apply to the tool that exec
        // starts.
        const auto run = runLimited (c.line);
        ASSERT_FALSE (run.timedOut) << run.output;
        // No case may end the tool by a signal, including the file-size signal when it is not
        // ignored.
        EXPECT_EQ (run.signal, 0) << run.output;
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output.trim(), "vellaris-measure: " + c.message);
        // Whatever failed, keep must hold its old bytes, folder must still be a folder, and the
        // temp folder must hold just those two entries, so nothing partial is left behind.
        EXPECT_EQ (bytesOfFile (keep), kept);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
}

TEST (MeasureTool, RefusesValuesPastTheirRangeAndOptionsGivenTwice)
{
    TempFolder temp;
    const auto file = temp.file ("in.wav"), written = temp.file ("out.wav");
    // IN is this 8000 Hz file. Its rate is what makes --band 3000 fail, since that octave reaches
    // past the 4000 Hz an 8000 Hz file holds.
    ASSERT_EQ (runMeasure ({ "--make-impulse", "--rate", "8000", "--output", file.getFullPathName() }).exitCode, 0);

    struct Case
    {
        const char* arguments; // IN: a file at 8000 Hz, OUT: a file to write
        const char* message;
    };
    // Every case must be refused with exit code 2 and exactly its one message. The checks go by
    // the words as typed, so 1e6, 44100.5, 0x10 and nan are each named back in the message.
    const Case cases[] {
        { "--make-impulse --output OUT --rate -48000", "--rate takes a whole number from 8000 to 768000, not \"-48000\"" },
        { "--make-impulse --output OUT --rate 0", "--rate takes a whole number from 8000 to 768000, not \"0\"" },
        { "--make-impulse --output OUT --rate 7999", "--rate takes a whole number from 8000 to 768000, not \"7999\"" },
        { "--make-impulse --output OUT --rate 1e6", "--rate takes a whole number from 8000 to 768000, not \"1e6\"" },
        { "--make-impulse --output OUT --rate 44100.5", "--rate takes a whole number from 8000 to 768000, not \"44100.5\"" },
        { "--make-impulse --output OUT --rate 44100 --rate 96000", "--rate is given twice; it takes one value" },
        { "--make-impulse --output OUT --seconds 0", "--seconds takes a number from 0.001 to 600, not \"0\"" },
        { "--make-impulse --output OUT --seconds 1e9", "--seconds takes a number from 0.001 to 600, not \"1e9\"" },
        { "--make-impulse --output OUT --at -1", "--at takes a number from 0 to 600, not \"-1\"" },
        { "--make-impulse --output OUT --seconds 0.5 --at 0.5",
          "--at 0.5 lies past the end of the file: --seconds 0.5 (give a longer --seconds or an earlier --at)" },
        { "--make-impulse --output OUT --level 2", "--level takes a number from 0 to 1, not \"2\"" },
        { "--make-impulse --output OUT --level 0.5 --level 0.5", "--level is given twice; it takes one value" },
        { "--make-impulse --output OUT --output OUT", "--output is given twice; it takes one value" },
        { "--make-impulse", "--make-impulse needs --output FILE.wav" },
        { "--core-reference --jobs 1e3", "--jobs takes a whole number from 1 to 64, not \"1e3\"" },
        { "--core-reference --jobs 2.5", "--jobs takes a whole number from 1 to 64, not \"2.5\"" },
        { "--core-reference --jobs 0x10", "--jobs takes a whole number from 1 to 64, not \"0x10\"" },
        { "--core-reference --rate 768000", "--rate takes a whole number from 8000 to 384000 for the core's renders, not 768000" },
        { "--core-reference --damping 0.9", "--damping takes a number from 0 to 0.8, not \"0.9\"" },
        { "--core-reference --mod-rate 11", "--mod-rate takes a number from 0 to 10, not \"11\"" },
        { "--core-reference --max-seconds 1e4", "--max-seconds takes a number from 2 to 600, not \"1e4\"" },
        { "--predict --expanse 41", "--expanse takes a number from 0.1 to 40, not \"41\"" },
        { "--predict --size 0.4", "--size takes a number from 0.5 to 5, not \"0.4\"" },
        { "--predict --diffusion 1.5", "--diffusion takes a number from 0 to 1, not \"1.5\"" },
        { "--predict --mod-depth nan", "--mod-depth takes a number from 0 to 1, not \"nan\"" },
        { "--predict --expanse 2 --expanse 3", "--expanse is given twice; it takes one value" },
        { "--predict IN", "unexpected argument \"IN\": --predict reads no audio file" },
        { "--rt60-only --band 1e5 IN", "--band takes \"mid\" or an octave band's centre from 20 to 20000 Hz, not \"1e5\"" },
        { "--rt60-only --band high IN", "--band takes \"mid\" or an octave band's centre from 20 to 20000 Hz, not \"high\"" },
        { "--rt60-only --band 3000 IN", "--band 3000 reaches past what a file at 8000 Hz holds; its octave must end below 4000 Hz" },
        { "--rt60-only --band mid --band 500 IN", "--band is given twice; it takes one value" },
        { "--rt60-only", "no audio file given (see --help)" },
        { "--nonzero-after IN", "--nonzero-after takes a number from 0 to 86400, not \"IN\"" },
        { "--nonzero-after 1 --nonzero-after 2 IN", "--nonzero-after is given twice; it takes one value" },
        { "--make-impulse --core-table", "--make-impulse and --core-table ask for different things; give one of them" },
        { "--frobnicate IN", "unknown option \"--frobnicate\" (see --help)" },
        { "IN IN", "unexpected argument \"IN\" (see --help)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        juce::StringArray arguments;
        // Arguments are split on spaces and IN and OUT are replaced with the real paths; the
        // expected message gets the same replacement for IN.
        for (const auto& word : juce::StringArray::fromTokens (c.arguments, false))
            arguments.add (word == "IN" ? file.getFullPathName() : word == "OUT" ? written.getFullPathName() : word);
        const auto run = runMeasure (arguments);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_EQ (run.output.trim(), "vellaris-measure: " + juce::String (c.message).replace ("IN", file.getFullPathName()));
        // No refused call may create the output file.
        EXPECT_FALSE (written.exists());
    }

    // A number in exponent form is read whole.
    ASSERT_EQ (runMeasure ({ "--make-impulse", "--rate", "4.41e4", "--seconds", "5e-1", "--output", written.getFullPathName() }).exitCode, 0);
    // Exponent forms are accepted when in range: 4.41e4 gives a rate of 44100 and 5e-1 gives 0.5
    // s.
    const auto header = bytesOfFile (written);
    // Bytes 24 to 27 of a WAV header hold the sample rate as a little-endian 32-bit number.
    EXPECT_EQ (header.substr (24, 4), le32 (44100));
    // A 44-byte header plus 0.5 × 44100 = 22050 frames of 8 bytes each.
    EXPECT_EQ (header.size(), 44u + 22050u * 8u);
    // 2.4e0 and 2.4 must give the same prediction text, word for word.
    EXPECT_EQ (runMeasure ({ "--predict", "--expanse", "2.4e0" }).output, runMeasure ({ "--predict", "--expanse", "2.4" }).output);
}
} // namespace vellaris::testing
