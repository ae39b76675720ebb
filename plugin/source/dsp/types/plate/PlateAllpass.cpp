/*
 * Runs a Schroeder allpass over a block in place, on a ring whose size less one is used as the
 * wrap mask, with a guard copy of its first samples past the end. processBlock goes four samples
 * at a time with SSE2 and leaves any tail, or a delay under four, to process.
 */
#include "dsp/types/plate/PlateAllpass.h"

#include "dsp/types/shared/ReverbTypeSupport.h"

#include <algorithm>
#include <emmintrin.h>

namespace twdsp
{
void PlateAllpass::prepare (int samples)
{
    length = std::max (2, samples);
    const auto size = ringSizeFor (length + 1);
    ring.assign ((size_t) (size + guard), 0.0f);
    mask = size - 1;
}

void PlateAllpass::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
}

void PlateAllpass::processBlock (float* x, int n, float gain, int index) noexcept
{
    int i = 0;
    // Four samples at once read only what earlier samples wrote when the delay is at least four.
    if (length >= 4)
    {
        const auto g = _mm_set1_ps (gain);
        auto* r = ring.data();
        for (; i + 4 <= n; i += 4)
        {
            // Sample i reads at index + i - length; the guard copy lets these four delayed samples
            // come in one load even where they straddle the ring's end.
            const auto d = _mm_loadu_ps (r + ((index + i - length) & mask));
            const auto v = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (g, d));
            const auto p = (index + i) & mask;
            // All four writes fit before the end; otherwise they wrap one by one, e.g. mask 63 and
            // p 62 write 62, 63, 0, 1.
            if (p + 3 <= mask)
            {
                _mm_storeu_ps (r + p, v);
            }
            else
            {
                alignas (16) float t[4];
                _mm_store_ps (t, v);
                for (int j = 0; j < 4; ++j)
                    r[(p + j) & mask] = t[j];
            }
            // The guard copy must follow any write to the ring's first four samples, including a
            // wrapped one.
            if (p < guard || p + 3 > mask)
                _mm_storeu_ps (r + mask + 1, _mm_loadu_ps (r));
            _mm_storeu_ps (x + i, _mm_sub_ps (d, _mm_mul_ps (g, v)));
        }
    }
    for (; i < n; ++i)
        x[i] = process (x[i], gain, index + i);
}
} // namespace twdsp
