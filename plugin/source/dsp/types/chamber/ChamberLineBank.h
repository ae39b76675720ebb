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

    /** Fresh rings of ringSize (plus the guard) and a cleared state. */
    void allocate (int ringSize);
    void clear() noexcept;
    /** As clear, giving the rings' memory back to the system: never on the audio thread. */
    void releaseRings() noexcept;
    int ringMask() const noexcept { return mask; }

    /** Places the reads with AVX where the processor has it, otherwise as stepSse2 does. */
    void step (const Settings& s, Frame& f) noexcept;
    void stepSse2 (const Settings& s, Frame& f) noexcept;
    /** The reference the vector step must match bit for bit. */
    void stepScalar (const Settings& s, Frame& f) noexcept;

    void flushTinyStates() noexcept;

    std::array<ZeroedBuffer<float>, numLines> rings;
    int mask = 0, write = 0;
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
    void placeReadsSse2 (const Settings& s, const Frame& f, ReadPlacement& p) noexcept;
    __attribute__ ((target ("avx"))) void placeReadsAvx (const Settings& s, const Frame& f, ReadPlacement& p) noexcept;
    void stepWith (const Settings& s, Frame& f, bool avx) noexcept;
    void finish (float (&y)[numLines], const Settings& s, Frame& f, bool vector) noexcept;
    LagrangeLineRead<numLines> lineRead;
};
} // namespace twdsp
