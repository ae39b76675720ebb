// Plays the same noise through our VST3 bundle and a peer LV2 reverb, alternately, and prints CPU
// per second of audio, their ratio, resident memory per instance and the worst blocks.
#include "BenchPlugin.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

using namespace vellaris::peerbench;

namespace
{
struct Options
{
    juce::String bundle, peerUri;
    double seconds = 10.0;
    int rounds = 3;
    double rate = 48000.0;
    int blockSize = 512;
};

std::optional<Options> parse (int argc, char* argv[])
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]), value (argv[i + 1]);
        if (flag == "--vst3")         o.bundle = value;
        else if (flag == "--lv2")     o.peerUri = value;
        else if (flag == "--seconds") o.seconds = juce::jlimit (0.5, 600.0, value.getDoubleValue());
        else if (flag == "--rounds")  o.rounds = juce::jlimit (1, 50, value.getIntValue());
        else return std::nullopt;
    }
    if (o.bundle.isEmpty() || o.peerUri.isEmpty())
        return std::nullopt;
    return o;
}

const juce::StringArray reverbTypes { "NUBRIA", "Hall", "Plate", "Chamber", "Spring", "Reverse", "Bloom" };

struct Setting
{
    juce::String name;
    juce::AudioChannelSet output = juce::AudioChannelSet::stereo();
    juce::String reverbType;
    bool characterOff = false;
    bool silentAfterTail = false;
};

class Bench
{
public:
    explicit Bench (Options o) : options (std::move (o)), noise (options.rate, options.seconds, 0.25f),
                                 silence (options.rate, options.seconds, 0.0f) {}

