/*
 * Models the excess group delay of a spring's dispersion and turns it into chains of second-order
 * allpass sections. A process-wide table inverts the normalised law by bisection.
 * DispersionMap::build resamples it up to a cut-off with a cosine taper and integrates it into
 * excess phase. designChain places one section per 2π of that phase, writing a1 and a2 for
 * AllpassChain::load or AllpassChainPair::load, and the pole helpers measure the result. The
 * chains filter SIMD lanes sample by sample; the pair runs two chains of different lengths in one
 * vector behind lane masks.
 */
#include "dsp/types/spring/SpringDispersion.h"

#include "dsp/common/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace twdsp
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Normalised wave number against frequency of the spring's flexural wave; its slope is the
// inverse of the group delay.
double springLaw (double x) noexcept { return (1.0 - x * x) * x / std::sqrt (1.0 + x * x); }

// Derivative of springLaw; it is 1 at x = 0, so the excess delay there is zero.
double springLawSlope (double x) noexcept
{
    const auto x2 = x * x;
    return (1.0 - 3.0 * x2 - 2.0 * x2 * x2) / std::pow (1.0 + x2, 1.5);
}
} // namespace

SpringDispersionTable::SpringDispersionTable()
{
    // The slope vanishes here (2x^4 + 3x^2 - 1 = 0), at the law's peak; below it the law rises, so
    // bisection finds one x per target.
    const auto xMax = std::sqrt ((std::sqrt (17.0) - 3.0) / 4.0);
    const auto fMax = springLaw (xMax);
    constexpr auto step = span / points;

    for (int i = 0; i <= points; ++i)
    {
        const auto target = i * step * fMax;
        double lo = 0.0, hi = xMax;
        // Sixty halvings narrow the bracket by 2^-60, beyond double precision.
        for (int halving = 0; halving < 60; ++halving)
        {
            const auto m = 0.5 * (lo + hi);
            if (target > springLaw (m))
                lo = m;
            else
                hi = m;
        }
        const auto x = 0.5 * (lo + hi);
        // Delay relative to 0 Hz, 1 / slope - 1: the slope stays at most 1 below xMax, so this is
        // never negative; the floor keeps the division finite.
        delay[(size_t) i] = 1.0 / std::max (springLawSlope (x), 1e-9) - 1.0;
    }

    phase[0] = 0.0;
    for (size_t j = 0; j < (size_t) points; ++j)
        phase[j + 1] = phase[j] + 0.5 * (delay[j] + delay[j + 1]) * step;
}

// A function-local static, so C++ builds it once even when first calls are concurrent.
const SpringDispersionTable& dispersionTable()
{
    static const SpringDispersionTable table;
    return table;
}

void DispersionMap::build (double cutoff) noexcept
{
    const auto& table = dispersionTable();
    wc = std::clamp (cutoff, 0.05, 0.95);
    const auto taperStart = 0.8 * wc;
    const auto step = wc / points;

    for (int i = 0; i <= points; ++i)
    {
        const auto d = i * step;
        // At d = wc the cosine is -1 and the taper 0.
        const auto taper = d <= taperStart ? 1.0 : 0.5 * (std::cos ((d - taperStart) * 3.141592653589793 / (0.2 * wc)) + 1.0);
        // d's place on the table's 0..0.95 axis in table steps: wc 0.5 and i = 1024 give d = 0.25
        // and p of about 1077.9, 90 % of the way from entry 1077 to 1078.
        const auto p = std::clamp (d, 0.0, SpringDispersionTable::span) / SpringDispersionTable::span * SpringDispersionTable::points;
        // Capping k keeps k + 1 inside the table when d reaches the span.
        const auto k = std::min ((int) p, SpringDispersionTable::points - 1);
        const auto tk = table.delay[(size_t) k];
        delay[(size_t) i] = (tk + (p - k) * (table.delay[(size_t) k + 1] - tk)) * taper;
    }

    phase[0] = 0.0;
    for (size_t k = 0; k < (size_t) points; ++k)
        phase[k + 1] = phase[k] + 0.5 * (delay[k] + delay[k + 1]) * step;
}

double DispersionMap::delayAt (double theta) const noexcept
{
    // A NaN fails theta < wc and returns 0 too.
    if (! (theta < wc) || theta < 0.0)
        return 0.0;
    const auto p = theta / wc * points;
    const auto k = std::min ((int) p, points - 1);
    return delay[(size_t) k] + (p - k) * (delay[(size_t) k + 1] - delay[(size_t) k]);
}

