/*
 * Generates the Plate's tap tables from seeded Xorshift32 streams, so the same arguments always
 * give the same taps. The reflection clusters get jittered times, random magnitudes and signs, and
 * a total level in dB. A channel's 64 input taps get times, lines, signs and the stretch of time
 * each tap stands for. plateLevelCurve interpolates a fixed dB curve on a logarithmic time axis.
 */
#include "dsp/types/plate/PlateTaps.h"

#include "dsp/common/Xorshift32.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace twdsp
{
namespace
{
constexpr double unitOf24Bits = 1.0 / 16777216.0;

// The top 24 bits of a draw as a fraction in 0..1 - 2^-24: 0xFFFFFFFF gives 16777215 / 16777216.
double upper24 (std::uint32_t x) noexcept
{
    return (double) (x >> 8) * unitOf24Bits;
}
} // namespace

void generatePlateReflections (PlateReflectionTap* taps, int count, const PlateClusterShape& shape, double sampleRate) noexcept
{
    // A xorshift state of zero stays zero for ever, so a zero seed is taken as 1.
    Xorshift32 random { shape.seed == 0 ? 1u : shape.seed };
    double sumOfSquares = 0.0;
    double gains[128];
    // gains has room for 128, so count is held to 0..128; a negative count fills nothing.
    count = std::clamp (count, 0, 128);
    for (int i = 0; i < count; ++i)
    {
        // Each tap gets its own slot of (end - start) / count ms and a random place inside it, so
        // times rise with i: start 5, end 25, count 4 puts tap 2 in 15..20 ms.
        const auto t = shape.startMs + (upper24 (random.next()) + i) * (shape.endMs - shape.startMs) / count;
        // Flat up to startMs + kneeMs, then falling slopeDbPerMs per ms: with knee 3 and slope
        // 0.5, a tap 10 ms after the start is 7 ms past the knee and 3.5 dB down.
        const auto envelope = std::pow (10.0, -std::max (t - shape.startMs - shape.kneeMs, 0.0) * shape.slopeDbPerMs / 20.0);
        const auto magnitude = upper24 (random.next());
        const auto sign = random.next();
        // Magnitudes lie in 0.5..1.5 before the envelope, so no tap is near silent.
        auto gain = (magnitude + 0.5) * envelope;
        if ((sign & 0x100u) == 0)
            gain = -gain;
        gains[i] = gain;
        sumOfSquares += gain * gain;
        taps[i].delay = (std::int32_t) std::lround (t * 0.001 * sampleRate);
    }
    // Makes the root of the summed squares 10^(levelDb / 20), about 0.5 for -6 dB; the floor keeps
    // an empty cluster from dividing by zero.
    const auto scale = std::pow (10.0, shape.levelDb / 20.0) / std::sqrt (std::max (sumOfSquares, 1e-12));
    for (int i = 0; i < count; ++i)
        taps[i].gain = (float) (gains[i] * scale);
}

void generatePlateInputTaps (PlateInputTap* taps, int channel, double sampleRate) noexcept
{
    constexpr int count = 64;
    Xorshift32 random { channel == 0 ? 1779033703u : 3144134277u };
    for (int j = 0; j < count; ++j)
    {
        double position = 0.0;
        // Tap 0 sits at the start; the others stay within ±0.4 of slot j, so times rise with j.
        if (j > 0)
            position = ((upper24 (random.next()) - 0.5) * 0.8 + j) / count;
        auto& tap = taps[j];
        // 0.5^1.6 is about 0.33, so a middle tap lands near 137 ms.
        tap.timeMs = std::pow (std::clamp (position, 0.0, 1.0), 1.6) * 393.2 + 6.8;
        const auto delay = std::lround (tap.timeMs * 0.001 * sampleRate);
        tap.delay = (std::int32_t) (delay < 2 ? 1 : delay);
        // 3 is prime to 8, so each run of eight taps visits every line of the channel once; the +
        // 8 and second % undo C++'s negative remainder: j = 1 gives -3, then 5.
        tap.line = 8 * channel + ((3 * (j / 8) - 3 * j) % 8 + 8) % 8;
        tap.signA = (random.next() & 0x100u) != 0 ? 1.0f : -1.0f;
        tap.signB = (random.next() & 0x100u) != 0 ? 1.0f : -1.0f;
    }
    for (int j = 0; j < count; ++j)
    {
        const auto lo = j == 0 ? taps[j].timeMs : 0.5 * (taps[j - 1].timeMs + taps[j].timeMs);
        // The first width starts at its own time and the last ends at 400 ms, so the widths add up
        // to 393.2 ms.
        const auto hi = j == count - 1 ? 400.0 : 0.5 * (taps[j].timeMs + taps[j + 1].timeMs);
        taps[j].widthMs = std::max (hi - lo, 0.0);
    }
}

double plateLevelCurve (double decaySeconds) noexcept
{
    struct Point { double seconds, db; };
    constexpr Point points[] { { 0.53, 2.87 }, { 0.835, 2.34 }, { 1.33, 1.92 }, { 2.26, 0.56 }, { 3.19, 0.0 },
                               { 7.23, -2.4 }, { 12.25, -5.6 }, { 30.76, -11.8 } };
    constexpr int last = (int) std::size (points) - 1;
    // At or below 0.53 s, and for NaN, the level holds 2.87 dB; past 30.76 s the last segment
    // extends.
    if (! (decaySeconds > points[0].seconds))
        return points[0].db;
    int i = 0;
    while (i < last - 1 && decaySeconds > points[i + 1].seconds)
        ++i;
    // For 5 s: f = ln(5 / 3.19) / ln(7.23 / 3.19), about 0.55, giving about -1.32 dB.
    const auto f = std::log (decaySeconds / points[i].seconds) / std::log (points[i + 1].seconds / points[i].seconds);
    return points[i].db + f * (points[i + 1].db - points[i].db);
}
} // namespace twdsp
