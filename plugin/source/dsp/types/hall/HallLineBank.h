#pragma once

#include "dsp/common/QuadLfo.h"
#include "dsp/common/ZeroedBuffer.h"

#include <array>
#include <cstdint>

namespace twdsp
{
struct QuadLfo;

/** The Hall's sixteen feedback lines: wander, modulated fourth-order Lagrange reads, three-band
    damping, butterfly mixing into two groups of eight and the write back with the late input.
    Per-line state lies in pairs: slot 2k holds line k and slot 2k + 1 line 8 + k, whose butterflies
    run side by side, so one SSE2 register carries one pair and one AVX register two. */
struct HallLineBank
{
    static constexpr int numLines = 16;
    static constexpr int guard = 4; // ring samples repeated past the end, so five nodes read straight
    static constexpr int maxAhead = 64;
    static constexpr double lineMs[numLines] { 23.9, 28.1, 32.6, 37.1, 42.2, 47.3, 53.1, 60.5,
                                               26.3, 30.7, 35.3, 39.8, 44.9, 50.6, 56.8, 64.7 };
    static constexpr double shortestLineMs = 23.9;

    /** What holds for a whole block. */
    struct Settings
    {
        double modDepth = 0.0, wanderDepth = 0.0, wanderSmoothing = 0.0;
        int wanderInterval = 1;
        double lowCoefficient = 0.0, highCoefficient = 0.0;
        double maxDelay = 0.0;
        double butterflyCos = 0.0, butterflySin = 0.0, groupCos = 0.0, groupSin = 0.0;
    };

    /** One sample's inputs; groups receives the two group sums, scaled. */
    struct Frame
    {
        double w = 0.0;          // samples per millisecond
        double lateIn[2] {};
        const double* lfoCos = nullptr;
        const double* lfoSin = nullptr;
        double groups[2] {};
    };

    static constexpr int lineInSlot (int slot) noexcept { return (slot >> 1) + 8 * (slot & 1); }

    /** Fresh rings of ringSize (plus the guard) and a cleared state. */
    void allocate (int ringSize);
    void clear() noexcept;
    /** As clear, giving the rings' memory back to the system: never on the audio thread. */
    void releaseRings() noexcept;
    /** Notes the rings' page-backed memory in blocks. */
    void noteRings (ZeroedBlocks& blocks) const
    {
        for (const auto& ring : rings)
            blocks.note (ring);
    }
    void seedWanders (std::uint32_t seed) noexcept;
    void setLineGains (int line, double lowGain, double highGain, double broadband) noexcept;
    void setPhaseOffsets (int line, const double (&cosines)[4], const double (&sines)[4]) noexcept;
    int ringMask() const noexcept { return mask; }

    /** A run of samples: per sample the samples per millisecond and the two late inputs; the two
        group sums come out per sample. The oscillators modulate the lines and are stepped once a
        sample, after its reads. */
    struct Run
    {
        int n = 0;
        const double* w = nullptr;
        const double* lateIn[2] {};
        double* groups[2] {};
        QuadLfo* lfo = nullptr;
    };

    /** The run, as stepSse2 would take it sample by sample. Where the processor has AVX, four lines
        to a register and the reads of up to maxAhead samples first, all from what was written
        before them, so that the next samples' reads overlap the mixing. */
    void run (const Settings& s, const Run& r) noexcept;
    /** One sample, two lines to a register. */
    void stepSse2 (const Settings& s, Frame& f) noexcept;
    /** The reference the vector kernels must match bit for bit. */
    void stepScalar (const Settings& s, Frame& f) noexcept;

    void flushTinyStates() noexcept;

    /** The wander of numSamples steps alone, as step moves it, and the oscillators' steps with it in
        one loop, where their chain hides in the wander's work; rings, filters and write position stand. */
    void idle (const Settings& s, int numSamples, QuadLfo& lfo) noexcept;

    /** Line j's ring starts j * stagger floats into its buffer: the rings' buffers begin on page
        boundaries, and the sixteen writes at one position would otherwise fall into one cache set. */
    static constexpr int stagger = 16;
    float* ringOf (int line) noexcept { return rings[(size_t) line].data() + line * stagger; }
    const float* ringOf (int line) const noexcept { return rings[(size_t) line].data() + line * stagger; }

    std::array<ZeroedBuffer<float>, numLines> rings;
    int mask = 0, write = 0;

    alignas (32) double low[numLines] {}, high[numLines] {};
    alignas (32) double lowGainLess1[numLines] {}, highGainLess1[numLines] {}, broadband[numLines] {};
    alignas (32) double wanderTarget[numLines] {}, smooth1[numLines] {}, smooth2[numLines] {};
    alignas (32) double offsetCos[4][numLines] {}, offsetSin[4][numLines] {};
    alignas (32) double slotMs[numLines] {};
    std::uint32_t wanderState[numLines] {};
    int wanderCountdown = 0;

private:
    void clearState() noexcept;
    void stepWanderTargets (const Settings& s) noexcept;
    void idleAvx (const Settings& s, int numSamples, QuadLfo& lfo) noexcept;
    void writeRing (int line, float v) noexcept;
    /** How many samples of a run whose samples per millisecond stay at or above wMin can read ahead. */
    int samplesAhead (const Settings& s, double wMin) const noexcept;
    void readAheadAvx (const Settings& s, const double* w, int count, QuadLfo& lfo, double* ys) noexcept;
    void mixAvx (const Settings& s, const double* ys, int count, const Run& r, int first) noexcept;
};
} // namespace twdsp