// Every delay is at least zero, so phase never falls; the bisection keeps phase[lo] < u <=
// phase[hi] and then interpolates inside that cell.
double DispersionMap::normalisedFrequencyForPhase (double u) const noexcept
{
    if (u <= 0.0)
        return 0.0;
    if (u >= phase[points])
        return wc;

    int lo = 0, hi = points;
    while (hi - lo > 1)
    {
        const auto mid = (lo + hi) / 2;
        if (phase[(size_t) mid] < u)
            lo = mid;
        else
            hi = mid;
    }
    // A cell of zero delay has no phase rise; the floor avoids dividing by zero.
    const auto span = std::max (phase[(size_t) hi] - phase[(size_t) lo], 1e-15);
    return (lo + (u - phase[(size_t) lo]) / span) * wc / points;
}

int DispersionMap::designChain (double lengthUnit, double amount, double omega, float* a1Out, float* a2Out,
                                double* dcDelayOut, double offset) const noexcept
{
    double dcDelay = 0.0;
    int n = 0;
    const auto length = std::max (amount, 0.0) * lengthUnit;
    const auto scale = length * omega;

    if (scale > 0.0)
    {
        const auto o = std::clamp (offset, 0.0, 0.999);
        // Sections sit at (t + o) x 2π of excess phase while that stays within the total: a total
        // of 20π with o = 0 gives floor(10) + 1 = 11 sections, at 0, 2π, ..., 20π; with o = 0.5 it
        // gives 10, at π, 3π, ..., 19π.
        n = std::min ((int) std::floor (phase[points] * scale / twoPi - o) + 1, maxSections);
        n = std::max (n, 0);

        for (int t = 0; t < n; ++t)
        {
            const auto theta = normalisedFrequencyForPhase ((t + o) * twoPi / scale);
            const auto phi = theta * omega;
            const auto g = delayAt (theta);
            // Sections are about 2π / (length x g) radians apart here, so 1 - r is about 0.8 times
            // the smaller of that spacing and phi / 4; the 1e-6 floor covers g near zero. With o =
            // 0, section 0 has phi = 0, so r = 1 until the clamp makes it 0.99995.
            auto r = std::exp (-0.8 * std::min (twoPi / std::max (length * g, 1e-6), phi / 4.0));
            r = std::clamp (r, 0.0, 0.99995);
            const auto cosPhi = std::cos (phi);
            // Poles at r e^(±j phi) give the denominator 1 - 2 r cos(phi) z^-1 + r^2 z^-2.
            a1Out[t] = (float) (-2.0 * r * cosPhi);
            a2Out[t] = (float) (r * r);
            // The section's delay at 0 Hz: the two pole terms of chainGroupDelay at w = 0.
            dcDelay += 2.0 * (1.0 - r * r) / (1.0 - 2.0 * r * cosPhi + r * r);
        }
    }

    if (dcDelayOut != nullptr)
        *dcDelayOut = dcDelay;
    return n;
}

int allpassPoles (const float* a1, const float* a2, int n, AllpassPole* out) noexcept
{
    int found = 0;
    for (int i = 0; i < n; ++i)
    {
        // Reads back r and theta from a2 = r^2 and a1 = -2 r cos(theta); sections with a2 <= 0 are
        // skipped, and the clamp keeps rounding inside acos's domain.
        const auto r = std::sqrt (std::max ((double) a2[i], 0.0));
        if (! (r > 0.0))
            continue;
        const auto theta = std::acos (std::clamp (-(double) a1[i] / (2.0 * r), -1.0, 1.0));
        out[found++] = { r, theta, 1.0 - r * r };
    }
    return found;
}

double chainGroupDelay (const AllpassPole* poles, int n, double w) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto [r, theta, gain] = poles[i];
        // Each pole of the conjugate pair adds (1 - r^2) / |1 - r e^(j(theta - w))|^2 samples,
        // once for +theta and once for -theta.
        sum += gain / (1.0 - 2.0 * r * std::cos (w - theta) + r * r)
             + gain / (1.0 - 2.0 * r * std::cos (w + theta) + r * r);
    }
    return sum;
}

