#pragma once

namespace twdsp
{
/** The direct-form part of PartitionedConvolver: both outputs of one input through two short tap
    sets, out[j] = sum over k of taps[k] x[j - k], the taps summed in ascending order. x points at
    the first new sample and has count - 1 samples of history before it. */
struct HeadConvolution
{
    /** SSE2, sixteen outputs at a time; equal bit for bit to runScalar. */
    static void run (const float* x, const float* taps0, const float* taps1, int count,
                     float* out0, float* out1, int n) noexcept;

    /** The reference run must match. */
    static void runScalar (const float* x, const float* taps0, const float* taps1, int count,
                           float* out0, float* out1, int n) noexcept;
};
} // namespace twdsp
