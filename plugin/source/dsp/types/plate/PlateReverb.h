#pragma once

#include "dsp/types/chamber/TapRunSum.h"
#include "dsp/types/plate/PlateAllpass.h"
#include "dsp/types/plate/PlateLineNetwork.h"
#include "dsp/types/plate/PlateOutputStage.h"
#include "dsp/types/plate/PlateTaps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace twdsp
{
/** The Plate's voicing; the slot sets a few of these. */
struct PlateTuning
{
    double erLevel = 0.2;           // RMS gain of the first reflection cluster, base of all early gains
    double erCluster2Db = -9.3;     // second cluster relative to erLevel
    double erToneHz = 7200.0;       // early low-pass, times sqrt(B)
    double erCluster3Db = -17.0;    // third cluster relative to erLevel
    double diffuseDbShort = -16.0, diffuseDbLong = -17.0;
    double inputGain = 1.28;
    double directLevel = 0.103;
    double earlyBoost = 1.0;        // 0..1, boost of the input taps before 33 ms at long decays
    double separationDb = 4.17;     // left/right separation of the line outputs
    double toneHzLong = 2150.0, toneHzShort = 1900.0;
    double toneQ = 0.7;
    double tone2Hz = 6030.0;
    double tone2Q = 0.82;
    double shelfHz = 130.0;
    double shelfDb = 2.5;
    double highPassHz = 22.0;
    double hfRatio = 0.85;          // high- over low-frequency decay time
    double lineDiffusion = 0.4;
    double inputDiffusion = 0.6;
    double onsetStartShortMs = 20.5, onsetEndShortMs = 42.0;
    double floorDbShort = -12.8;
    double onsetStartLongMs = 15.3, onsetEndLongMs = 123.8;
    double floorDbLong = -14.2;
    double sizeScale = 1.0;
    double floorOffsetDb = 0.0;
};

struct PlateParams
{
    float decay = 2.0f;      // seconds, 0.05..90
    float size = 1.0f;       // 0.25..2.5
    float diffusion = 1.0f;  // 0..1.5
    float damping = 0.0f;    // -3..3
    float width = 1.0f;      // 0..2
    float modDepth = 0.0f;   // 0..1
    float modRate = 0.5f;    // Hz
    float depthScale = 0.0f; // samples
};

/** Reverb type "Plate": a 16-line feedback delay network with a Hadamard matrix, an allpass and
    absorption in every line, fed by sparse input taps whose gains follow an energy envelope with a
    smooth onset; three clusters of early reflections and early diffuse taps, an output tone chain
    and a mid/side width. Works on float samples. */
class PlateReverb
{
public:
    static constexpr int numLines = 16;
    static constexpr int numInputTaps = 64;
    static constexpr int numReflectionTaps = 64;
    static constexpr int numDiffuseTaps = 32;

    PlateTuning tuning;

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
        network.noteRings (blocks);
    }

    /** In and out may be the same buffers. Starts with updateParameters. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const PlateParams& p);

    /** A block of silence once the tail has died away: the controls are taken up and the
        oscillators move on as process would move them; the rings and filters stand. */
    void idle (int n, const PlateParams& p);

    /** Derives gains, filters and tap levels from the controls; tables only when their inputs moved. */
    void updateParameters (const PlateParams& p);

    /** Starting phases of the modulation oscillators (the speaker pair's decorrelation angles). */
    void setPhases (const double (&angles)[4]) noexcept;

    /** Derived values, for checks from outside. */
    double getFeedbackGain (int line) const noexcept { return network.getFeedback (line); }
    double getLineOutputGain (int channel, int line) const noexcept { return network.outputGains[channel][line]; }
    const PlateInputTap& getInputTap (int channel, int tap) const noexcept { return inputTaps[channel][tap]; }
    float getInputTapLineGain (int channel, int tap) const noexcept { return gainLine[channel][tap]; }
    float getInputTapDirectGain (int channel, int tap) const noexcept { return gainDirect[channel][tap]; }

private:

    void updateInputTapGains (double decay, double size, double c);
    void updateLossesAndFilters (double decay, double c, double damping);
    void scaleTapSet (int set, int count, double level);
    void processChunk (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
    void writeInputs (const float* inL, const float* inR, int n) noexcept;
    void computeEarly (int n) noexcept;
    void computeLineInputs (int n) noexcept;
    void collectTapRuns (TapRun* runs, const ZeroedBuffer<float>& ring, int mask, const PlateReflectionTap* taps, int numTaps) const noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 512;
    int chunkLimit = 1; // samples per inner chunk: at most maxBlock, and short of the longest tap

    // The chunk's early sound, direct output and line inputs, computed ahead of the network, and
    // the network's late sound.
    std::array<std::vector<float>, 2> scratchEarly, scratchDirect, scratchLate;
    std::vector<float> scratchDiffused;
    std::array<std::vector<float>, numLines> scratchLineIn;
    const float* lineInputs[numLines] {};

    // Raw left, raw right (read by the reflections alone, so shorter), diffused left, diffused right.
    // Each ring repeats its first chunkLimit samples after its end, so that a tap's run of a chunk
    // never wraps. The raw rings and the input allpasses follow inputWrite, the diffused rings,
    // which are only as long as their taps need, diffusedWrite.
    std::array<ZeroedBuffer<float>, 4> inputRings;
    int rawMask = 0, inputWrite = 0, diffusedSize = 1, diffusedWrite = 0;
    int lineTapCount[numLines] {};
    int lineTaps[numLines][numInputTaps] {}; // the input taps of each line, in the order they sum
    TapRun earlyRuns[numDiffuseTaps + 3 * numReflectionTaps] {};
    TapRun inputRuns[numInputTaps] {};
    PlateAllpass inputAllpasses[2][4];
    PlateLineNetwork network;

    // Sets 0..5: the three reflection clusters per channel; 6, 7: the diffuse taps per channel.
    PlateReflectionTap reflectionTaps[8][numReflectionTaps] {};
    float unitGains[8][numReflectionTaps] {}; // each set at unit RMS
    PlateInputTap inputTaps[2][numInputTaps] {};
    float gainLine[2][numInputTaps] {}, gainDirect[2][numInputTaps] {};

    PlateOutputStage output;
    float inputAllpassGain = 0.0f;

    // Change detectors; NaN forces a recomputation.
    double lastDecay = -1.0, lastSize = -1.0, lastTapChecksum = 0.0;
    double lastErLevel = -1.0, lastCluster2Db = 0.0, lastCluster3Db = 0.0, lastDiffuseDb = 1e9;
    double lastSeparationDb = -1e9;
    std::array<double, 12> lastVoicing {};
    bool tablesValid = false;
    bool ringsHoldSignal = false; // the input rings or the network's lines may hold non-zeros
};
} // namespace twdsp
