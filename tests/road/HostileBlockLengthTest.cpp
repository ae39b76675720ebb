// Block lengths a careless host sends, straight through the bundle's VST3 interfaces: longer
// blocks than it set up, negative lengths, no block length at all. The plug-in must neither write
// past its buffers nor play anything else than the same audio in blocks that fit.
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vellaris::testing
{
namespace
{
constexpr unsigned long long stereo = 0x3, fivePointOne = 0x3F; // L R C LFE Ls Rs

/** Channels of noise at -6 dBFS on the two input channels, silence on the others. */
struct Channels
{
    std::vector<std::vector<float>> samples;

    Channels (int channels, int length, std::uint32_t seed = 7) : samples ((size_t) channels, std::vector<float> ((size_t) length))
    {
        for (size_t c = 0; c < 2; ++c)
            for (auto& x : samples[c])
            {
                seed = seed * 1664525u + 1013904223u;
                x = 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
            }
    }

    std::vector<float*> at (int offset)
    {
        std::vector<float*> pointers;
        for (auto& channel : samples)
            pointers.push_back (channel.data() + offset);
        return pointers;
    }
};

int channelsOf (unsigned long long arrangement) { return __builtin_popcountll (arrangement); }

struct LongBlockCase
{
    const char* name;
    RawSetup setup;
    int blockLength;
};

class LongBlocks : public ::testing::TestWithParam<LongBlockCase>
{
};
} // namespace

// Two blocks of the case's length through one instance, and the same audio in blocks of the
// promised length through another: the two outputs are the same, sample for sample.
TEST_P (LongBlocks, PlayTheSameAsBlocksOfThePromisedLength)
{
    const auto& c = GetParam();
    const int channels = channelsOf (c.setup.outputArrangement);
    const int total = 2 * c.blockLength;

    RawVst3Plugin whole (VELLARIS_VST3_BUNDLE), promised (VELLARIS_VST3_BUNDLE);
    ASSERT_EQ (whole.error(), "");
    ASSERT_TRUE (whole.start (c.setup)) << whole.error();
    ASSERT_TRUE (promised.start (c.setup)) << promised.error();

    Channels wholeAudio (channels, total), promisedAudio (channels, total);

    for (int offset = 0; offset < total; offset += c.blockLength)
        ASSERT_EQ (whole.process (wholeAudio.at (offset), c.blockLength), 0) << offset;

    for (int offset = 0; offset < total; offset += c.setup.maxBlock)
        ASSERT_EQ (promised.process (promisedAudio.at (offset), std::min (c.setup.maxBlock, total - offset)), 0);

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
        {
            const float x = wholeAudio.samples[(size_t) ch][(size_t) i];
            ASSERT_TRUE (std::isfinite (x)) << "channel " << ch << ", sample " << i;
            ASSERT_EQ (x, promisedAudio.samples[(size_t) ch][(size_t) i]) << "channel " << ch << ", sample " << i;
            peak = std::max (peak, std::abs (x));
        }
    EXPECT_GT (peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    RawHost, LongBlocks,
    ::testing::Values (LongBlockCase { "stereo8192", { 48000.0, 512, false, stereo }, 8192 },
                       LongBlockCase { "stereo1024", { 48000.0, 512, false, stereo }, 1024 },
                       LongBlockCase { "stereoOffline1025", { 48000.0, 512, true, stereo }, 1025 },
                       LongBlockCase { "surround8192", { 48000.0, 512, false, fivePointOne }, 8192 },
                       LongBlockCase { "surround96kHz4097", { 96000.0, 256, false, fivePointOne }, 4097 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Cut into pieces, the long blocks still reach the diagnostics: the log says once what the host
// did, as it does for a long block the processor gets whole.
TEST (HostileBlockLengths, LongBlocksAreLoggedOnce)
{
    const auto home = std::filesystem::temp_directory_path() / ("vellaris-raw-host-" + std::to_string (::getpid()));
    std::filesystem::create_directories (home);
    ::setenv ("HOME", home.c_str(), 1);
    const auto logFile = home / ".config" / "Tarnwick" / "VELLARIS" / "diagnostics.log";
    const std::string line = "host sent a block of 8192 samples; prepared for 512";

    const auto countLines = [&]
    {
        std::ifstream in (logFile);
        std::stringstream text;
        text << in.rdbuf();
        int count = 0;
        for (auto at = text.str().find (line); at != std::string::npos; at = text.str().find (line, at + 1))
            ++count;
        return count;
    };

    {
        RawVst3Plugin plugin (VELLARIS_VST3_BUNDLE);
        ASSERT_TRUE (plugin.start ({ 48000.0, 512, false, stereo })) << plugin.error();
        Channels audio (2, 8192);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (plugin.process (audio.at (0), 8192), 0);

        // The statistics become log lines on the plug-in's own message thread, once a second.
        for (int waited = 0; waited < 100 && countLines() == 0; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    }

    EXPECT_EQ (countLines(), 1);
    std::filesystem::remove_all (home);
}

// A negative length is refused and leaves the buffers and the plug-in as they were: the next
// proper block plays exactly as it does in an instance that never saw the bad call.
TEST (HostileBlockLengths, NegativeLengthsAreRefusedWithoutTouchingAnything)
{
    const RawSetup setup { 48000.0, 512, false, fivePointOne };
    RawVst3Plugin hit (VELLARIS_VST3_BUNDLE), clean (VELLARIS_VST3_BUNDLE);
    ASSERT_TRUE (hit.start (setup)) << hit.error();
    ASSERT_TRUE (clean.start (setup)) << clean.error();

    Channels untouched (6, 512), audio (6, 512);
    for (const int length : { -1, -512, -8192, INT_MIN })
    {
        EXPECT_NE (hit.process (audio.at (0), length), 0) << length;
        EXPECT_EQ (audio.samples, untouched.samples) << length;
    }

    Channels reference (6, 512);
    ASSERT_EQ (hit.process (audio.at (0), 512), 0);
    ASSERT_EQ (clean.process (reference.at (0), 512), 0);
    EXPECT_EQ (audio.samples, reference.samples);
}

// A host that set up no block length at all (0) gets silence for whatever it sends, not writes
// into buffers sized for nothing.
TEST (HostileBlockLengths, NoPromisedBlockLengthPlaysSilence)
{
    RawVst3Plugin plugin (VELLARIS_VST3_BUNDLE);
    ASSERT_TRUE (plugin.start ({ 48000.0, 0, false, stereo })) << plugin.error();

    for (const int length : { 1, 512, 8192 })
    {
        Channels audio (2, length);
        ASSERT_EQ (plugin.process (audio.at (0), length), 0) << length;
        for (const auto& channel : audio.samples)
            EXPECT_EQ (channel, std::vector<float> ((size_t) length, 0.0f)) << length;
    }
}
} // namespace vellaris::testing
