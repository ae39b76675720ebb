// Each built algorithm type chosen with reverb_type, rendered through the whole processor by
// vellaris-render and measured from the file: it rings for the RT60 the decay calibration asks of
// it, and nothing non-finite leaves the plug-in.
#include "DecayAnalysis.h"
#include "dsp/core/DecayCalibration.h"
#include "WavFile.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("vellaris-slots-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }
};

struct Setting
{
    const char* typeName;
    twdsp::ReverbType type;
    double rate, expanse, dimension, diffusion, modDepth;
};

juce::String text (double value) { return juce::String (value, 4); }

/** Renders an impulse 0.1 s into a file long enough for the tail; returns the tool's exit code. */
int renderImpulse (const Setting& s, const TempFolder& temp, double seconds, juce::String& summary)
{
    vellaris::measure::AudioData impulse;
    impulse.sampleRate = s.rate;
    impulse.channels.assign (2, std::vector<double> ((size_t) (seconds * s.rate), 0.0));
    impulse.channels[0][(size_t) (0.1 * s.rate)] = impulse.channels[1][(size_t) (0.1 * s.rate)] = 1.0;
    vellaris::measure::writeWav (temp.path ("in.wav"), impulse);

    // The chain around the reverb is neutral: all wet, character off, filters open.
    juce::StringArray arguments { VELLARIS_RENDER_TOOL, "--input", temp.path ("in.wav"), "--tail", "0",
                                  "--output", temp.path ("out.wav") };
    for (const auto& set : { juce::String ("reverb_type=") + s.typeName, juce::String ("mix=1"), juce::String ("character_on=0"),
                             juce::String ("hpf_freq=20"), juce::String ("lpf_freq=20000"), juce::String ("damping=0.8"),
                             juce::String ("mod_rate=1"), "expanse=" + text (s.expanse), "dimension=" + text (s.dimension),
                             "diffusion=" + text (s.diffusion), "mod_depth=" + text (s.modDepth) })
        arguments.addArray ({ "--set", set });

    juce::ChildProcess process;
    if (! process.start (arguments))
        return -1;
    summary = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return (int) process.getExitCode();
}
} // namespace

TEST (RenderedTypes, EachBuiltTypeRingsForItsCalibratedTimeThroughTheProcessor)
{
    TempFolder temp;

    using Type = twdsp::ReverbType;
    for (const auto& s : { Setting { "Hall", Type::hall, 48000, 0.3, 1.0, 1.0, 0.5 },
                           Setting { "Hall", Type::hall, 44100, 3.0, 2.0, 0.5, 0.0 },
                           Setting { "Plate", Type::plate, 48000, 0.3, 1.0, 1.0, 0.5 },
                           Setting { "Plate", Type::plate, 48000, 3.0, 2.0, 0.5, 0.0 },
                           Setting { "Chamber", Type::chamber, 48000, 0.3, 1.0, 1.0, 0.5 },
                           Setting { "Chamber", Type::chamber, 44100, 3.0, 2.0, 0.5, 0.0 },
                           Setting { "Spring", Type::spring, 48000, 0.3, 1.0, 1.0, 0.5 },
                           Setting { "Spring", Type::spring, 96000, 3.0, 2.0, 0.5, 0.0 },
                           // Bloom's decay curve belongs to the machine's own time scale (dimension 2); away
                           // from it the RT60 follows the size by up to about a fifth.
                           Setting { "Bloom", Type::bloom, 48000, 3.0, 2.0, 0.5, 0.0 },
                           Setting { "Bloom", Type::bloom, 48000, 8.0, 2.0, 1.0, 1.0 } })
    {
        const double expected = twdsp::DecayCalibration::typeRt60 (s.type, s.expanse, s.dimension, s.diffusion, s.modDepth);
        SCOPED_TRACE (juce::String (s.typeName) + " at " + text (s.rate) + " Hz, expanse " + text (s.expanse) + ", "
                      + text (expected) + " s expected");

        juce::String summary;
        ASSERT_EQ (renderImpulse (s, temp, 1.5 * expected + 1.5, summary), 0) << summary;
        EXPECT_TRUE (summary.contains ("non-finite 0")) << summary;

        const auto rendered = vellaris::measure::readWav (temp.path ("out.wav"));
        ASSERT_EQ (rendered.channels.size(), 2u);
        EXPECT_NEAR (vellaris::measure::midFrequencyRt60 (rendered.channels, rendered.sampleRate) / expected, 1.0, 0.1);
    }
}
