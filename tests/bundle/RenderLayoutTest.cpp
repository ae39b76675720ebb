// vellaris-render in surround: every output layout by name or speakers, the input layouts, what a
// stereo source does in a surround layout, and surround files read by the speakers they name,
// checked in the written files.
#include "RenderFiles.h"
#include "ToolRun.h"

#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

namespace vellaris::testing
{
namespace
{
    // One layout as the help lists it: the first word of its line as the name, and the rest of the
    // line, trimmed, as space-separated speakers. A line with no space gives a name and empty
    // speakers.
    struct ListedLayout
    {
        juce::String name, speakers;
    };

    /** The output layouts as the tool's help lists them. */
    std::vector<ListedLayout> listedLayouts()
    {
        // Every non-blank line after the "Output layouts:" heading becomes a layout, so any text
        // the help prints after that list would be taken as layouts too. If the heading is absent,
        // the list is empty and the count check in the test below fails.
        const auto help = runTool ({ renderTool, "--help" }).output;
        const auto list = help.fromFirstOccurrenceOf ("Output layouts:", false, false);

        std::vector<ListedLayout> layouts;
        for (const auto& line : juce::StringArray::fromLines (list))
            if (line.trim().isNotEmpty())
                layouts.push_back ({ line.trim().upToFirstOccurrenceOf (" ", false, false),
                                     line.trim().fromFirstOccurrenceOf (" ", false, false).trim() });
        return layouts;
    }

    // Counts NaNs and infinities over every sample of every channel. Zero means the render wrote
    // only finite values.
    int countNonFinite (const juce::AudioBuffer<float>& audio)
    {
        int count = 0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                count += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
        return count;
    }
} // namespace

TEST (RenderLayout, EveryOutputLayoutRendersOneChannelPerSpeaker)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    const auto layouts = listedLayouts();
    // The help lists 29 layouts. A layout added to or removed from that list must change this
    // count.
    ASSERT_EQ (layouts.size(), 29u);

    std::set<juce::String> names;
    for (const auto& layout : layouts)
    {
        // A name shared by two layouts belongs to the first; the second is chosen by its speakers.
        const bool nameIsFree = names.insert (layout.name).second;
        const auto choice = nameIsFree ? layout.name : layout.speakers;

        const auto run = runTool ({ renderTool, "--signal", "noise", "--seconds", "0.05", "--tail", "0", "--layout", choice,
                                    "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << choice << "\n" << run.output;
        // The source is reported as Stereo because --signal generates a stereo signal. A layout
        // chosen by its speakers is still reported under its listed name with its own speakers.
        EXPECT_TRUE (run.output.contains ("layout: " + layout.name + " (" + layout.speakers + ") from Stereo (L R)"))
            << run.output;

        const auto written = readWav (output);
        // One channel per speaker token; "L R C Lfe Ls Rs", for example, must give 6 channels.
        EXPECT_EQ (written.channels, juce::StringArray::fromTokens (layout.speakers, false).size()) << choice;
        EXPECT_EQ (countNonFinite (written.audio), 0) << choice;
        EXPECT_GT (written.audio.getMagnitude (0, 0, written.audio.getNumSamples()), 0.0f) << choice;
    }
}

// At mix 0 a stereo source reaches only the first two channels; the other four must be exactly
// zero. ASSERT_EQ stops at the first nonzero sample rather than printing thousands of failures.
TEST (RenderLayout, StereoIntoFivePointOneAtMixZeroIsSilentBehindTheFrontPair)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    const auto run = runTool ({ renderTool, "--signal", "noise", "--seconds", "1", "--tail", "0.5", "--layout", "5.1",
                                "--set", "mix=0", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto written = readWav (output);
    ASSERT_EQ (written.channels, 6);
    EXPECT_GT (written.audio.getMagnitude (0, 0, written.audio.getNumSamples()), 0.1f);
    EXPECT_GT (written.audio.getMagnitude (1, 0, written.audio.getNumSamples()), 0.1f);

    for (int c = 2; c < 6; ++c)
        for (int i = 0; i < written.audio.getNumSamples(); ++i)
            ASSERT_EQ (written.audio.getSample (c, i), 0.0f) << "channel " << c << " at " << i;
}

TEST (RenderLayout, ASurroundFileFeedsTheSameLayoutChannelByChannel)
{
    TempFolder temp;
    const auto input = temp.file ("in51.wav");
    const auto output = temp.file ("out.wav");
    writeNoise (input, 48000.0, 0.25, 6);

    const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--layout", "5.1", "--input-layout", "same",
                                "--set", "mix=0", "--tail", "0.1", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Reads the integer after "latency " in the tool's report. If that text is missing,
    // getIntValue of an empty string yields 0.
    const int latency = (int) run.output.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();

    const auto in = readWav (input);
    const auto out = readWav (output);
    ASSERT_EQ (out.channels, 6);

    // At mix 0 each speaker plays its own input, delayed by the latency, at the knobs' unity.
    const double unity = std::pow (twdsp::PairEngine::knobGain (0.909), 2.0);
    for (int c = 0; c < 6; ++c)
    {
        double error = 0.0, energy = 0.0;
        // The first 2000 samples are skipped. Reads at i + latency run past the input's end into
        // the 0.1 s tail the render adds.
        for (int i = 2000; i < in.audio.getNumSamples(); ++i)
        {
            const double expected = unity * in.audio.getSample (c, i);
            error += std::pow (out.audio.getSample (c, i + latency) - expected, 2.0);
            energy += expected * expected;
        }
        // The squared error must stay below a millionth of the expected energy, that is 60 dB
        // down, on each channel separately.
        EXPECT_LT (error, 1e-6 * energy) << "channel " << c;
    }
}

namespace
{
    /** 0.1 s of a different tone on each channel; the one on `lowChannel` low enough for an LFE. */
    juce::AudioBuffer<float> tonePerChannel (int channels, int lowChannel = -1)
    {
        // 4800 samples are 0.1 s at 48 kHz. Channel c gets 300 + 150·c Hz, so channel 3 gets 750
        // Hz, unless it is lowChannel, which gets 70 Hz. The default of -1 matches no channel.
        juce::AudioBuffer<float> tones (channels, 4800);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < tones.getNumSamples(); ++i)
                tones.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * (c == lowChannel ? 70.0 : 300.0 + 150.0 * c)
                                                                  * i / 48000.0));
        return tones;
    }

