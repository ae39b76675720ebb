// Plays the same noise through our VST3 bundle and peer LV2 reverbs, alternating in short chunks
// within one process, and prints CPU per second of audio with the ratio of every round, resident
// memory per instance, our cost at blocks of 64 against 512 and the worst blocks.
#include "BenchPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

using namespace vellaris::peerbench;

namespace
{
struct Options
{
    // Room and Plate have default URIs, while `bundle` and `peerUri` start empty and parse
    // requires both.
    juce::String bundle, peerUri, roomUri { "urn:dragonfly:room" }, plateUri { "urn:dragonfly:plate" };
    double seconds = 3.0;
    int rounds = 9;
    double chunkSeconds = 0.1;
    double rate = 48000.0;
    int blockSize = 512;
    // A negative core means the process is not pinned.
    int core = -1;
    // Names the sections main runs; --only replaces the whole list.
    juce::StringArray sections { "memory", "cpu", "sizes", "worst" };
};

const char* usage = "usage: vellaris-peer-bench --vst3 BUNDLE --lv2 URI [--room URI] [--plate URI] [--seconds 3]\n"
                    "                           [--rounds 9] [--chunk 0.1] [--core N] [--only memory,cpu,sizes,worst]\n";

// Flags are read in pairs, so a trailing flag with no value is ignored and any unknown flag
// rejects the command line. Numbers are clamped: --rounds 0 becomes 1 and --seconds 1000 becomes
// 600. Text that is not a number reads as 0 before clamping.
std::optional<Options> parse (int argc, char* argv[])
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]), value (argv[i + 1]);
        if (flag == "--vst3")         o.bundle = value;
        else if (flag == "--lv2")     o.peerUri = value;
        else if (flag == "--room")    o.roomUri = value;
        else if (flag == "--plate")   o.plateUri = value;
        else if (flag == "--seconds") o.seconds = juce::jlimit (0.5, 600.0, value.getDoubleValue());
        else if (flag == "--rounds")  o.rounds = juce::jlimit (1, 99, value.getIntValue());
        else if (flag == "--chunk")   o.chunkSeconds = juce::jlimit (0.01, 10.0, value.getDoubleValue());
        else if (flag == "--core")    o.core = value.getIntValue();
        else if (flag == "--only")    o.sections = juce::StringArray::fromTokens (value, ",", {});
        else return std::nullopt;
    }
    if (o.bundle.isEmpty() || o.peerUri.isEmpty())
        return std::nullopt;
    return o;
}

// Each name must match the text of one step of reverb_type, since setParameter looks choices up by
// their step text.
const juce::StringArray reverbTypes { "NUBRIA", "Hall", "Plate", "Chamber", "Spring", "Reverse", "Bloom" };

// One configuration of our plug-in: by default stereo, default type, character section on, and
// noise played throughout.
struct Setting
{
    Setting (juce::String n, juce::AudioChannelSet o = juce::AudioChannelSet::stereo(), juce::String type = {},
             bool off = false, bool silent = false)
        : name (std::move (n)), output (std::move (o)), reverbType (std::move (type)), characterOff (off), silentAfterTail (silent)
    {
    }

    juce::String name;
    juce::AudioChannelSet output;
    juce::String reverbType;
    // When set, character_on is given the normalised value 0.
    bool characterOff;
    // When set, the timed part plays silence after a 40 s silent warm-up, measuring the idle cost
    // once the tail has died out.
    bool silentAfterTail;
};

/** Per-round ratios of two players' costs and each side's cost per second of audio. */
struct Comparison
{
    double ours = 0.0, theirs = 0.0; // CPU seconds per second of audio, medians of the rounds
    // `ratio` is the median of the rounds' ratios, and `lowest` and `highest` are the extreme
    // rounds.
    double ratio = 0.0, lowest = 0.0, highest = 0.0;

    /** The widest distance of a round's ratio from the median, as a fraction of it. */
    double spread() const noexcept { return std::max (highest / ratio - 1.0, 1.0 - lowest / ratio); }
};

// Takes its argument by value, so sorting leaves the caller's vector unchanged. An even count
// averages the middle pair: {1, 3, 4, 8} gives 3.5.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

