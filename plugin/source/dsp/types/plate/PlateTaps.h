#pragma once

#include <cstdint>

namespace twdsp
{
/** One tap of the Plate's early reflections or early diffuse sound. */
struct PlateReflectionTap
{
    std::int32_t delay = 1; // samples
    float gain = 0.0f;
};

/** One tap that feeds the Plate's network (and its direct output) from the diffused input. */
struct PlateInputTap
{
    std::int32_t delay = 1; // samples
    std::int32_t line = 0;
    float signA = 1.0f;     // into the line
    float signB = 1.0f;     // into the direct output
    double timeMs = 0.0;
    double widthMs = 0.0;   // the stretch of time this tap stands for
};

/** Shape of a cluster of reflections: random times in start..end ms, flat up to the knee and then
    falling by slope dB per ms, random magnitudes and signs, scaled to a total RMS of level dB. */
struct PlateClusterShape
{
    double startMs, endMs, kneeMs, slopeDbPerMs, levelDb;
    std::uint32_t seed;
};

/** Fills `taps` (count of them) for a cluster at the given rate. */
void generatePlateReflections (PlateReflectionTap* taps, int count, const PlateClusterShape& shape, double sampleRate) noexcept;

/** Fills the 64 input taps of channel 0 or 1: times from 6.8 to 400 ms bunching toward the start,
    spread over the channel's eight lines. */
void generatePlateInputTaps (PlateInputTap* taps, int channel, double sampleRate) noexcept;

/** Level in dB of the Plate's input by decay time: louder for short decays, quieter for long ones. */
double plateLevelCurve (double decaySeconds) noexcept;
} // namespace twdsp
