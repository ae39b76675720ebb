#pragma once

#include "dsp/common/BiquadSection.h"
#include "dsp/common/LastResult.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/types/chamber/ChamberAllpass.h"
#include "dsp/types/chamber/ChamberLineBank.h"
#include "dsp/types/chamber/ChamberTaps.h"
#include "dsp/types/chamber/GroupShelfSum.h"
#include "dsp/types/chamber/TapRunSum.h"

#include <array>
#include <cstddef>
#include <vector>

namespace twdsp
{
/** The Chamber's voicing; constant once constructed. */
struct ChamberTuning
{
    double earlyGain = 1.921278; // per unit of earlyLevel
    double earlyHpFreq = 94.2, earlyHpQ = 0.6104;
    double earlyLpFreq = 11794.2;
    double lateTapLpFreq = 9744.5; // early taps after 30 ms
    double earlyPeakFreq = 423.6, earlyPeakQ = 0.6312, earlyPeakGainDb = 2.401;
    double lateGain = 1.0;
    double lateHpFreq = 43.4, lateHpQ = 1.1401;
    double lateLpFreq = 3695.4, lateLpQ = 0.7829; // moved by damping
    double latePeakFreq = 2900.1, latePeakQ = 0.5654, latePeakGainDb = -1.694;
    double lateShelfFreq = 10061.8, lateShelfGainDb = -13.343;
    double hfRatioScale = 0.83;
    double crossoverFreq = 14000.0; // absorption crossover at damping <= 0
    double t60Scale = 1.0;
    double diffuserCoeffPerDiffusion = 0.45;
    double earlyAllpassCoeff = 0.6, lateAllpassCoeff = 0.6;
};

struct ChamberParams
{
    float decay = 2.0f;         // T60 in seconds, 0.05..90
    float size = 1.0f;          // 0.5..2
    float diffusion = 1.0f;     // 0..1.5
    float damping = 0.0f;       // -1..1, 0 neutral
    float earlyLevel = 2.0f;    // 0..3
    float envelopeScale = 1.0f; // 0.25..4
    float width = 1.24f;        // 0..2
    float modDepth = 0.0f;      // 0..1
    float modRate = 0.5f;       // Hz
    float modScale = 0.0f;      // samples
};

/** Reverb type "Chamber": a stereo room in three layers scaled by one size. Sparse early
    reflections from a measured energy profile; a diffuse build-up of taps whose energies follow a
    decay-dependent envelope, filtered per time group for the high-frequency loss of their age; and
    a 16-line Hadamard network with diffused, absorbing, modulated lines. Works on float samples. */
class ChamberReverb
{
public:
    static constexpr int numLines = chamber::numLines;
    static constexpr int numGroups = ChamberDiffuseTapSet::numGroups;

    const ChamberTuning tuning {};
    chamber::EnergyTable energyTable = chamber::energyTable;
    chamber::DecayTable decayTable = chamber::decayTable;

    void prepare (double sampleRate, int maxBlock);
    void reset();
    /** As reset, and the rings' memory goes back to the system until the type runs again: for an
        object put aside. Makes system calls: never on the audio thread. */
    void releaseMemory();
    /** Notes the page-backed memory of the rings in blocks, for their owner to map ahead of use. */
    void noteRings (ZeroedBlocks& blocks) const
    {
        for (const auto& ring : inputRings)
            blocks.note (ring);
        lines.noteRings (blocks);
    }

    /** In and out may be the same buffers. Longer calls than the prepared block run in parts. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const ChamberParams& p);

    /** A block of silence once the tail has died away: the controls, the size glide and the
        oscillators move on as process would move them; rings, filters and tap sets stand. */
    void idle (int n, const ChamberParams& p);

    /** Starting phases of the modulation oscillators (the speaker pair's decorrelation angles). */
    void setPhases (const double (&angles)[4]) noexcept;

