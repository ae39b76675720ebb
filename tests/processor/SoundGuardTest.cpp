// Guards the sound against accidental change: a few short renders through the processor must
// match a committed reference to within -100 dBFS peak difference. The reference keeps every
// 16th sample of each channel, which still catches any change of the arithmetic.
// After an intended change of the sound, write a new reference with
//   VELLARIS_WRITE_SOUND_GUARD=tests/processor/fixtures/sound-guard.f32 build/tests/vellaris_processor_tests --gtest_filter='SoundGuard*'
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace
{
// Without further fields, a case renders at 48 kHz in stereo with a 0.5 impulse at frame 0.
struct GuardCase
{
    const char* name;
    std::map<juce::String, float> values;
    double rate = 48000.0;
    juce::AudioChannelSet output = juce::AudioChannelSet::stereo();
    bool noise = false;
};

// Shared by two cases; with() copies it before changing an entry.
const std::map<juce::String, float> everyCharacterStage { { "shimmer", 1.0f }, { "ascend", 1.0f }, { "descend", 0.8f },
                                                          { "drive", 1.0f }, { "drive_mode", 1.0f }, { "drive_band", 1.0f },
                                                          { "nubria", 1.0f }, { "hiss", 1.0f }, { "derez", 0.9f },
                                                          { "saturation", 1.0f }, { "wow_rnd", 3.0f }, { "wow_rate", 2.0f },
                                                          { "ducking_amount", 0.5f }, { "mix", 0.8f } };

// Takes the map by value, so the shared map is left unchanged; the entry is added or overwritten.
std::map<juce::String, float> with (std::map<juce::String, float> values, const juce::String& id, float value)
{
    values[id] = value;
    return values;
}

// The reference file is these renders joined in this order. Adding, removing, reordering or
// changing a case needs a new reference.
const std::vector<GuardCase> guardCases {
    { "default chain", {}, 48000.0, juce::AudioChannelSet::stereo(), true },
    { "Hall", { { "reverb_type", 1.0f }, { "mix", 1.0f } } },
    { "Plate", { { "reverb_type", 2.0f }, { "mix", 1.0f } } },
    { "Chamber", { { "reverb_type", 3.0f }, { "mix", 1.0f } } },
    { "Spring", { { "reverb_type", 4.0f }, { "mix", 1.0f } } },
    { "Reverse", { { "reverb_type", 5.0f }, { "mix", 1.0f }, { "expanse", 0.1f } }, 48000.0, juce::AudioChannelSet::stereo(), true },
    { "Bloom", { { "reverb_type", 6.0f }, { "mix", 1.0f } } },
    { "character hot", everyCharacterStage, 48000.0, juce::AudioChannelSet::stereo(), true },
    { "character hot, Chamber at 44.1 kHz", with (everyCharacterStage, "reverb_type", 3.0f), 44100.0,
      juce::AudioChannelSet::stereo(), true },
    { "Plate at 96 kHz", { { "reverb_type", 2.0f }, { "mix", 0.7f }, { "expanse", 9.0f } }, 96000.0 },
    { "7.1.4, Hall", { { "reverb_type", 1.0f }, { "mix", 0.7f }, { "wet_pan_x", -0.6f } }, 48000.0,
      juce::AudioChannelSet::create7point1point4(), true },
};

// 16384 frames are 64 blocks of 256. Stride 16 keeps 1024 samples per output channel: 2048 for
// stereo and 12288 for the 12 channels of 7.1.4.
constexpr int frames = 16384;
constexpr int stride = 16;
constexpr int blockSize = 256;

/** The strided output of one render: 0.1 s of noise (or an impulse), then silence. */
std::vector<float> render (const GuardCase& c)
{
    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (juce::AudioChannelSet::stereo());
    layouts.outputBuses.add (c.output);
    EXPECT_TRUE (processor.setBusesLayout (layouts)) << c.name;
    for (const auto& [id, value] : c.values)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.setNonRealtime (true);
    processor.prepareToPlay (c.rate, blockSize);

    // The buffer has at least two channels for the stereo input. Only channels 0 and 1 are filled;
    // the rest are cleared each block.
    const int channels = std::max (2, c.output.size());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    // A fixed seed per render gives every noise case the same noise on every run.
    juce::Random random (18);
    // 0.1 s of noise is 4800 frames at 48 kHz and 4410 at 44.1 kHz.
    const int noiseFrames = (int) (0.1 * c.rate);
    std::vector<std::vector<float>> kept ((size_t) c.output.size());

    for (int done = 0; done < frames; done += blockSize)
    {
        // processBlock leaves output in the buffer, so clearing it keeps the previous block's
        // output out of channels above 1.
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const int n = done + i;
                buffer.setSample (ch, i, c.noise ? (n < noiseFrames ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f)
                                                 : (n == 0 ? 0.5f : 0.0f));
            }
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < c.output.size(); ++ch)
            for (int i = 0; i < blockSize; i += stride)
                kept[(size_t) ch].push_back (buffer.getSample (ch, i));
    }

    // Samples are joined by channel: all of channel 0, then channel 1, and so on.
    std::vector<float> all;
    for (const auto& channel : kept)
        all.insert (all.end(), channel.begin(), channel.end());
    return all;
}

