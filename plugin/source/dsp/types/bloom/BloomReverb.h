#pragma once

#include "dsp/common/BiquadSection.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/common/ZeroedBuffer.h"
#include "dsp/types/bloom/BloomProgram.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace twdsp
{
struct BloomParams
{
    float decay = 2.4f;         // seconds, 0.1..90
    float size = 1.0f;          // time scale of the program's delays, 0.05..4
    float damping = 1.0f;       // 0 darkest input .. 1 open
    float machineRate = 24000.0f; // Hz, 6000..48000
    float preDelayMs = 0.0f;    // 0..500 (BloomReverb::maxPreDelayMs)
    float width = 1.0f;         // 0..2
    bool levelCompensation = true;
    float modDepth = 0.0f;      // 0..1
    float modRate = 0.5f;       // Hz
    float depthScale = 0.0f;    // modulation depth at full amount, host samples
};

/** Reverb type "Bloom": a small fixed-point machine that runs one pass of a built-in program per
    sample of its own rate on a word memory of chosen length; the host signal is resampled into
    and out of it. The delay memory and the input ring stay out of resident memory until the
    machine runs. */
class BloomReverb
{
public:
    static constexpr int memorySize = 131072;
    static constexpr int memoryMask = memorySize - 1;
    static constexpr int maxLines = 32, maxInstructions = 512, maxGroups = 128, numRegisters = 8;
    static constexpr double maxPreDelayMs = 500.0;
    /** Holds the longest pre-delay, counted at 24 kHz whatever the machine rate. */
    static constexpr int ringSize = 16384;
    static constexpr int antiAliasSections = 4;

    struct DecodedInstruction
    {
        std::uint8_t op = 0, tag = 0;
        std::int16_t index = 0;
        std::int32_t nominalDelay = 0;
        double baseGain = 0.0, gain = 0.0, targetGain = 0.0, increment = 0.0;
        std::int32_t readDelay = 0, readOffset = 0, minDistance = memorySize;
        int group = -1;
        std::uint8_t modSet = 255;
    };

    struct DecodedLine
    {
        std::int32_t base = 0, size = 1;
    };

    BloomReverb();

    /** The engine's rate; keeps the machine rate, resets and restarts the parameter smoothing. */
    void prepare (double hostRate) noexcept;
    /** Clears the machine's state but not its delay memory, whose old words stay hidden until
        the program has written them again. */
    void reset() noexcept;
    /** As reset, and the delay memory and the ring become zeros given back to the system until
        the machine runs again: for an object put aside. Makes system calls: never on the audio thread. */
    void releaseMemory() noexcept;
    /** Notes the page-backed memory of the delay memory and the ring in blocks, for their owner
        to map ahead of use. */
    void noteRings (ZeroedBlocks& blocks) const
    {
        blocks.note (memory);
        blocks.note (ring);
    }

    /** Index 6 or more selects program 0. Reloading the current program does nothing. */
    void selectProgram (int index) noexcept;
    /** Loads a program that is not one of the built-in ones (the index becomes -1). */
    void loadProgram (const BloomProgram& program) noexcept;
    /** 0..12 bits beyond the 16-bit base word. */
    void setWordLength (int bits) noexcept;
    void setMachineRate (double rate) noexcept;
    void setCalibrationIndex (int index) noexcept { calibration = index; }
    /** Starting phases of the modulation oscillators (the speaker pair's decorrelation angles). */
    void setPhases (const double (&angles)[4]) noexcept;

    /** n host samples; in and out may be the same buffers. */
    void process (const double* inL, const double* inR, double* outL, double* outR, int n, const BloomParams& params) noexcept;

    /** n host samples of silence once the tail has died away: the controls, the rate glide, the
        resampling phase, the oscillators, the gain ramps and the level move on as process would
        move them; the machine's memory and where it writes stand. */
    void idle (int n, const BloomParams& params) noexcept;

    struct StereoSample
    {
        double left, right;
    };
    /** One host sample through the machine. */
    StereoSample runSample (double x) noexcept;
    /** One machine sample: modulation, gain ramps, a pass of the program on the input word, and the
        new machine outputs. */
    void runMachineSample (std::int32_t inputWord) noexcept;

    int programIndex() const noexcept { return currentIndex; }
    const BloomProgram* program() const noexcept { return current; }
    int wordBits() const noexcept { return bits; }
    std::int32_t wordMin() const noexcept { return minWord; }
    std::int32_t wordMax() const noexcept { return maxWord; }
    std::int64_t wordMask() const noexcept { return maskWord; }
    double inputScale() const noexcept { return inScale; }
    double outputScale() const noexcept { return outScale; }
    double timeScale() const noexcept { return scale; }
    double decaySeconds() const noexcept { return decay; }
    double machineRate() const noexcept { return rate; }
    double step() const noexcept { return stepSize; }
    int preDelaySamples() const noexcept { return preDelay; }
    int calibrationIndex() const noexcept { return calibration; }
    std::int32_t fillCount() const noexcept { return fill; }
    std::int32_t timeCount() const noexcept { return time; }
    std::int32_t accumulator() const noexcept { return acc; }
    std::int32_t registerValue (int r) const noexcept { return reg[(std::size_t) (r & 7)]; }
    std::int32_t leftWord() const noexcept { return outWordL; }
    std::int32_t memoryWord (int address) const noexcept { return memory[(std::size_t) (address & memoryMask)]; }
    const DecodedInstruction& instruction (int i) const noexcept { return instructions[(std::size_t) i]; }
    const DecodedLine& line (int l) const noexcept { return lines[(std::size_t) l]; }
    int instructionCount() const noexcept { return numInstructions; }
    int rampCountdown() const noexcept { return countdown; }
    double levelGain() const noexcept { return level; }
    double antiAliasCutoff() const noexcept { return designedCutoff; }

    /** The program's time scale and decay: retime and the decay-gain update (rampLength < 1: at once). */
    void retime (double newTimeScale) noexcept;
    void updateDecayGains (int rampLength) noexcept;

private:
    struct Group
    {
        std::uint8_t type = 255;
        std::int16_t index = 0;
        bool negate = false;
        int first = 0, count = 0;
    };

    /** Host samples are taken this many at a time. */
    static constexpr int chunkSize = 64;

    /** n host samples, n at most chunkSize, through the machine into left and right, before the
        level and the width. */
    void runChunk (const double* inL, const double* inR, double* left, double* right, int n) noexcept;
    /** The machine samples that fall before the next host sample. */
    void runMachineSamples() noexcept;
    void clearStaleMemory() noexcept;
    void designAntiAlias (double cutoff) noexcept;
    void advanceGlide() noexcept;
    /** One step of the instruction gains' ramp towards their targets. */
    void stepRamps() noexcept;
    void updateParameters (const BloomParams& p, int n) noexcept;
    void write (int lineIndex, std::int64_t value) noexcept;
    template <bool filling, bool modulated>
    void runPass (std::int32_t inputWord) noexcept;
    template <bool filling, bool modulated>
    double readWord (const DecodedInstruction& in, double depthA, double depthB) const noexcept;

    // Machine
    ZeroedBuffer<std::int32_t> memory { memorySize };
    bool memoryClean = true; // every word of the memory is zero
    std::int32_t time = 0, fill = memorySize, acc = 0;
    std::array<std::int32_t, numRegisters> reg {};
    std::int32_t outWordL = 0, outWordR = 0;

    const BloomProgram* current = nullptr;
    int currentIndex = -1;
    std::array<DecodedLine, maxLines> lines {};
    std::array<DecodedInstruction, maxInstructions> instructions {};
    std::array<Group, maxGroups> groups {};
    int numLines = 0, numInstructions = 0, numGroups = 0;

    int bits = 0;
    std::int32_t minWord = -32768, maxWord = 32767;
    std::int64_t maskWord = 65535;
    double inScale = 4095.0, outScale = 4095.0;

    double scale = 1.0, decay = 2.4;
    double hostRate = 48000.0, rate = 24000.0, stepSize = 0.5;
    double designedHostRate = 0.0, designedCutoff = 0.0;

    int countdown = 0, rampLength = 1, rampSize = 0;
    std::array<std::int16_t, maxInstructions> rampList {};

    // Resampling and input
    ZeroedBuffer<double> ring { ringSize };
    int ringIndex = 0, ringCount = 0, preDelay = 0;
    double phase = 0.0, inPrev = 0.0, inCur = 0.0;
    double lowPassK = 0.0, lowPassMemory = 0.0;
    BiquadSection antiAlias[3][antiAliasSections]; // input, output left, output right
    double outPrevL = 0.0, outCurL = 0.0, outPrevR = 0.0, outCurR = 0.0;

    // Rate glide over a block
    int glideRemaining = 0;
    double glideTarget = 24000.0, glideLogStep = 0.0, logRate = 0.0;

    QuadLfo lfo;
    double depthFactor = 0.0, depthA = 0.0, depthB = 0.0;

    int calibration = 3;
    double level = 1.0, levelTarget = 1.0, levelAttack = 1e-4, levelRelease = 0.001;

    bool smoothingStarted = false;
    double smoothLogSize = 0.0, smoothLogDecay = 0.0, smoothLogRate = 0.0, smoothDamping = 0.0;
    double width = 1.0;
};
} // namespace twdsp
