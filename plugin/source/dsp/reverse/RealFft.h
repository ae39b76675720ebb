#pragma once

#include <memory>
#include <vector>

namespace twdsp
{

/** Transform of a real block of power-of-two size N through a complex transform of size N/2.
    A spectrum is N/2 complex values split into a real and an imaginary array; bin 0 holds the DC
    value in its real part and the Nyquist value in its imaginary part (both are real).
    Everything is allocated by the constructor, so the transforms are safe on the audio thread;
    one object must not be used by two threads at once. The index and twiddle tables of each size
    are made once and shared by every transform of that size. */
class RealFft
{
public:
    /** N = 2^order, order at least 2. The scalar reference runs the same arithmetic without
        SSE2, for the tests to compare against bit for bit. */
    explicit RealFft (int order, bool scalarReference = false);

    int getSize() const noexcept { return size; }

    /** input: N samples; re, im: N/2 values each. */
    void forward (const float* input, float* re, float* im) noexcept;

    /** The exact inverse of forward: inverse (forward (x)) == x up to rounding. */
    void inverse (const float* re, const float* im, float* output) noexcept;

private:
    /** In-place radix-2 transform of the half-size complex block in workRe / workIm, bit-reversed
        order in and natural order out; the inverse is not scaled. */
    void transform (bool inverse) noexcept;

    struct Tables
    {
        explicit Tables (int order);

        std::vector<int> bitReversed;
        std::vector<float> stageCos, stageSin, inverseSin; // per stage of span h: cos, -sin and sin of pi j / h, j < h
        std::vector<float> twiddleRe, twiddleIm; // e^(-2 pi i k / N) for k < N/2
    };

    static std::shared_ptr<const Tables> tablesOf (int order);

    bool scalarOnly;
    int size;
    int half;
    std::shared_ptr<const Tables> tables;
    const std::vector<int>& bitReversed;
    const std::vector<float>& stageCos;
    const std::vector<float>& stageSin;
    const std::vector<float>& inverseSin;
    const std::vector<float>& twiddleRe;
    const std::vector<float>& twiddleIm;
    std::vector<float> workRe, workIm;
};

} // namespace twdsp
