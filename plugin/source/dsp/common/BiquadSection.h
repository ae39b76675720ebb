#pragma once

namespace twdsp
{
/** One second-order section in transposed direct form II, designed from the audio-EQ cookbook
    formulas normalised by a0. Constructed as the identity. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    // Designers at angular frequency w (radians per sample); they keep the state.
    void setHighPass (double w, double q) noexcept;
    void setLowPass (double w, double q) noexcept;
    void setPeak (double w, double q, double gainDb) noexcept;
    void setLowShelf (double w, double q, double gainDb) noexcept;
    void setHighShelf (double w, double q, double gainDb) noexcept;

private:
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;
};
} // namespace twdsp