double chainGroupDelay (const float* a1, const float* a2, int n, double w) noexcept
{
    std::array<AllpassPole, DispersionMap::maxSections> poles;
    // n is held to maxSections so the stack array of poles is not overrun.
    const auto count = allpassPoles (a1, a2, std::clamp (n, 0, DispersionMap::maxSections), poles.data());
    return chainGroupDelay (poles.data(), count, w);
}

void AllpassChain::load (int n, const float* newA1, const float* newA2) noexcept
{
    n = std::clamp (n, 0, capacity);
    // Only sections beyond the old count start from zero; sections dropped by a shrink keep their
    // state until a later growth reaches and zeroes them. The caller's arrays must hold the
    // clamped n values.
    for (int i = count; i < n; ++i)
        state[(size_t) i] = SectionState {};
    std::copy (newA1, newA1 + n, a1.begin());
    std::copy (newA2, newA2 + n, a2.begin());
    count = n;
}

void AllpassChain::reset() noexcept
{
    std::fill (state.begin(), state.end(), SectionState {});
}

void AllpassChain::clearBelow (float floor) noexcept
{
    // Lanewise select: a lane under floor in magnitude, or a NaN lane, which fails both tests,
    // becomes 0.
    const auto keep = [floor] (Lanes& v) { v = (v >= floor || v <= -floor) ? v : Lanes {}; };
    for (int i = 0; i < count; ++i)
    {
        for (auto& slot : state[(size_t) i].x)
            for (auto& v : slot)
                keep (v);
        for (auto& slot : state[(size_t) i].y)
            for (auto& v : slot)
                keep (v);
    }
}

void AllpassChain::process (Lanes& x) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& s = state[(size_t) i];
        const auto c1 = a1[(size_t) i], c2 = a2[(size_t) i];
        const auto p = parity, q = parity ^ 1;
        // With parity p, slot p holds x[n-2], y[n-2] and slot q x[n-1], y[n-1]: y = a2 (x -
        // y[n-2]) + a1 (x[n-1] - y[n-1]) + x[n-2]. Only half 0 runs here.
        const Lanes y = c2 * (x - s.y[p][0]) + c1 * (s.x[q][0] - s.y[q][0]) + s.x[p][0];
        s.x[p][0] = x;
        s.y[p][0] = y;
        x = y;
    }
    // The new sample went over slot p, so flipping parity once after all sections makes it the
    // last sample without moving data.
    parity ^= 1;
}

void AllpassChain::process (Lanes& low, Lanes& high) noexcept
{
    processFrom (0, low, high);
    parity ^= 1;
}

void AllpassChain::processFrom (int first, Lanes& low, Lanes& high) noexcept
{
    for (int i = first; i < count; ++i)
        step (i, low, high);
}

