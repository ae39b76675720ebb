#pragma once

namespace twdsp
{
/** The spectral multiply-accumulate of PartitionedConvolver: acc += x h for both channels over
    split complex spectra in RealFft's packed layout, where bin 0 holds two real values (DC and
    Nyquist) that multiply separately. Both channels share one pass over the input spectrum.
    bins: a positive multiple of 8. */
struct ComplexMultiplyAdd
{
    /** Eight bins at a time where the processor runs AVX, else four; without FMA, so equal bit
        for bit to runScalar. */
    static void run (const float* xr, const float* xi, const float* hr0, const float* hi0,
                     const float* hr1, const float* hi1, float* ar0, float* ai0, float* ar1, float* ai1,
                     int bins) noexcept;

    /** The reference run must match. */
    static void runScalar (const float* xr, const float* xi, const float* hr0, const float* hi0,
                           const float* hr1, const float* hi1, float* ar0, float* ai0, float* ar1, float* ai1,
                           int bins) noexcept;
};
} // namespace twdsp