    std::unique_ptr<juce::AudioPluginInstance> ours (const Setting& s, int blockSize)
    {
        juce::String error;
        auto instance = load ({ PluginSource::Kind::vst3, options.bundle }, options.rate, blockSize, error);
        if (instance == nullptr)
            fail ("cannot load " + options.bundle + ": " + error);
        if (! setLayout (*instance, s.output))
            fail ("the plug-in refuses " + s.output.getDescription());
        instance->setNonRealtime (false);
        instance->prepareToPlay (options.rate, blockSize);
        if (s.reverbType.isNotEmpty() && ! setParameter (*instance, "reverb_type", s.reverbType))
            fail ("cannot set reverb_type to " + s.reverbType);
        if (s.characterOff && ! setNormalised (*instance, "character_on", 0.0f))
            fail ("cannot switch the character section off");
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> peer (int blockSize)
    {
        juce::String error;
        auto instance = load ({ PluginSource::Kind::lv2, options.peerUri }, options.rate, blockSize, error);
        if (instance == nullptr)
            fail ("cannot load " + options.peerUri + ": " + error);
        setLayout (*instance, juce::AudioChannelSet::stereo());
        instance->setNonRealtime (false);
        instance->prepareToPlay (options.rate, blockSize);
        return instance;
    }

    // CPU seconds per second of audio, the median of the rounds.
    void cpuTable()
    {
        std::vector<Setting> settings { { "default chain" } };
        for (const auto& type : reverbTypes)
            settings.push_back ({ type, juce::AudioChannelSet::stereo(), type });
        settings.push_back ({ "5.1 default", juce::AudioChannelSet::create5point1() });
        settings.push_back ({ "7.1.4 default", juce::AudioChannelSet::create7point1point4() });
        settings.push_back ({ "default, silent after tail", juce::AudioChannelSet::stereo(), {}, false, true });
        settings.push_back ({ "character off, ringing", juce::AudioChannelSet::stereo(), {}, true, false });
        settings.push_back ({ "character off, silent after tail", juce::AudioChannelSet::stereo(), {}, true, true });

        std::printf ("\nCPU per second of audio (%.0f Hz, blocks of %d, %.0f s of noise, median of %d alternating runs)\n",
                     options.rate, options.blockSize, options.seconds, options.rounds);
        std::printf ("%-34s %12s %12s %8s\n", "setting", "ours ms/s", "peer ms/s", "ratio");
        auto peerInstance = peer (options.blockSize);
        double stereoDefault = 0.0;
        for (const auto& s : settings)
        {
            auto instance = ours (s, options.blockSize);
            const auto& input = s.silentAfterTail ? silence : noise;
            if (s.silentAfterTail)
            {
                play (*instance, noise, options.blockSize, 0, (int) options.rate);
                play (*instance, silence, options.blockSize, 0, (int) (options.rate * 40.0)); // past the longest default tail
            }
            else
            {
                play (*instance, noise, options.blockSize, 0, (int) (options.rate * 0.5));
            }
            std::vector<double> mine, theirs;
            for (int r = 0; r < options.rounds; ++r)
            {
                mine.push_back (play (*instance, input, options.blockSize, 0, noise.length()).total() / options.seconds);
                theirs.push_back (play (*peerInstance, noise, options.blockSize, 0, noise.length()).total() / options.seconds);
            }
            const double m = median (mine), t = median (theirs);
            if (s.name == "default chain")
                stereoDefault = m;
            std::printf ("%-34s %12.2f %12.2f %7.2fx", s.name.toRawUTF8(), 1000.0 * m, 1000.0 * t, m / t);
            if (s.output != juce::AudioChannelSet::stereo() || s.silentAfterTail)
                std::printf ("   (%.2fx our stereo default)", m / stereoDefault);
            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    // Resident memory added by each further instance, after it has played a second.
    void memoryTable()
    {
        constexpr int count = 3;
        std::printf ("\nResident memory per instance (mean of %d instances, after one second of noise)\n", count);
        auto warmOurs = ours ({ "warm" }, options.blockSize);
        auto warmPeer = peer (options.blockSize);
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> kept;
        auto measure = [&] (const char* name, std::function<std::unique_ptr<juce::AudioPluginInstance>()> make) {
            const auto before = residentBytes();
            for (int i = 0; i < count; ++i)
            {
                kept.push_back (make());
                play (*kept.back(), noise, options.blockSize, 0, (int) options.rate);
            }
            const auto perInstance = (residentBytes() - before) / count / (1024.0 * 1024.0);
            std::printf ("%-34s %9.1f MB\n", name, perInstance);
            return perInstance;
        };
        const auto peerMb = measure ("peer, stereo", [&] { return peer (options.blockSize); });
        const auto oursMb = measure ("ours, stereo", [&] { return ours ({ "stereo" }, options.blockSize); });
        measure ("ours, 5.1", [&] { return ours ({ "5.1", juce::AudioChannelSet::create5point1() }, options.blockSize); });
        measure ("ours, 7.1.4", [&] { return ours ({ "7.1.4", juce::AudioChannelSet::create7point1point4() }, options.blockSize); });
        std::printf ("%-34s %9.2fx\n", "stereo ratio ours / peer", oursMb / peerMb);
    }

    // Worst block as a share of its real-time budget: in the first second after the type is set
    // during playback, and in a later second of steady playing.
    void worstBlocks()
    {
        std::printf ("\nWorst block, %% of the block's real-time budget (first second after a type change / steady)\n");
        std::printf ("%-12s %22s %22s\n", "type", "64 samples", "512 samples");
        auto row = [&] (const juce::String& name, std::function<std::pair<double, double> (int)> measure) {
            std::printf ("%-12s", name.toRawUTF8());
            for (int blockSize : { 64, 512 })
            {
                const auto [change, steady] = measure (blockSize);
                const double budget = blockSize / options.rate;
                std::printf (" %10.1f / %-9.1f", 100.0 * change / budget, 100.0 * steady / budget);
            }
            std::printf ("\n");
            std::fflush (stdout);
        };
        const int second = (int) options.rate;
        for (const auto& type : reverbTypes)
            row (type, [&] (int blockSize) {
                auto instance = ours ({ type, juce::AudioChannelSet::stereo(), type == "Hall" ? "Plate" : "Hall" }, blockSize);
                play (*instance, noise, blockSize, 0, second);
                setParameter (*instance, "reverb_type", type);
                const auto change = play (*instance, noise, blockSize, second, second).worst (0, SIZE_MAX);
                play (*instance, noise, blockSize, 2 * second, second);
                const auto steady = play (*instance, noise, blockSize, 3 * second, second).worst (0, SIZE_MAX);
                return std::pair { change, steady };
            });
        row ("peer", [&] (int blockSize) {
            auto instance = peer (blockSize);
            const auto start = play (*instance, noise, blockSize, 0, second).worst (0, SIZE_MAX);
            play (*instance, noise, blockSize, second, second);
            const auto steady = play (*instance, noise, blockSize, 2 * second, second).worst (0, SIZE_MAX);
            return std::pair { start, steady };
        });
        std::printf ("(the peer has no types: its first column is the first second after it starts)\n");
    }

private:
    [[noreturn]] static void fail (const juce::String& message)
    {
        std::cerr << "vellaris-peer-bench: " << message << "\n";
        std::exit (1);
    }

    static double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    Options options;
    NoiseInput noise, silence;
};
} // namespace

int main (int argc, char* argv[])
{
    const auto options = parse (argc, argv);
    if (! options)
    {
        std::cerr << "usage: vellaris-peer-bench --vst3 BUNDLE --lv2 URI [--seconds 10] [--rounds 3]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    Bench bench (*options);
    bench.memoryTable();
    bench.cpuTable();
    bench.worstBlocks();
    return 0;
}