    /** The largest difference between each channel of `out` and `gain` times the same channel of `in`. */
    float largestDifference (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, double gain, int channel)
    {
        // Only the one channel given by `channel` is compared, over `in`'s length, so `out` must
        // hold at least as many samples.
        float largest = 0.0f;
        for (int i = 0; i < in.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (out.getSample (channel, i) - (float) (gain * in.getSample (channel, i))));
        return largest;
    }
} // namespace

// One parameter case: `name` labels the test, `layout` goes to --layout, and `channels` tones are
// written under `mask`.
struct SurroundFile
{
    const char* name;
    const char* layout;
    int channels;
    std::uint32_t mask;  ///< 0: a plain float format chunk, no mask
};

class RenderSurroundInput : public ::testing::TestWithParam<SurroundFile>
{
};

// A dry render (the wet path off, latency compensated) keeps every channel where it was, at the
// knobs' unity gain; the tool's own output read back keeps them there again.
TEST_P (RenderSurroundInput, EveryChannelComesOutOnItsOwnSpeaker)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto tones = tonePerChannel (c.channels);
    // With no mask the file gets a plain format chunk with format tag 3, IEEE float in the WAV
    // standard; otherwise it gets an extensible chunk carrying the mask.
    const auto format = c.mask != 0 ? wavExtensibleFormat ((std::uint32_t) c.channels, 32, c.mask, true)
                                    : wavFormat ((std::uint32_t) c.channels, 32, 48000, 3);
    writeBytes (temp.file ("in.wav"), wavFile ({ format, wavChunk ("data", floatFrames (tones)) }));

    const double unity = std::pow (twdsp::PairEngine::knobGain (0.909), 2.0);
    auto input = temp.file ("in.wav");

    // Pass 2 renders pass 1's output again, so its expected gain is unity squared. This shows the
    // tool's own files are read back with every channel in place.
    for (int pass = 1; pass <= 2; ++pass)
    {
        const auto output = temp.file ("out" + juce::String (pass) + ".wav");
        const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--layout", c.layout, "--input-layout", "same",
                                    "--set", "mix=0", "--compensate-latency", "--tail", "0", "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto written = readWav (output);
        ASSERT_EQ (written.channels, c.channels);
        // With latency compensated and no tail, the output is exactly as long as the input.
        ASSERT_EQ (written.audio.getNumSamples(), tones.getNumSamples());

        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_LT (largestDifference (written.audio, tones, std::pow (unity, pass), channel), 1.0e-6f)
                << "pass " << pass << ", file channel " << channel;

        input = output;
    }
}

