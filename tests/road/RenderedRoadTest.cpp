// Latency, level and non-finite handling checked on WAV files rendered by vellaris-render.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Each instance gets its own folder at a fresh temp-file path, and the destructor removes it with
// everything rendered inside.
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("vellaris-road-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

struct Rendered
{
    int exitCode = -1;
    juce::String summary;
    juce::AudioBuffer<float> audio;
};

// Runs the render tool with the given arguments plus an output path, then reads that WAV back. If
// the tool cannot start, exitCode stays -1. If no readable WAV appears, audio keeps no channels,
// so the callers' channel checks fail.
Rendered render (juce::StringArray arguments, const juce::File& output)
{
    arguments.insert (0, VELLARIS_RENDER_TOOL);
    arguments.addArray ({ "--output", output.getFullPathName() });

    Rendered result;
    juce::ChildProcess process;
    if (! process.start (arguments))
        return result;

    // Everything the tool prints is kept, because the tests look for its summary lines in it.
    result.summary = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    result.exitCode = static_cast<int> (process.getExitCode());

    // The reader takes ownership of the released stream and deletes it when it goes.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (output.createInputStream().release(), true));
    if (reader != nullptr)
    {
        result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&result.audio, 0, static_cast<int> (reader->lengthInSamples), 0, true, true);
    }
    return result;
}

// Maps a knob position to a linear gain over 66 dB, from -60 dB to +6 dB. For example, 0.909 gives
// 59.994 - 60 = -0.006 dB, a gain of about 0.99931.
double knobGain (double knob) { return std::pow (10.0, (66.0 * knob - 60.0) / 20.0); }
} // namespace

TEST (RenderedRoad, dryImpulseComesOutAtTheReportedLatencyWithTheDefaultGains)
{
    TempFolder temp;
    // The dry impulse passes two gains at 0.909, so its peak should be about 0.99862.
    const double expected = knobGain (0.909) * knobGain (0.909);

    // Each latency is 5 ms at its rate, and the 220.5 samples at 44.1 kHz show as 221.
    for (auto [rate, latency] : { std::pair { 44100, 221 }, { 48000, 240 }, { 96000, 480 } })
    {
        const auto result = render ({ "--signal", "impulse", "--seconds", "0.05", "--tail", "0.05", "--rate",
                                      juce::String (rate), "--set", "mix=0" },
                                    temp.file ("impulse.wav"));
        ASSERT_EQ (result.exitCode, 0) << result.summary;
        EXPECT_TRUE (result.summary.contains ("latency " + juce::String (latency) + " samples")) << result.summary;
        ASSERT_EQ (result.audio.getNumChannels(), 2);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (result.audio.getSample (c, latency), expected, 1e-6) << rate;
            // Every sample before the latency and after the peak must be exactly zero, so the dry
            // path is a pure delay.
            EXPECT_EQ (result.audio.getMagnitude (c, 0, latency), 0.0f) << rate;
            EXPECT_EQ (result.audio.getMagnitude (c, latency + 1, result.audio.getNumSamples() - latency - 1), 0.0f)
                << rate;
        }
    }
}

TEST (RenderedRoad, nonFiniteInputSamplesNeverReachTheFile)
{
    TempFolder temp;
    const auto input = temp.file ("poisoned.wav");

    // 0.2 s at 48 kHz of a sine in anti-phase on the two channels, poisoned with one NaN and two
    // infinities.
    juce::AudioBuffer<float> audio (2, 9600);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto x = 0.5f * std::sin (0.03f * static_cast<float> (i));
        audio.setSample (0, i, x);
        audio.setSample (1, i, -x);
    }
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 2000, std::numeric_limits<float>::infinity());
    audio.setSample (0, 5000, -std::numeric_limits<float>::infinity());

    {
        auto stream = input.createOutputStream();
        ASSERT_NE (stream, nullptr);
        // At 32 bits the writer stores floats, so the poisoned values land in the file as they
        // are.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer now owns the stream, and releasing it avoids a second delete. Leaving the
        // scope flushes the file before the tool reads it.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto result = render ({ "--input", input.getFullPathName(), "--tail", "0.5" }, temp.file ("out.wav"));
    ASSERT_EQ (result.exitCode, 0) << result.summary;
    EXPECT_TRUE (result.summary.contains ("non-finite 0")) << result.summary;

    for (int c = 0; c < result.audio.getNumChannels(); ++c)
        for (int i = 0; i < result.audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (result.audio.getSample (c, i))) << c << " " << i;
    // A peak above 0.1 over all channels shows the sine still gets through, so the file is not
    // finite merely because it went silent.
    EXPECT_GT (result.audio.getMagnitude (0, result.audio.getNumSamples()), 0.1f);
}
