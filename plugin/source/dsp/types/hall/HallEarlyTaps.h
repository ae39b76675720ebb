#pragma once

namespace twdsp
{
/** One early reflection over a block: a run of the early ring starting one sample before the
    tap's whole delay, its fractional delay and its gain. Sample i of the run interpolates between
    older[i + 1] and older[i]. */
struct EarlyTapRun
{
    const float* older = nullptr;
    double frac = 0.0;
    double gain = 0.0;
};

/** out[i] = sum over the taps in order of gain * (a + frac * (b - a)), a = older[i + 1],
    b = older[i], starting from zero: the same sums in the same order as reading the taps sample by
    sample, two samples to a register. */
void sumEarlyTaps (double* out, const EarlyTapRun* taps, int count, int n) noexcept;

/** The SSE2 kernel alone over the samples from `from` to n - 1; sumEarlyTaps runs it where the
    processor lacks AVX and for the samples the AVX kernel leaves. */
void sumEarlyTapsSse2 (double* out, const EarlyTapRun* taps, int count, int n, int from = 0) noexcept;

/** The reference the vector kernels must match bit for bit. */
void sumEarlyTapsScalar (double* out, const EarlyTapRun* taps, int count, int n) noexcept;
} // namespace twdsp
