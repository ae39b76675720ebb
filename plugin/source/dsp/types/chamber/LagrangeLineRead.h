#pragma once

namespace twdsp
{
// Fourth-order Lagrange interpolation of many delay lines at once, four lines at a time. Line k's
// five nodes lie at node[0][k] .. node[4][k] (the delays b .. b + 4) and x[k] is the read point
// relative to the middle node.
template <int lines>
struct LagrangeLineRead
{
    static_assert (lines % 4 == 0, "the vector kernel runs four lines at a time");

    alignas (32) float node[5][lines] {};
    alignas (32) float x[lines] {};
    alignas (32) float out[lines] {};
};

// Eight lines to a register where the processor has AVX, else four.
void interpolateLines (LagrangeLineRead<16>& r) noexcept;
void interpolateLinesSse2 (LagrangeLineRead<16>& r) noexcept;

// The reference the vector kernels must match bit for bit.
void interpolateLinesScalar (LagrangeLineRead<16>& r) noexcept;
} // namespace twdsp