class Bench
{
public:
    // `silence` is a single second of zeros, which Player loops over for as long as it plays.
    explicit Bench (Options o) : options (std::move (o)), noise (options.rate, options.seconds, 0.25f),
                                 silence (options.rate, 1.0, 0.0f) {}

    // The layout is set before prepareToPlay so the plug-in prepares for its final channel count,
    // and parameters are set afterwards. Any failure ends the process.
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

    // Unlike `ours`, a failed load returns null, which leaves Room and Plate optional. The
    // layout's result is not checked.
    std::unique_ptr<juce::AudioPluginInstance> peer (const juce::String& uri, int blockSize)
    {
        juce::String error;
        auto instance = load ({ PluginSource::Kind::lv2, uri }, options.rate, blockSize, error);
        if (instance == nullptr)
            return nullptr;
        setLayout (*instance, juce::AudioChannelSet::stereo());
        instance->setNonRealtime (false);
        instance->prepareToPlay (options.rate, blockSize);
        return instance;
    }

    /** Brings an instance to steady playing: a second of noise, with pauses that let the Reverse
        type's render thread catch up, then (silentAfterTail) silence past the longest default tail. */
    void warm (juce::AudioPluginInstance& instance, int blockSize, bool silentAfterTail)
    {
        Player player (instance, noise, blockSize);
        for (int i = 0; i < 4; ++i)
        {
            // Four quarter-seconds make one second of noise, with a 60 ms pause after each.
            player.play ((int) (0.25 * options.rate));
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
        }
        if (silentAfterTail)
        {
            Player quiet (instance, silence, blockSize);
            quiet.play ((int) (options.rate * 40.0));
        }
    }

    /** a against b in alternating chunks (which of the two goes first alternates too); a round is
        --seconds of audio on each side; the ratio is the median of the rounds' ratios. */
    Comparison alternate (Player& a, Player& b) const
    {
        const int block = std::max (1, options.blockSize);
        // The chunk is rounded to whole blocks with at least one block: 0.1 s at 48000 Hz with
        // 512-sample blocks gives 4800 / 512 = 9.375, rounded to 9 blocks, or 4608 samples.
        const int chunk = block * std::max (1, (int) std::lround (options.chunkSeconds * options.rate / block));
        // A round is a whole number of chunks, and at least one chunk: 3 s is 144000 samples,
        // which gives 31 chunks, or 142848 samples.
        const int perRound = std::max (chunk, (int) (options.seconds * options.rate) / chunk * chunk);
        std::vector<double> ratios, costsA, costsB;

        for (int r = 0; r < options.rounds; ++r)
        {
            double spentA = 0.0, spentB = 0.0;
            for (int done = 0, k = 0; done < perRound; done += chunk, ++k)
            {
                // Swapping which side plays first on every chunk splits any effect of going first
                // or second evenly between the two sides.
                if (k % 2 == 0)
                {
                    spentA += a.play (chunk);
                    spentB += b.play (chunk);
                }
                else
                {
                    spentB += b.play (chunk);
                    spentA += a.play (chunk);
                }
            }
            const auto audio = perRound / options.rate;
            // The ratio is taken from the round's sums, so with our player as `a` it is our cost
            // over the peer's.
            ratios.push_back (spentA / spentB);
            costsA.push_back (spentA / audio);
            costsB.push_back (spentB / audio);
        }
        Comparison c;
        c.ours = median (costsA);
        c.theirs = median (costsB);
        c.ratio = median (ratios);
        // The extreme rounds are kept for the spread printed beside the median.
        c.lowest = *std::min_element (ratios.begin(), ratios.end());
        c.highest = *std::max_element (ratios.begin(), ratios.end());
        return c;
    }

    static void printRow (const juce::String& name, const juce::String& peerName, const Comparison& c, const juce::String& note = {})
    {
        // Costs are printed in milliseconds of CPU per second of audio.
        std::printf ("%-34s %-6s %9.2f %9.2f %7.2fx  +-%4.1f%%  %s\n", name.toRawUTF8(), peerName.toRawUTF8(), 1000.0 * c.ours,
                     1000.0 * c.theirs, c.ratio, 100.0 * c.spread(), note.toRawUTF8());
        std::fflush (stdout);
    }