void AllpassChain::processFour (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept
{
    if (cpu::hasAvx)
        processFourAvx (chains, low, high);
    else
        processFourSse2 (chains, low, high);
}

void AllpassChain::processFourSse2 (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept
{
    // Up to the shortest chain, sections go round the four chains in turn so four independent
    // recurrences overlap; each chain then runs its own remainder and flips its parity.
    const auto common = std::min ({ chains[0].count, chains[1].count, chains[2].count, chains[3].count });
    for (int i = 0; i < common; ++i)
        for (size_t k = 0; k < 4; ++k)
            chains[k].step (i, low[k], high[k]);
    for (size_t k = 0; k < 4; ++k)
    {
        chains[k].processFrom (common, low[k], high[k]);
        chains[k].parity ^= 1;
    }
}

// A chain's low and high halves in one vector of eight lanes.
__attribute__ ((target ("avx")))
void AllpassChain::processFourAvx (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept
{
    using Wide = lanes::Float8;
    std::array<Wide, 4> x;
    for (size_t k = 0; k < 4; ++k)
        x[k] = __builtin_shufflevector (low[k], high[k], 0, 1, 2, 3, 4, 5, 6, 7);

    const auto step = [&] (size_t k, size_t i)
    {
        auto& chain = chains[k];
        auto& s = chain.state[i];
        const auto p = chain.parity, q = chain.parity ^ 1;
        const auto c1 = chain.a1[i], c2 = chain.a2[i];
        Wide x1, x2, y1, y2;
        // A slot's two Float4 halves lie side by side, so one copy reads both as an eight-lane
        // value without a Float8 pointer.
        std::memcpy (&x1, s.x[q], sizeof (Wide));
        std::memcpy (&x2, s.x[p], sizeof (Wide));
        std::memcpy (&y1, s.y[q], sizeof (Wide));
        std::memcpy (&y2, s.y[p], sizeof (Wide));
        const Wide y = c2 * (x[k] - y2) + c1 * (x1 - y1) + x2;
        std::memcpy (s.x[p], &x[k], sizeof (Wide));
        std::memcpy (s.y[p], &y, sizeof (Wide));
        x[k] = y;
    };

    const auto common = std::min ({ chains[0].count, chains[1].count, chains[2].count, chains[3].count });
    for (size_t i = 0; i < (size_t) common; ++i)
    {
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k)
            step (k, i);
    }
    for (size_t k = 0; k < 4; ++k)
    {
        for (auto i = (size_t) common; i < (size_t) chains[k].count; ++i)
            step (k, i);
        chains[k].parity ^= 1;
        low[k] = __builtin_shufflevector (x[k], x[k], 0, 1, 2, 3);
        high[k] = __builtin_shufflevector (x[k], x[k], 4, 5, 6, 7);
    }
}

void AllpassChainPair::load (int chain, int n, const float* newA1, const float* newA2) noexcept
{
    n = std::clamp (n, 0, capacity);
    // Chain c owns lanes 2c and 2c + 1 of every vector.
    const int first = 2 * chain;
    for (int i = 0; i < capacity; ++i)
    {
        // A lane past its old count has still been shifting pass-through values, so sections this
        // load adds are zeroed, in this chain's lanes only.
        if (i >= count[chain] && i < n)
            for (auto* v : { &state[(size_t) i].x1, &state[(size_t) i].x2, &state[(size_t) i].y1, &state[(size_t) i].y2 })
                (*v)[first] = (*v)[first + 1] = 0.0f;
        const bool inChain = i < n;
        // Sections past n get zero coefficients and a running mask of 0, so these lanes pass
        // through; -1 is a lane mask's all-ones true.
        a1[(size_t) i][first] = a1[(size_t) i][first + 1] = inChain ? newA1[i] : 0.0f;
        a2[(size_t) i][first] = a2[(size_t) i][first + 1] = inChain ? newA2[i] : 0.0f;
        running[(size_t) i][first] = running[(size_t) i][first + 1] = inChain ? -1 : 0;
    }
    count[chain] = n;
    longest = std::max (count[0], count[1]);
}

void AllpassChainPair::reset() noexcept
{
    std::fill (state.begin(), state.end(), SectionState {});
}

void AllpassChainPair::clearBelow (float floor) noexcept
{
    const auto keep = [floor] (Lanes& v) { v = (v >= floor || v <= -floor) ? v : Lanes {}; };
    for (int i = 0; i < longest; ++i)
    {
        auto& s = state[(size_t) i];
        keep (s.x1);
        keep (s.x2);
        keep (s.y1);
        keep (s.y2);
    }
}

void AllpassChainPair::process (Lanes& x) noexcept
{
    for (int i = 0; i < longest; ++i)
    {
        auto& s = state[(size_t) i];
        const auto c1 = a1[(size_t) i], c2 = a2[(size_t) i];
        // The difference equation of AllpassChain, with the history shifted explicitly instead of
        // by parity.
        const Lanes y = c2 * (x - s.y2) + c1 * (s.x1 - s.y1) + s.x2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        // State shifts in every lane, but where running is 0 the lane keeps its input.
        x = running[(size_t) i] ? y : x;
    }
}

void AllpassChainPair::processTwo (Lanes& first, Lanes& second) noexcept
{
    for (int i = 0; i < longest; ++i)
    {
        auto& s = state[(size_t) i];
        const auto c1 = a1[(size_t) i], c2 = a2[(size_t) i];
        const auto on = running[(size_t) i];
        const Lanes y = c2 * (first - s.y2) + c1 * (s.x1 - s.y1) + s.x2;
        // The second sample sees first and y as its last input and output, and the old x1, y1 as
        // the ones before, so it can follow section by section.
        const Lanes next = c2 * (second - s.y1) + c1 * (first - y) + s.x1;
        s.x2 = first;
        s.x1 = second;
        s.y2 = y;
        s.y1 = next;
        first = on ? y : first;
        second = on ? next : second;
    }
}
} // namespace twdsp
