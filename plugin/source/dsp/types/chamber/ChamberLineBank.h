#pragma once

#include "dsp/common/ZeroedBuffer.h"
#include "dsp/types/chamber/ChamberAllpass.h"
#include "dsp/types/chamber/LagrangeLineRead.h"

#include <array>
#include <vector>

namespace twdsp
{
/** The Chamber's sixteen feedback lines: modulated fourth-order Lagrange reads, a diffusing
    allpass and a damping shelf per line, an unscaled Walsh-Hadamard mix and the write back with
    the late input. */
struct ChamberLineBank
{
    static constexpr int numLines = 16;
    static constexpr int guard = 4; // ring samples repeated past the end, so four nodes load at once

    /** What holds for one sample. */
    struct Settings
    {
        double size = 1.0;
        double modDepth = 0.0; // samples; 0 leaves the lines unmodulated
        double maxDelay = 0.0;
        double absorptionA1 = 0.0;
        float diffuserCoeff = 0.0f;
    };

    struct Frame
    {
        const double* lfoCos = nullptr;
        const double* lfoSin = nullptr;
        float lateIn[2] {};
        float late[2] {}; // the two output sums
    };

    /** What moves from sample to sample over a run: the oscillators, the size glide, the input and
        where the two output sums go. */
    struct Run
    {
        const double (*lfoCos)[4] = nullptr;
        const double (*lfoSin)[4] = nullptr;
        const double* size = nullptr;
        const float* lateIn[2] {};
        float* late[2] {};
    };
    static constexpr int maxRun = 32;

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
    int ringMask() const noexcept { return mask; }

    /** Places the reads with AVX where the processor has it, otherwise as stepSse2 does. */
    void step (const Settings& s, Frame& f) noexcept;
    void stepSse2 (const Settings& s, Frame& f) noexcept;
    /** The reference the vector step must match bit for bit. */
    void stepScalar (const Settings& s, Frame& f) noexcept;

    /** count samples, exactly as count calls of step. No line is shorter than a run, so a run's
        reads all come from before it: they are taken first, then the diffusers run along the
        run a line at a time, then the mix and the write back go sample by sample. */
    void stepRun (const Settings& s, const Run& r, int count) noexcept;

    void flushTinyStates() noexcept;

    std::array<ZeroedBuffer<float>, numLines> rings;
    int mask = 0, write = 0;

    /** Line k's ring starts k * stagger floats into its buffer: the buffers begin on page
        boundaries, and sixteen writes at one position a page apart would all fall in one cache set. */
    static constexpr int stagger = 16;
    float* ringOf (int line) noexcept { return rings[(size_t) line].data() + line * stagger; }
    const float* ringOf (int line) const noexcept { return rings[(size_t) line].data() + line * stagger; }
    std::array<ChamberAllpass, numLines> diffusers;

    alignas (16) double baseDelay[numLines] {};
    alignas (16) double b0[numLines] {}, b1[numLines] {}, x1[numLines] {}, y1[numLines] {};
    alignas (16) double offsetCos[4][numLines] {}, offsetSin[4][numLines] {};

private:
    void clearState() noexcept;

    /** Where each line reads: its start node's offset in the ring, its interpolation point, and
        -1 where the delay is whole. */
    struct ReadPlacement
    {
        alignas (16) int offset[numLines];
        alignas (16) int whole[numLines];
    };
    void placeReadsSse2 (const Settings& s, const Frame& f, int at, ReadPlacement& p) noexcept;
    __attribute__ ((target ("avx"))) void placeReadsAvx (const Settings& s, const Frame& f, int at, ReadPlacement& p) noexcept;
    /** The sixteen reads of the sample written at `at`, interpolated where the delay is not whole. */
    void readLines (const Settings& s, const Frame& f, int at, bool avx, float (&read)[numLines]) noexcept;
    /** How many samples from run[from] on read nothing written in the run, up to maxRun. */
    int runLength (const Settings& s, const Run& r, int from, int count) const noexcept;
    /** The diffusers over `length` samples of reads, rows of a sample, in place. */
    void diffuseRun (float (*rows)[numLines], int length, float g) noexcept;
    /** The lines' losses, the Hadamard mix and the late input of one sample: what goes back into
        the rings. diffused and v may be the same. */
    void absorbAndMix (const float (&diffused)[numLines], const Settings& s, const Frame& f, float (&v)[numLines]) noexcept;
    void mixInput (const float (&y)[numLines], const Frame& f, float (&v)[numLines]) noexcept;
    /** One sample into the rings, and the two output sums. */
    void writeBack (const float (&v)[numLines], Frame& f) noexcept;
    /** A run's samples into the rings, and their output sums. */
    void writeRun (const float (*rows)[numLines], int length, float* lateLeft, float* lateRight) noexcept;
    void stepWith (const Settings& s, Frame& f, bool avx) noexcept;
    void finish (float (&y)[numLines], const Settings& s, Frame& f, bool vector) noexcept;
    LagrangeLineRead<numLines> lineRead;
};
} // namespace twdsp
