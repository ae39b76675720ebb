#pragma once

namespace twdsp
{
// One tap of a block: a contiguous run of the input ring and its gain.
struct TapRun
{
    const float* source = nullptr;
    float gain = 0.0f;
};

// row[i] += gain * source[i] for every run in turn, i from 0 to n - 1: the same sums in the same
// order as adding the runs one after the other, with the row held in registers across the runs.
void addTapRuns (float* row, const TapRun* runs, int count, int n) noexcept;

// The SSE2 kernel alone over the samples from `from` to n - 1; addTapRuns runs it where the
// processor lacks AVX and for the samples the AVX kernel leaves.
void addTapRunsSse2 (float* row, const TapRun* runs, int count, int n, int from = 0) noexcept;

// The reference the vector kernels must match bit for bit.
void addTapRunsScalar (float* row, const TapRun* runs, int count, int n) noexcept;

// One tap feeding two rows from one load of its source: `rows` says which of them it adds into
// (1 the first, 2 the second, 3 both); a row it skips is left exactly as it was.
struct TapRunPair
{
    const float* source = nullptr;
    float gain[2] {};
    int rows = 3;
};

// For each run in turn, rowA[i] += gain[0] * source[i] and rowB[i] += gain[1] * source[i] where
// its `rows` names them: each row gets the same sums in the same order as addTapRuns over its own
// runs, with every source loaded once for both.
void addTapRunPairs (float* rowA, float* rowB, const TapRunPair* runs, int count, int n) noexcept;

// The SSE2 kernel alone over the samples from `from` to n - 1.
void addTapRunPairsSse2 (float* rowA, float* rowB, const TapRunPair* runs, int count, int n, int from = 0) noexcept;

// The reference the paired vector kernels must match bit for bit.
void addTapRunPairsScalar (float* rowA, float* rowB, const TapRunPair* runs, int count, int n) noexcept;
} // namespace twdsp
