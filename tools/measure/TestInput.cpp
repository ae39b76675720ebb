/*
 * Builds the stereo test signal frame by frame straight into a FloatWavWriter, so the whole signal
 * is never held in memory. The noise comes from one xorshift generator with a fixed seed, so the
 * same options always write the same samples.
 */
#include "TestInput.h"

#include "WavFile.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellaris::measure
{
void writeTestInput (juce::OutputStream& out, const TestInput& input)
{
    const auto frames = (uint32_t) std::max (1.0, input.seconds * input.sampleRate);
    // Clamped to the last frame, so a start past the end still lands inside the file. For example,
    // 1 s at 48000 Hz gives 48000 frames, and `at` 0.1 gives start 4800.
    const auto start = std::min ((uint32_t) std::max (0.0, input.at * input.sampleRate), frames - 1);
    FloatWavWriter writer (out, 2, input.sampleRate, frames);

    uint32_t state = 0x12345678u;
    const auto noise = [&state, &input]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (input.level * (2.0 * (double) state / 4294967296.0 - 1.0));
    };

    for (uint32_t i = 0; i < frames; ++i)
    {
        std::array<float, 2> frame {};
        // With no level there is only the impulse at start. With a level, every frame before start
        // is noise, drawn separately for each channel.
        if (input.level <= 0.0 && i == start)
            frame = { 1.0f, 1.0f };
        else if (input.level > 0.0 && i < start)
            for (auto& sample : frame)
                sample = noise();
        writer.writeFrame (frame.data());
    }
}
} // namespace vellaris::measure
