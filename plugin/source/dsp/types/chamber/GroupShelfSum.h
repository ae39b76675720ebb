#pragma once

namespace twdsp
{
/** The Chamber's time groups on their way into the network: per channel, eight first-order
    shelves (one per group, shared coefficients b0, b1 and a1), whose outputs add up in group
    order into one float per sample. State x1, y1 per channel and group. */
struct GroupShelfSum
{
    static constexpr int numGroups = 8;

    alignas (16) double b0[numGroups] {}, b1[numGroups] {};
    double a1 = 0.0;
    double x1[2][numGroups] {}, y1[2][numGroups] {};

    /** rows[c][j] holds group j of channel c; out[c] receives the sums. Both channels side by side. */
    void run (const float* const (&rows)[2][numGroups], float* const (&out)[2], int n) noexcept;
    /** The reference the vector kernel must match bit for bit. */
    void runScalar (const float* const (&rows)[2][numGroups], float* const (&out)[2], int n) noexcept;

    void reset() noexcept;
    void flushTinyStates() noexcept;
};
} // namespace twdsp