    // CPU seconds per second of audio and the ratio, median of the rounds.
    void cpuTable()
    {
        // Order matters: each silent setting looks up the ratio of its playing counterpart, which
        // an earlier row stored in `playing`.
        std::vector<Setting> settings { { "default chain" } };
        for (const auto& type : reverbTypes)
            settings.push_back ({ type, juce::AudioChannelSet::stereo(), type });
        settings.push_back ({ "5.1 default", juce::AudioChannelSet::create5point1() });
        settings.push_back ({ "7.1.4 default", juce::AudioChannelSet::create7point1point4() });
        settings.push_back ({ "character off, ringing", juce::AudioChannelSet::stereo(), {}, true, false });
        settings.push_back ({ "character off, silent after tail", juce::AudioChannelSet::stereo(), {}, true, true });
        for (const auto& type : reverbTypes)
            settings.push_back ({ type + ", silent after tail", juce::AudioChannelSet::stereo(), type, false, true });

        std::printf ("\nCPU per second of audio (%.0f Hz, blocks of %d, chunks of %.2f s alternating, %d rounds of %.1f s;\n"
                     "ratio: median of the rounds' ratios; +-: the farthest round from it)\n",
                     options.rate, options.blockSize, options.chunkSeconds, options.rounds, options.seconds);
        std::printf ("%-34s %-6s %9s %9s %8s  %6s\n", "setting", "peer", "ours ms/s", "peer ms/s", "ratio", "spread");

        // Only the Hall peer is required; Room and Plate rows are skipped when those plug-ins fail
        // to load.
        auto hall = peer (options.peerUri, options.blockSize);
        if (hall == nullptr)
            fail ("cannot load " + options.peerUri);
        auto room = peer (options.roomUri, options.blockSize);
        auto plate = peer (options.plateUri, options.blockSize);
        for (auto* p : { hall.get(), room.get(), plate.get() })
            if (p != nullptr)
                warm (*p, options.blockSize, false);

        // One Hall player serves every row, so its read position carries on from row to row.
        Player hallPlayer (*hall, noise, options.blockSize);
        std::map<juce::String, double> playing;
        // Both start from the default chain's ratio, which the first row records before any later
        // row divides by them.
        double stereoDefault = 0.0, characterOn = 0.0;

        for (const auto& s : settings)
        {
            auto instance = ours (s, options.blockSize);
            warm (*instance, options.blockSize, s.silentAfterTail);
            Player player (*instance, s.silentAfterTail ? silence : noise, options.blockSize);

            const auto c = alternate (player, hallPlayer);
            juce::String note;
            if (s.name == "default chain")
                stereoDefault = characterOn = c.ratio;
            else if (s.output != juce::AudioChannelSet::stereo())
                note << juce::String (c.ratio / stereoDefault, 2) << "x our stereo default";
            else if (s.characterOff && ! s.silentAfterTail)
                note << juce::String (c.ratio / characterOn, 2) << "x with the section on";
            else if (s.silentAfterTail)
            {
                // Maps a silent setting to the row it played as: a character-off row maps to
                // "character off, ringing", a row with no type to "default chain", and a typed row
                // to its type name.
                const auto& own = s.characterOff ? juce::String ("character off, ringing") : (s.reverbType.isEmpty() ? juce::String ("default chain") : s.reverbType);
                if (playing.count (own) != 0)
                    note << juce::String (c.ratio / playing[own], 3) << "x its own playing cost";
            }
            playing[s.name] = c.ratio;
            printRow (s.name, "Hall", c, note);

            // Chamber is compared again against Room, and Plate against Plate. The same player is
            // reused, so our side continues from where the Hall comparison left it.
            auto* closer = s.reverbType == "Chamber" ? room.get() : s.reverbType == "Plate" ? plate.get() : nullptr;
            if (closer != nullptr && ! s.silentAfterTail)
            {
                Player closerPlayer (*closer, noise, options.blockSize);
                printRow (s.name, s.reverbType == "Chamber" ? "Room" : "Plate", alternate (player, closerPlayer));
            }
        }
    }

