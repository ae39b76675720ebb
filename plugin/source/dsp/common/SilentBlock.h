#pragma once

#include <emmintrin.h>

// What counts as silence: the floors under which the chain takes a signal for silence, each named
// here once, and the check for blocks of exact zeros.
namespace twdsp
{
/** The noise floor under which a tail counts as over: the step of a 24-bit sample. What stays under
    it lets a reverb rest, and input under it leaves a resting reverb at rest. */
constexpr double restFloor = 1.0 / 16777216.0;

/** Under the smallest normal float every stage that works in floats (the core, the octave
    shifters) sees exact zeros, denormals being flushed: a tail this small is gone for them. */
constexpr double floatZeroFloor = 1.1754943508222875e-38;

/** -80 dBFS: an algorithm slot fading out whose output stays under it long enough is cleared, and
    a core whose output is under it lets an offline reverse stage take over at once. */
constexpr double quietTailLevel = 1e-4;

/** -100 dBFS: a core that no reverb type uses any more stops running once its tail has stayed
    under it for half a second. */
constexpr double coreIdleFloor = 1e-5;

/** -110 dBFS: on silence the tape stage's wander still leaks a faint breathing out of its
    saturator, about -130 dBFS at the default amount and -106 dBFS at 0.6; a switched-on character
    stage whose output stays under it counts as silent. */
constexpr double characterResidueFloor = 3e-6;

/** A billionth: far below anything the character stages could make audible once they are switched
    on; the input of a switched-off character section under it counts as silence. */
constexpr double characterInputFloor = 1e-9;

/** The scalar reference of isSilentBlock. */
inline bool isSilentBlockScalar (const double* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0)
            return false;
    return true;
}

inline bool isSilentBlockScalar (const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

/** True when every sample of the block is zero (either sign): a filter whose memories are zero
    then has nothing to do, its output is the same zeros. Eight samples per step, so that a silent
    chunk costs a few dozen cycles. */
inline bool isSilentBlock (const double* x, int n) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m128d a = _mm_or_pd (_mm_cmpneq_pd (_mm_loadu_pd (x + i), zero), _mm_cmpneq_pd (_mm_loadu_pd (x + i + 2), zero));
        const __m128d b = _mm_or_pd (_mm_cmpneq_pd (_mm_loadu_pd (x + i + 4), zero), _mm_cmpneq_pd (_mm_loadu_pd (x + i + 6), zero));
        if (_mm_movemask_pd (_mm_or_pd (a, b)) != 0)
            return false;
    }
    return isSilentBlockScalar (x + i, n - i);
}

inline bool isSilentBlock (const float* x, int n) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m128 a = _mm_or_ps (_mm_cmpneq_ps (_mm_loadu_ps (x + i), zero), _mm_cmpneq_ps (_mm_loadu_ps (x + i + 4), zero));
        const __m128 b = _mm_or_ps (_mm_cmpneq_ps (_mm_loadu_ps (x + i + 8), zero), _mm_cmpneq_ps (_mm_loadu_ps (x + i + 12), zero));
        if (_mm_movemask_ps (_mm_or_ps (a, b)) != 0)
            return false;
    }
    return isSilentBlockScalar (x + i, n - i);
}
} // namespace twdsp
