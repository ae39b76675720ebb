#pragma once

#include "dsp/common/QuadLfo.h"
#include "dsp/common/ZeroedBuffer.h"
#include "dsp/types/plate/PlateAllpass.h"

#include <array>
#include <cstddef>
#include <vector>

namespace twdsp
{
/** The Plate's sixteen delay lines: each is read at a delay the four LFOs move, passes an allpass
    and a damping one-pole, and the lines are mixed by a Hadamard matrix and written back together
    with their inputs. Their outputs, weighted per channel, are the late sound.

    process() runs four samples at a time with SSE2; processScalar() runs one sample at a time
    and is the arithmetic the vector kernel must match bit for bit. */
class PlateLineNetwork
{
public:
    static constexpr int numLines = 16;

    QuadLfo lfo;                       // the owner sets its phases and rate
    double depth = 0.0;                // modulation depth in samples; 0 reads the lines unmodulated
    float allpassGain = 0.0f;
    float outputGains[2][numLines] {}; // each line's weight in the left and right late sound

    void prepare (double sampleRate);
    void reset() noexcept;
    /** The state of reset with the rings left alone: for rings that hold only zeros. */
    void resetState() noexcept;
    /** As reset, giving the rings' memory back to the system: never on the audio thread. */
    void releaseRings() noexcept;
    /** Notes the rings' page-backed memory in blocks. */
    void noteRings (ZeroedBlocks& blocks) const
    {
        for (const auto& line : lines)
            blocks.note (line.ring);
    }

    /** Delay plus allpass length of a line, in samples. */
    int getLoopLength (int line) const noexcept;

    /** Gain per pass and damping (0..1) of the line's one-pole. */
    void setLoss (int line, double feedback, double damping) noexcept;
    double getFeedback (int line) const noexcept { return lines[(std::size_t) line].feedback; }

    /** Adds lineInputs[k][i] to what line k writes at sample i, and writes the late sound of n samples. */
    void process (const float* const* lineInputs, float* lateL, float* lateR, int n) noexcept;
    void processScalar (const float* const* lineInputs, float* lateL, float* lateR, int n) noexcept;

    /** Moves the oscillators on by n samples as process does; the lines stand. */
    void idle (int n) noexcept;

    /** Clears damping memories that have fallen far below audibility. */
    void flushTinyStates() noexcept;

    static constexpr int blockLength = 32; // samples per pass of the vector kernel

private:
    static constexpr int guard = 4; // each ring repeats its first samples after its end

    struct Line
    {
        ZeroedBuffer<float> ring;
        int mask = 0, length = 8;
        PlateAllpass allpass;
        double feedback = 0.0, damping = 0.0;
        float memory = 0.0f;
        double cosOffset[4] {}, sinOffset[4] {};
    };

    void runSample (const float* const* lineInputs, int i, float* lateL, float* lateR) noexcept;
    void runBlock (const float* const* lineInputs, int start, float* lateL, float* lateR, int n) noexcept;
    void readLines (int n) noexcept;
    void mixAndWrite (const float* const* lineInputs, int start, float* lateL, float* lateR, int n) noexcept;

    std::array<Line, numLines> lines;
    int lineWrite = 0, lineWrapMask = 0;
    bool vectorFits = false; // the lines are long enough for a block to read only older samples

    // The block's LFO values and line outputs before damping.
    alignas (16) double lfoCos[4][blockLength] {}, lfoSin[4][blockLength] {};
    alignas (16) float lineOut[numLines][blockLength] {};
};
} // namespace twdsp