// Reading always uses this path. Writing goes to the path in the environment variable instead.
const char* const referencePath = VELLARIS_SOURCE_DIR "/tests/processor/fixtures/sound-guard.f32";
} // namespace

// starts holds each case's first index plus the total at the end, so case k covers starts[k] up to
// starts[k + 1].
TEST (SoundGuard, shortRendersNullAgainstTheCommittedReference)
{
    std::vector<float> rendered;
    std::vector<size_t> starts;
    for (const auto& c : guardCases)
    {
        starts.push_back (rendered.size());
        const auto samples = render (c);
        rendered.insert (rendered.end(), samples.begin(), samples.end());
    }
    starts.push_back (rendered.size());

    // When the variable is set, the raw floats are written in the machine's byte order and the
    // test is skipped without comparing.
    if (const char* target = std::getenv ("VELLARIS_WRITE_SOUND_GUARD"))
    {
        std::ofstream out (target, std::ios::binary);
        out.write (reinterpret_cast<const char*> (rendered.data()), (std::streamsize) (rendered.size() * sizeof (float)));
        GTEST_SKIP() << "wrote " << rendered.size() << " samples to " << target;
    }

    std::ifstream in (referencePath, std::ios::binary);
    ASSERT_TRUE (in.good()) << referencePath;
    std::vector<float> reference (rendered.size());
    in.read (reinterpret_cast<char*> (reference.data()), (std::streamsize) (reference.size() * sizeof (float)));
    // A short read means the reference is smaller than this render. Leftover bytes, caught at 829,
    // mean it is larger.
    ASSERT_EQ ((size_t) in.gcount(), reference.size() * sizeof (float)) << "the reference holds other cases";
    ASSERT_EQ (in.peek(), std::char_traits<char>::eof()) << "the reference holds other cases";

    // 1e-5 is 20 * log10(1e-5) = -100 dB.
    const float limit = 1.0e-5f; // -100 dBFS
    for (size_t k = 0; k < guardCases.size(); ++k)
    {
        float peakDifference = 0.0f, referencePeak = 0.0f;
        for (size_t i = starts[k]; i < starts[k + 1]; ++i)
        {
            // A non-finite rendered sample fails the case before any difference is taken.
            ASSERT_TRUE (std::isfinite (rendered[i])) << guardCases[k].name;
            peakDifference = std::max (peakDifference, std::abs (rendered[i] - reference[i]));
            referencePeak = std::max (referencePeak, std::abs (reference[i]));
        }
        // Requiring a reference peak above 1e-3 makes sure the case has real sound to compare.
        EXPECT_GT (referencePeak, 1.0e-3f) << guardCases[k].name << ": the reference holds no sound to guard";
        // The -400 dB floor keeps an exact zero difference printable as a number.
        EXPECT_LT (peakDifference, limit) << guardCases[k].name << ": "
                                          << juce::Decibels::gainToDecibels (peakDifference, -400.0f) << " dBFS";
    }
}