    // Sizes and derived values, for checks from outside.
    int getLineLength() const noexcept { return lines.ringMask() + 1; }
    int getInputRingLength() const noexcept { return inputMask + 1; }
    int getDiffuserDelay (int line) const noexcept { return lines.diffusers[(std::size_t) line].delay; }
    int getDiffuserRingLength (int line) const noexcept { return (int) lines.diffusers[(std::size_t) line].ring.size(); }
    int getAllpassDelay (bool late, int channel, int stage) const noexcept { return allpasses[late][channel][stage].delay; }
    double getSmoothedT60() const noexcept { return t60; }
    double getCurrentSize() const noexcept { return currentSize; }
    double getHighFrequencyRatio() const noexcept { return hfRatio; }
    double getCrossoverCoefficient() const noexcept { return absorptionA1; }
    const BiquadSection& getSection (int index) const noexcept { return sections[(std::size_t) index]; }
    int getEarlyRebuilds() const noexcept { return earlyRebuilds; }
    int getDiffuseRebuilds() const noexcept { return diffuseRebuilds; }

private:
    // Scratch rows of one block.
    enum Row { earlyLeft = 0, earlyRight = 1, earlyLateLeft = 2, earlyLateRight = 3, groupsLeft = 4, groupsRight = 12,
               fadeIn = 20, fadeOut = 21, lateInLeft = 22, lateInRight = 23, lateLeft = 24, lateRight = 25, numRows = 26 };
    // Double rows of one block: the front (early) path and the tail per channel.
    enum WideRow { frontLeft = 0, frontRight = 1, tailLeft = 2, tailRight = 3, numWideRows = 4 };

    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int n, const ChamberParams& p) noexcept;
    void updateParameters (const ChamberParams& p) noexcept;
    void designFilters (double damping) noexcept;
    void gatherTaps (int n) noexcept;
    void gatherTapsWhileFading (int n) noexcept;
    const float* tapRun (int channel, int delay) const noexcept;
    void addTap (float* row, const ZeroedBuffer<float>& ring, int delay, float gain, const float* ramp, int n) const noexcept;
    void addTapPair (float* targetA, float* targetB, const ZeroedBuffer<float>& ring, int delay, float gainA, float gainB,
                     const float* ramp, int n) const noexcept;
    void runFront (int n) noexcept;
    void runLateInput (int n) noexcept;
    void runLines (int n) noexcept;
    void runTail (int n) noexcept;
    void flushTinyStates() noexcept;
    float* row (int index) noexcept { return scratch.data() + (std::size_t) index * (std::size_t) maxBlock; }
    double* wideRow (int index) noexcept { return wideScratch.data() + (std::size_t) index * (std::size_t) maxBlock; }

    double sampleRate = 48000.0;
    int maxBlock = 512, blockSize = 512;

    std::array<ZeroedBuffer<float>, 2> inputRings { ZeroedBuffer<float> (1), ZeroedBuffer<float> (1) };
    int inputMask = 0, inputWrite = 0;
    std::vector<float> scratch;
    std::vector<double> wideScratch;
    std::vector<TapRun> runs; // the taps feeding one row, in the order they add up
    std::vector<TapRunPair> pairRuns; // the diffuse taps feeding one group's two rows
    ChamberLineBank lines;
    double absorptionA1 = 0.0;
    float diffuserCoeff = 0.0f;

    double currentSize = 1.0, targetSize = 1.0, sizeCoeff = 0.0, sizeAtEarlyRebuild = -1.0;
    // What the lines' delays and losses, the tap sets and the filters were last worked out for.
    // The size and the decay time rebuild the taps only past a small step, so those two are kept
    // as values (sizeAtEarlyRebuild, t60AtDiffuseRebuild) rather than matched bit for bit.
    LastArguments<double> lineTimesRate;
    LastResult<double, double, double, double> crossoverTan;
    LastArguments<double, double, double, double, double, double> lineLossSettings;
    LastArguments<chamber::EnergyTable> earlyEnergy;
    LastArguments<double, double, chamber::DecayTable> diffuseShape; // envelope scale, HF ratio, decay rows
    LastArguments<double, double> filterDesign;                      // damping, diffusion
    double t60 = -1.0, t60AtDiffuseRebuild = -1.0, hfRatio = 0.83;

    float earlyLevelGain = 0.0f, lateOutGain = 0.0f, width = 1.0f;
    double modDepthSamples = 0.0;

    ChamberEarlyTapSet earlySets[2];
    ChamberDiffuseTapSet diffuseSets[2];
    int currentEarly = 0, currentDiffuse = 0;
    bool earlyFading = false, diffuseFading = false;
    int earlyRebuilds = 0, diffuseRebuilds = 0;

    GroupShelfSum groupShelves;

    // 0/1 early high-pass, 2/3 early low-pass, 4/5 low-pass of the later early taps, 6/7 early
    // peak, 8/9 late high-pass, 10/11 late low-pass, 12/13 late peak, 14/15 late high shelf.
    std::array<BiquadSection, 16> sections;
    ChamberAllpass allpasses[2][2][3]; // [early, late][channel][stage]
    float earlyAllpassCoeff = 0.0f, lateAllpassCoeff = 0.0f;

    bool initialised = false;
    bool ringsHoldSignal = false;

    QuadLfo lfo;
};
} // namespace twdsp