    // Our cost at blocks of 64 against blocks of 512, each type in its own pair of instances.
    void blockSizeTable()
    {
        std::printf ("\nOur CPU at blocks of 64 against blocks of 512 (same chunks alternating, ratio 64 / 512)\n");
        std::printf ("%-34s %-6s %9s %9s %8s  %6s\n", "type", "", "64 ms/s", "512 ms/s", "ratio", "spread");
        juce::StringArray rows { "default chain" };
        rows.addArray (reverbTypes);
        for (const auto& type : rows)
        {
            // The default chain row leaves the type empty, so reverb_type keeps its default.
            const Setting s { type, juce::AudioChannelSet::stereo(), type == "default chain" ? juce::String() : type };
            // The block size is fixed at prepareToPlay, so each size needs its own instance.
            // Chunks are whole multiples of options.blockSize, so with the default of 512 each
            // chunk is also a whole number of 64-sample blocks.
            auto small = ours (s, 64);
            auto large = ours (s, 512);
            warm (*small, 64, false);
            warm (*large, 512, false);
            Player smallPlayer (*small, noise, 64), largePlayer (*large, noise, 512);
            printRow (type, "", alternate (smallPlayer, largePlayer));
        }
    }

    // Resident memory added by each further instance.
    void memoryTable()
    {
        constexpr int count = 3;
        std::printf ("\nResident memory per instance (mean of %d instances, after one second of noise, or after playing every type)\n", count);
        // These instances are created before any measurement and live until the table ends, so the
        // first load of each plug-in's code is not counted in any row.
        auto warmOurs = ours ({ "warm" }, options.blockSize);
        auto warmPeer = peer (options.peerUri, options.blockSize);
        // Every measured instance is kept alive until the table ends, so each row's baseline
        // includes the instances of the rows before it.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> kept;
        // Measures resident growth over `count` new instances, converted with 1024 * 1024: a
        // growth of 30 MiB over 3 instances prints 10.0. A failed load returns 0, while the
        // instances already made in that row stay kept.
        auto measure = [&] (const juce::String& name, std::function<std::unique_ptr<juce::AudioPluginInstance>()> make, bool everyType) {
            const auto before = residentBytes();
            for (int i = 0; i < count; ++i)
            {
                auto instance = make();
                if (instance == nullptr)
                    return 0.0;
                Player player (*instance, noise, options.blockSize);
                player.play ((int) options.rate);
                // When everyType is set, each type is selected and played for half a second, with
                // a 200 ms pause midway through Reverse.
                for (const auto& type : everyType ? reverbTypes : juce::StringArray())
                {
                    setParameter (*instance, "reverb_type", type);
                    player.play ((int) (0.25 * options.rate));
                    if (type == "Reverse")
                        std::this_thread::sleep_for (std::chrono::milliseconds (200));
                    player.play ((int) (0.25 * options.rate));
                }
                kept.push_back (std::move (instance));
            }
            const auto perInstance = (residentBytes() - before) / count / (1024.0 * 1024.0);
            std::printf ("%-40s %9.1f MB\n", name.toRawUTF8(), perInstance);
            std::fflush (stdout);
            return perInstance;
        };
        const auto hallMb = measure ("Dragonfly Hall, stereo", [&] { return peer (options.peerUri, options.blockSize); }, false);
        measure ("Dragonfly Room, stereo", [&] { return peer (options.roomUri, options.blockSize); }, false);
        measure ("Dragonfly Plate, stereo", [&] { return peer (options.plateUri, options.blockSize); }, false);
        const auto oursMb = measure ("ours, stereo", [&] { return ours ({ "stereo" }, options.blockSize); }, false);
        measure ("ours, stereo, every type played", [&] { return ours ({ "stereo" }, options.blockSize); }, true);
        measure ("ours, 5.1", [&] { return ours ({ "5.1", juce::AudioChannelSet::create5point1() }, options.blockSize); }, false);
        measure ("ours, 7.1.4", [&] { return ours ({ "7.1.4", juce::AudioChannelSet::create7point1point4() }, options.blockSize); }, false);
        measure ("ours, 7.1.4, every type played",
                 [&] { return ours ({ "7.1.4", juce::AudioChannelSet::create7point1point4() }, options.blockSize); }, true);
        // The ratio is printed only when the Hall row produced a measurement.
        if (hallMb > 0.0)
            std::printf ("%-40s %9.2fx\n", "stereo ratio ours / Dragonfly Hall", oursMb / hallMb);
    }

