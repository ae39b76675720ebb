#pragma once

namespace twdsp
{
/** A rational tanh, accurate to about 1e-8 and saturating exactly at +-9. */
inline double fastTanh (double x) noexcept
{
    if (x >= 9.0)
        return 1.0;
    if (x <= -9.0)
        return -1.0;

    const auto a = x * x;
    const auto p = ((((1.3613403376799837e-8 * a + 2.0798869755798456e-5) * a + 0.0035072564685465703) * a
                     + 0.1339089681322983) * a + 0.9999999858673968);
    const auto q = ((((7.883357168135541e-7 * a + 0.0003304621363884513) * a + 0.025921516086398935) * a
                     + 0.4672421697855748) * a + 1.0);
    return x * p / q;
}
} // namespace twdsp
