/*
 * Runs the Plate's output filters in two forms that must give the same results. The scalar forms
 * go through each channel in turn with Svf::step. The SSE2 forms copy each Svf's coefficients and
 * states into vector lanes (left in lane 0, right in lane 1), run the whole block and then write
 * the states back. filterEarly passes the early sound through a one-pole and a state-variable
 * low-pass. mix sums the late and scaled direct sound, runs it through two low-passes, a low shelf
 * and a high-pass, adds the early sound and applies the mid/side width.
 */
#include "dsp/types/plate/PlateOutputStage.h"

#include <cmath>
#include <emmintrin.h>
#include <initializer_list>
#include <numbers>

namespace twdsp
{
namespace
{
/** One Svf over both channels' lanes; its state lives in registers while a block runs. */
struct SvfLanes
{
    // Lanes 2 and 3 start at zero and only ever see zero input, so they stay zero.
    __m128 a1, a2, a3, k, ic1, ic2;

    explicit SvfLanes (const PlateOutputStage::Svf& f) noexcept
        : a1 (_mm_set1_ps (f.a1)), a2 (_mm_set1_ps (f.a2)), a3 (_mm_set1_ps (f.a3)), k (_mm_set1_ps (f.k)),
          ic1 (_mm_setr_ps (f.ic1[0], f.ic1[1], 0.0f, 0.0f)), ic2 (_mm_setr_ps (f.ic2[0], f.ic2[1], 0.0f, 0.0f))
    {
    }

    // Only lanes 0 and 1 go back; the unused lanes are dropped.
    void storeTo (PlateOutputStage::Svf& f) const noexcept
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, ic1);
        _mm_store_ps (s2, ic2);
        f.ic1[0] = s1[0];
        f.ic1[1] = s1[1];
        f.ic2[0] = s2[0];
        f.ic2[1] = s2[1];
    }

    // Same arithmetic and order as Svf::step, so each lane matches the scalar path.
    void step (__m128 x, __m128& band, __m128& low) noexcept
    {
        const auto two = _mm_set1_ps (2.0f);
        const auto v3 = _mm_sub_ps (x, ic2);
        band = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, v3));
        low = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, v3));
        ic1 = _mm_sub_ps (_mm_mul_ps (two, band), ic1);
        ic2 = _mm_sub_ps (_mm_mul_ps (two, low), ic2);
    }

    __m128 lowPass (__m128 x) noexcept
    {
        __m128 band, low;
        step (x, band, low);
        return low;
    }

    // High output = x - k·band - low, the same expression mixScalar uses after its high-pass step.
    __m128 highPass (__m128 x) noexcept
    {
        __m128 band, low;
        step (x, band, low);
        return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, band)), low);
    }
};

// Builds (left[i], right[i], 0, 0): _mm_load_ss zeroes the upper lanes and the unpack interleaves
// the two low lanes.
inline __m128 loadPair (const float* left, const float* right, int i) noexcept
{
    return _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
}