    // Worst block as a share of its real-time budget: in the first second after the type is set
    // during playback, and in a later second of steady playing; with the page faults the playing
    // thread took in that first second, which cost a trip into the kernel each.
    void worstBlocks()
    {
        std::printf ("\nWorst block, %% of the block's real-time budget (first second after a type change / steady),\n"
                     "and the page faults of that first second\n");
        std::printf ("%-12s %28s %28s\n", "type", "64 samples", "512 samples");
        struct Worst
        {
            // `change` is the worst block of the second after the type is set, and `steady` is the
            // worst block of a later second.
            double change, steady;
            long faults;
        };
        auto row = [&] (const juce::String& name, std::function<Worst (int)> measure) {
            std::printf ("%-12s", name.toRawUTF8());
            for (int blockSize : { 64, 512 })
            {
                const auto worst = measure (blockSize);
                // The budget is one block's duration: 64 / 48000 is 1.333 ms, so a worst block of
                // 0.4 ms prints 30.0.
                const double budget = blockSize / options.rate;
                std::printf (" %10.1f / %-6.1f %5ld pf", 100.0 * worst.change / budget, 100.0 * worst.steady / budget, worst.faults);
            }
            std::printf ("\n");
            std::fflush (stdout);
        };
        const int second = (int) options.rate;
        for (const auto& type : reverbTypes)
            row (type, [&] (int blockSize) {
                // The instance starts on another type (Plate for the Hall row, Hall for every
                // other row) so that selecting the row's type is a real change. One second is
                // played before the change, the second after it is measured, a third is played,
                // and the fourth gives the steady value.
                auto instance = ours ({ type, juce::AudioChannelSet::stereo(), type == "Hall" ? "Plate" : "Hall" }, blockSize);
                play (*instance, noise, blockSize, 0, second);
                setParameter (*instance, "reverb_type", type);
                const auto change = play (*instance, noise, blockSize, second, second);
                play (*instance, noise, blockSize, 2 * second, second);
                const auto steady = play (*instance, noise, blockSize, 3 * second, second).worst (0, SIZE_MAX);
                return Worst { change.worst (0, SIZE_MAX), steady, change.pageFaults };
            });
        row ("peer", [&] (int blockSize) {
            auto instance = peer (options.peerUri, blockSize);
            // Without a type to change, the first second after start stands in for the change
            // column, and the third second gives the steady value.
            const auto start = play (*instance, noise, blockSize, 0, second);
            play (*instance, noise, blockSize, second, second);
            const auto steady = play (*instance, noise, blockSize, 2 * second, second).worst (0, SIZE_MAX);
            return Worst { start.worst (0, SIZE_MAX), steady, start.pageFaults };
        });
        std::printf ("(the peer has no types: its first column is the first second after it starts)\n");
    }

    // Prints to stderr with the tool's prefix and exits with status 1, while a bad command line
    // exits with 2.
    [[noreturn]] static void fail (const juce::String& message)
    {
        std::cerr << "vellaris-peer-bench: " << message << "\n";
        std::exit (1);
    }

private:
    Options options;
    NoiseInput noise, silence;
};
} // namespace

int main (int argc, char* argv[])
{
    const auto options = parse (argc, argv);
    if (! options)
    {
        std::cerr << usage;
        return 2;
    }
    // Pinning happens before JUCE is initialised or any plug-in loads, so every thread started
    // afterwards inherits the single-core mask.
    if (options->core >= 0 && ! pinToCore (options->core))
        Bench::fail ("cannot pin to core " + juce::String (options->core));

    // The initialiser lives until main returns, so the message manager exists for every table.
    juce::ScopedJuceInitialiser_GUI juce;
    Bench bench (*options);
    std::printf ("VELLARIS against Dragonfly (Hall %s; Room and Plate where closer), %s\n", options->peerUri.toRawUTF8(),
                 options->core >= 0 ? ("pinned to core " + juce::String (options->core)).toRawUTF8() : "not pinned");
    // The sections always run in this order, whatever order --only lists them in.
    if (options->sections.contains ("memory"))
        bench.memoryTable();
    if (options->sections.contains ("cpu"))
        bench.cpuTable();
    if (options->sections.contains ("sizes"))
        bench.blockSizeTable();
    if (options->sections.contains ("worst"))
        bench.worstBlocks();
    return 0;
}
