#pragma once

#include "dsp/common/BiquadSection.h"
#include "dsp/common/LastResult.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/types/hall/HallEarlyTaps.h"
#include "dsp/types/hall/HallLineBank.h"

#include <array>
#include <cstdint>
#include <vector>

namespace twdsp
{
/** The Hall's voicing. The slot bank overwrites a few of these before every block. */
struct HallTuning
{
    double widthBase = 0.43;        // cross-blend of the inputs at width 1
    double decayReference = 3.02;   // seconds; the early offset and the band factors are relative to it
    double earlyOffsetSlope = 1.1;  // ms per natural-log unit of decay
    double earlyLevelScale = 0.17;
    double lateInputGain = 1.0;
    double lateInputTapMs = 4.0;    // added to the first early tap's time
    double allpassScale = 0.2;
    double lowCrossoverHz = 550.0;
    double lowDecayBase = 0.6;
    double lowDecaySlope = 0.003;   // per second of decay
    double highCrossoverHz = 3600.0;
    double highDecayBase = 0.47;
    double highDecaySlope = 0.113;  // per second of decay
    double earlyDropDb = -3.2;
    double earlyDropStart = 1.2;    // seconds
    double earlyDropEnd = 9.7;      // seconds
    double wanderDepthMs = 0.035;
    double wanderRateHz = 0.7;
    double crossFeed = 0.08;
    double groupAngle = 0.4;        // radians
    double butterflyAngle = 0.785398;
    double finalGain = 0.447;
    double lowShelfHz = 94.7, lowShelfDb = 6.0, lowShelfQ = 0.996;
    double peak1Hz = 40.0, peak1Db = 1.29, peak1Q = 0.3;
    double peak2Hz = 300.0, peak2Db = 4.72, peak2Q = 0.631;
    double highShelfHz = 5432.0, highShelfDb = -20.0, highShelfQ = 0.704;
    double lowpassHz = 9353.0;
};

struct HallParams
{
    float decay = 3.02f;       // seconds
    float size = 1.0f;         // 0.25..2.5
    float diffusion = 1.0f;    // 0..1.3
    float damping = 0.0f;      // -1 brighter .. 1 darker
    float earlyLevel = 0.33f;
    float wander = 1.0f;
    float width = 1.67f;
    float modDepth = 0.0f;     // 0..1
    float modRate = 0.5f;      // Hz
    float modDepthSamples = 28.0f;
};

/** Reverb type "Hall": early reflections from two tapped rings, four allpasses per channel into a
    16-line feedback delay network with three-band damping per line, butterfly mixing, slow random
    wander and oscillator modulation of every line, and an eight-section output equaliser. */
class HallReverb
{
public:
    static constexpr int numLines = 16;
    static constexpr int numEarlyTaps = 32;
    static constexpr int numAllpasses = 4;

    HallTuning tuning;

    void prepare (double sampleRate, int maxBlockSize);
    void reset();
    /** As reset, and the rings' memory goes back to the system until the type runs again: for an
        object put aside. Makes system calls: never on the audio thread. */
    void releaseMemory();
    /** Notes the page-backed memory of the rings in blocks, for their owner to map ahead of use. */
    void noteRings (ZeroedBlocks& blocks) const
    {
        for (const auto& ring : earlyRings)
            blocks.note (ring);
        lines.noteRings (blocks);
    }

    /** in and out may be the same buffers. */
    void process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n, const HallParams& p);

    /** A block of silence once the tail has died away: the block's settings, the oscillators and
        the wander move on as process would move them; the rings and filters stand. */
    void idle (int n, const HallParams& p);

    /** Starting phases of the modulation oscillators (the speaker pair's decorrelation angles). */
    void setPhases (const double (&angles)[4]) noexcept;
    /** The wander generators' seed of this speaker pair; takes effect at the next reset. */
    void setSeed (std::uint32_t newSeed) noexcept { seed = newSeed; }

    double getSmoothedSize() const noexcept { return smoothedSize; }

private:
    struct Allpass
    {
        std::vector<float> buffer;
        int length = 1;
        int position = 0;
    };

    struct BlockSettings
    {
        double startSize = 1.0, endSize = 1.0;
        double modDepth = 0.0, wanderDepth = 0.0, wanderSmoothing = 0.0;
        int wanderInterval = 1;
        double crossBlend = 0.0, earlyGain = 0.0, lateInputGain = 0.0;
        double lowCoefficient = 0.0, highCoefficient = 0.0;
    };

    BlockSettings prepareBlock (int n, const HallParams& p);
    HallLineBank::Settings lineSettings (const BlockSettings& b);
    void writeEarlyRings (const double* inLeft, const double* inRight, int n, double crossBlend) noexcept;
    void pointTapRuns (int position) noexcept;
    void readEarly (int first, int count, int n, const BlockSettings& b) noexcept;
    void updateEqualiser();
    void updateLineGains (double size, double decay, double damping, double lowCoefficient, double highCoefficient);
    struct EarlyPosition
    {
        int whole = 0;
        double frac = 0.0;
    };

    void placeEarlyTaps (double samplesPerMs) noexcept;
    void flushTinyStates() noexcept;

    double sampleRate = 48000.0;
    int maxBlockSize = 512;

    // The first maxBlockSize samples repeat past the end, so that a block's run of a tap never wraps.
    std::array<ZeroedBuffer<float>, 2> earlyRings;
    int earlyMask = 0, earlyWrite = 0;
    Allpass allpasses[2][numAllpasses];
    HallLineBank lines;

    // One block's early reflections, late input and line groups per channel, and the lines'
    // samples per millisecond.
    std::array<std::vector<double>, 2> earlyRows, lateRows, groupRows;
    std::vector<double> wRow;
    EarlyTapRun tapRuns[2][numEarlyTaps + 1];

    BiquadSection equaliser[2][8];
    std::array<double, 13> equaliserCache {};
    bool equaliserValid = false;

    // Settings that follow from the parameters and the tuning, kept for the values they were last
    // worked out for.
    LastResult<double, double, double, double, double> earlyOffsetFor;
    LastResult<double, double, double> lowCoefficientFor, highCoefficientFor, wanderSmoothingFor;
    LastResult<int, double, double> wanderIntervalFor;
    LastResult<double, double, double, double, double> earlyDropFor;
    LastResult<double, double> butterflyCos, butterflySin, groupCos, groupSin;
    LastArguments<double, double, double, double, double, double, double, double, double, double, double> lineGainSettings;

    double smoothedSize = -1.0;
    QuadLfo lfo;
    double allpassCoefficient = 0.0;
    double earlyOffset = 0.0;
    // Whole and fractional delays of the early taps and, last, of the late input tap, for the
    // samples-per-millisecond value earlyTapsW.
    EarlyPosition earlyPositions[2][numEarlyTaps + 1];
    double earlyTapsW = -1.0, placedLateInputTapMs = -1.0;
    std::uint32_t seed = 0;
    bool ringsHoldSignal = false;
};
} // namespace twdsp