// Lane 0 goes to left and lane 1, shuffled down to lane 0, goes to right.
inline void storePair (float* left, float* right, int i, __m128 v) noexcept
{
    _mm_store_ss (left + i, v);
    _mm_store_ss (right + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace

// Example: hz = rate/4 gives g = tan(pi/4) = 1. With damping 1.414, d1 = 1/(1 + 1·2.414) ≈ 0.293,
// so a1 ≈ 0.293, a2 ≈ 0.293 and a3 ≈ 0.293. hz must stay below rate/2 or tan blows up; the caller
// caps it at 0.45·rate.
void PlateOutputStage::Svf::design (double hz, double rate, double damping) noexcept
{
    const auto g = std::tan (std::numbers::pi * hz / rate);
    const auto d1 = 1.0 / (1.0 + g * (g + damping));
    k = (float) damping;
    a1 = (float) d1;
    a2 = (float) (g * d1);
    a3 = (float) (g * g * d1);
}

// Each channel keeps its own two integrator states, so one coefficient set serves both.
void PlateOutputStage::Svf::step (int c, float x, float& band, float& low) noexcept
{
    const auto v3 = x - ic2[c];
    band = a1 * ic1[c] + a2 * v3;
    low = ic2[c] + a2 * ic1[c] + a3 * v3;
    ic1[c] = 2.0f * band - ic1[c];
    ic2[c] = 2.0f * low - ic2[c];
}

void PlateOutputStage::reset() noexcept
{
    for (auto* svf : { &earlyLowPass, &tone1, &tone2, &shelfLowPass, &highPass })
        for (int c = 0; c < 2; ++c)
            svf->ic1[c] = svf->ic2[c] = 0.0f;
    earlyOnePole[0] = earlyOnePole[1] = 0.0f;
}

void PlateOutputStage::flushTinyStates() noexcept
{
    // A filter state whose update underflows stops decaying and would hold the output just above
    // zero for ever; far below audibility such states are cleared.
    constexpr float tiny = 1e-30f;
    const auto flush = [] (float& v) { if (std::abs (v) < tiny) v = 0.0f; };
    for (int c = 0; c < 2; ++c)
    {
        flush (earlyOnePole[c]);
        for (auto* svf : { &earlyLowPass, &tone1, &tone2, &shelfLowPass, &highPass })
        {
            flush (svf->ic1[c]);
            flush (svf->ic2[c]);
        }
    }
}

void PlateOutputStage::filterEarlyScalar (float* left, float* right, int n) noexcept
{
    float* channels[2] { left, right };
    for (int c = 0; c < 2; ++c)
    {
        auto* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            // Trapezoidal one-pole: v is the scaled gap to the state, y is the low-pass output,
            // and the state moves on by 2v.
            const auto v = (x[i] - earlyOnePole[c]) * earlyCoefficient;
            const auto y = earlyOnePole[c] + v;
            earlyOnePole[c] = y + v;
            float band, low;
            earlyLowPass.step (c, y, band, low);
            x[i] = low;
        }
    }
}

void PlateOutputStage::filterEarly (float* left, float* right, int n) noexcept
{
    SvfLanes lowPass (earlyLowPass);
    const auto coefficient = _mm_set1_ps (earlyCoefficient);
    // Both channels' one-pole states travel in lanes 0 and 1 through the whole block.
    auto z = _mm_setr_ps (earlyOnePole[0], earlyOnePole[1], 0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto v = _mm_mul_ps (_mm_sub_ps (loadPair (left, right, i), z), coefficient);
        const auto y = _mm_add_ps (z, v);
        z = _mm_add_ps (y, v);
        storePair (left, right, i, lowPass.lowPass (y));
    }
    // The states go back to the members so the next block continues the same filters.
    lowPass.storeTo (earlyLowPass);
    alignas (16) float state[4];
    _mm_store_ps (state, z);
    earlyOnePole[0] = state[0];
    earlyOnePole[1] = state[1];
}

void PlateOutputStage::mixScalar (const float* const (&late)[2], const float* const (&direct)[2], const float* const (&early)[2],
                                     float* outL, float* outR, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            float band, low;
            auto x = late[c][i] + directLevel * direct[c][i];
            // x is passed by value and receives the low output, so each stage feeds the next.
            tone1.step (c, x, band, x);
            tone2.step (c, x, band, x);
            shelfLowPass.step (c, x, band, low);
            x += shelfGain * low;
            highPass.step (c, x, band, low);
            x = x - highPass.k * band - low;
            y[c] = x + early[c][i];
        }

        // width 1 leaves L and R as they are, 0 makes mono. Example: l = 1, r = 0, width 2 gives
        // mid 0.5, side 1, out 1.5 and -0.5.
        const auto mid = 0.5f * (y[0] + y[1]);
        const auto side = 0.5f * (y[0] - y[1]) * width;
        outL[i] = mid + side;
        outR[i] = mid - side;
    }
}

void PlateOutputStage::mix (const float* const (&late)[2], const float* const (&direct)[2], const float* const (&early)[2],
                            float* outL, float* outR, int n) noexcept
{
    SvfLanes t1 (tone1), t2 (tone2), shelf (shelfLowPass), high (highPass);
    const auto level = _mm_set1_ps (directLevel), gain = _mm_set1_ps (shelfGain);
    for (int i = 0; i < n; ++i)
    {
        // Each sample's inputs are read before its outputs are stored, so out may alias late,
        // direct or early.
        auto x = _mm_add_ps (loadPair (late[0], late[1], i), _mm_mul_ps (level, loadPair (direct[0], direct[1], i)));
        x = t1.lowPass (x);
        x = t2.lowPass (x);
        x = _mm_add_ps (x, _mm_mul_ps (gain, shelf.lowPass (x)));
        x = high.highPass (x);
        storePair (outL, outR, i, _mm_add_ps (x, loadPair (early[0], early[1], i)));
    }
    t1.storeTo (tone1);
    t2.storeTo (tone2);
    shelf.storeTo (shelfLowPass);
    high.storeTo (highPass);

    // The width runs as a second pass over the stored outputs, which the vector loop has already
    // finished.
    for (int i = 0; i < n; ++i)
    {
        const auto l = outL[i], r = outR[i];
        const auto mid = 0.5f * (l + r);
        const auto side = 0.5f * (l - r) * width;
        outL[i] = mid + side;
        outR[i] = mid - side;
    }
}
} // namespace twdsp
