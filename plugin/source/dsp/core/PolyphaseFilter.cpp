/*
 * Designs a table of Kaiser-windowed sinc rows, one per phase plus a closing row. Each row is
 * front-padded to a multiple of four and normalised to unit sum. apply filters both channels'
 * windows with row q when every requested phase is stored. Otherwise it blends the two stored rows
 * around q / d.
 */
#include "dsp/core/PolyphaseFilter.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
namespace
{
    constexpr double kaiserBeta = 9.62046;

    // Sums the power series ((x/2)^k / k!)^2. It stops once a term falls below 1e-17 of the sum,
    // or after 64 terms.
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        const double half = 0.5 * x;
        for (int k = 1; k <= 64; ++k)
        {
            term *= half / (double) k;
            const double squared = term * term;
            sum += squared;
            if (squared < 1e-17 * sum)
                break;
        }
        return sum;
    }
} // namespace

void PolyphaseFilter::design (double inputRate, int64_t phasesRequested)
{
    /** Kaiser's length rule for a 96 dB stop band over a 4 kHz transition band. */
    halfLength = (int32_t) std::ceil (0.5 * 88.0 / (25132.741228718343 / inputRate * 2.285));
    // At 48 kHz input halfLength is 37, so 74 taps get pad 2 and stride 76. Stride is always a
    // multiple of four, as applyRow's four-lane loop needs.
    pad = (4 - (2 * halfLength) % 4) % 4;
    stride = 2 * halfLength + pad;
    // Requests above 512 keep 512 rows and turn exact off.
    phases = std::min (phasesRequested, maxPhases);
    exact = phasesRequested <= maxPhases;

    const double cutoff = 22000.0 / inputRate;
    const double i0Beta = besselI0 (kaiserBeta);
    const double h = (double) halfLength;
    // The extra row lets apply read row k + 1 for the largest k. The zero fill leaves the pad taps
    // at zero.
    table.assign ((size_t) ((phases + 1) * stride), 0.0f);

    std::vector<double> row ((size_t) (2 * halfLength));
    for (int64_t i = 0; i <= phases; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * halfLength; ++j)
        {
            // Row i is shifted by i / phases of a sample, so row phases equals row 0 moved by one
            // tap.
            const double r = (double) j - h + 1.0 - (double) i / (double) phases;
            const double ratio = r / h;
            const double window = std::abs (ratio) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - ratio * ratio)) / i0Beta : 0.0;
            const double arg = 2.0 * M_PI * cutoff * r;
            const double sinc = r == 0.0 ? 1.0 : std::sin (arg) / arg;
            // Dividing by the row's sum gives every row unit DC gain.
            row[(size_t) j] = 2.0 * cutoff * sinc * window;
            sum += row[(size_t) j];
        }
        float* out = table.data() + i * stride + pad;
        for (int j = 0; j < 2 * halfLength; ++j)
            out[j] = (float) (row[(size_t) j] / sum);
    }
}

void PolyphaseFilter::setPassThrough()
{
    halfLength = pad = stride = 0;
    phases = 1;
    exact = true;
    table = {};
}

void PolyphaseFilter::release()
{
    setPassThrough();
}

void PolyphaseFilter::applyRow (int64_t row, const float* leftWindow, const float* rightWindow,
                                float& leftOut, float& rightOut) const noexcept
{
    // Four partial sums per channel, joined in a fixed pairing order.
    const float* taps = table.data() + row * stride;
    float l[4] {}, r[4] {};
    for (int j = 0; j < stride; j += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            l[lane] += taps[j + lane] * leftWindow[j + lane];
            r[lane] += taps[j + lane] * rightWindow[j + lane];
        }
    leftOut = (l[0] + l[1]) + (l[2] + l[3]);
    rightOut = (r[0] + r[1]) + (r[2] + r[3]);
}

void PolyphaseFilter::apply (int64_t q, int64_t d, const float* leftWindow, const float* rightWindow,
                             float& leftOut, float& rightOut) const noexcept
{
    if (exact)
    {
        applyRow (q, leftWindow, rightWindow, leftOut, rightOut);
        return;
    }
    // Example: phases 512, q 300, d 1000 gives k 153 and fraction 0.6, a blend of rows 153 and
    // 154.
    const int64_t scaled = q * phases;
    const int64_t k = scaled / d;
    const float fraction = (float) (scaled % d) / (float) d;
    float l0, r0, l1, r1;
    applyRow (k, leftWindow, rightWindow, l0, r0);
    applyRow (k + 1, leftWindow, rightWindow, l1, r1);
    leftOut = l0 + (l1 - l0) * fraction;
    rightOut = r0 + (r1 - r0) * fraction;
}
} // namespace twdsp