// Five files: 5.1 under two masks, 7.1 with and without a mask, and a 12-channel 7.1.4. The name
// lambda turns each `name` into the test's suffix.
INSTANTIATE_TEST_SUITE_P (Layouts, RenderSurroundInput,
                          ::testing::Values (SurroundFile { "five_one", "5.1", 6, 0x3f },
                                             SurroundFile { "five_one_side", "5.1", 6, 0x60f },
                                             SurroundFile { "seven_one", "7.1", 8, 0x63f },
                                             SurroundFile { "seven_one_without_a_mask", "7.1", 8, 0 },
                                             SurroundFile { "seven_one_four", "7.1.4", 12, 0x2d63f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (RenderLayout, AnOggVorbisFileIsReadInItsFormatsOrder)
{
    // Vorbis orders 5.1 as L C R Ls Rs Lfe; a WAV file as L R C Lfe Ls Rs. Its encoder keeps
    // only the lows of the LFE.
    TempFolder temp;
    // Channel 3, the LFE in WAV order, gets the 70 Hz tone, which the encoder keeps.
    const auto tones = tonePerChannel (6, 3);
    // Index is the WAV channel, value the Vorbis channel, following the two orders above: WAV C
    // (2) goes to Vorbis 1 and WAV Lfe (3) to Vorbis 5.
    constexpr int vorbisChannelOfWavChannel[] { 0, 2, 1, 5, 3, 4 };
    juce::AudioBuffer<float> vorbis (6, tones.getNumSamples());
    for (int c = 0; c < 6; ++c)
        vorbis.copyFrom (vorbisChannelOfWavChannel[c], 0, tones, c, 0, tones.getNumSamples());

    juce::OggVorbisAudioFormat ogg;
    writeWith (ogg, temp.file ("in.ogg"), vorbis, 16, 8);

    const auto run = runTool ({ renderTool, "--input", temp.file ("in.ogg").getFullPathName(), "--layout", "5.1", "--input-layout", "same",
                                "--set", "mix=0", "--compensate-latency", "--tail", "0", "--output", temp.file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto written = readWav (temp.file ("out.wav"));
    ASSERT_EQ (written.channels, 6);

    // Lossy: each channel is its own tone, well above the others.
    for (int c = 0; c < 6; ++c)
        for (int other = 0; other < 6; ++other)
        {
            double dot = 0.0, energy = 0.0;
            // 480 samples, 10 ms, are left out at each end, where the lossy coding is least like
            // the source.
            for (int i = 480; i < tones.getNumSamples() - 480; ++i)
            {
                // dot/energy is how much of tone `other` channel c holds, about 1 for an exact
                // copy. The tones differ in frequency, so over these 0.09 s they barely project
                // onto each other.
                dot += (double) written.audio.getSample (c, i) * tones.getSample (other, i);
                energy += (double) tones.getSample (other, i) * tones.getSample (other, i);
            }
            if (other == c)
                EXPECT_GT (dot / energy, 0.5) << "channel " << c;
            else
                EXPECT_LT (std::abs (dot / energy), 0.05) << "channel " << c << " holds tone " << other;
        }
}

// Each refused case must exit with code 2, print its message, and leave no output file.
TEST (RenderLayout, RefusesLayoutsThePlugInDoesNotTake)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav").getFullPathName();
    const auto threeChannels = temp.file ("three.wav");
    // Three channels: neither mono nor the 2 or 6 channels the chosen layouts need.
    writeNoise (threeChannels, 48000.0, 0.05, 3);
    const auto sevenOne = temp.file ("seven-one.wav");
    // Eight channels under mask 0x63f, read here with an eight-speaker 5.1.2 layout. The channel
    // count fits, so only the mask mismatch can refuse it.
    writeBytes (sevenOne, wavFile ({ wavExtensibleFormat (8, 32, 0x63f, true), wavChunk ("data", floatFrames (tonePerChannel (8))) }));

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { { "--signal", "noise", "--layout", "6.0" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "L R C Ls Rs Cs" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "mono" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "5.1", "--input-layout", "7.1" }, "does not take 7.1" },
        { { "--signal", "noise", "--layout", "stereo", "--input-layout", "5.1" }, "does not take 5.1" },
        { { "--signal", "noise", "--input-layout", "quadro" }, "--input-layout takes" },
        { { "--input", threeChannels.getFullPathName() }, "a mono file or one of 2 channels" },
        { { "--input", threeChannels.getFullPathName(), "--layout", "5.1", "--input-layout", "same" },
          "a mono file or one of 6 channels" },
        { { "--input", sevenOne.getFullPathName(), "--layout", "L R C Lfe Ls Rs Tsl Tsr", "--input-layout", "same" },
          "the input's speaker mask 0x63F (7.1: L R C Lfe Lrs Rrs Lss Rss) does not fit the input layout 5.1.2 (L R C Lfe Ls Rs Tsl Tsr)" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command { renderTool };
        command.addArray (c.arguments);
        // Every case writes to the same path, so the existence check below shows that a refused
        // render creates nothing there.
        command.addArray ({ "--output", output });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 2) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_FALSE (juce::File (output).exists());
    }
}
} // namespace vellaris::testing
