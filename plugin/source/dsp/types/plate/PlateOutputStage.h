#pragma once

namespace twdsp
{
/** What the Plate does after its network: the early sound's low-passes, the late and direct
    sound's tone chain (two resonant low-passes, a low shelf, a high-pass), their sum and the
    mid/side width. Both channels share every coefficient.

    The vector kernels run the left and right channel in two lanes of one SSE2 vector; the
    ...Reference functions run one channel after the other and are the arithmetic the kernels must
    match bit for bit. */
class PlateOutputStage
{
public:
    /** Trapezoidal state-variable filter (low, band and high outputs from one update). */
    struct Svf
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;
        float ic1[2] {}, ic2[2] {}; // per channel

        void design (double hz, double sampleRate, double damping) noexcept;
        void step (int channel, float x, float& band, float& low) noexcept;
    };

    Svf earlyLowPass, tone1, tone2, shelfLowPass, highPass;
    float earlyCoefficient = 0.0f; // the early one-pole's g / (1 + g)
    float shelfGain = 0.0f, directLevel = 0.0f, width = 1.0f;

    void reset() noexcept;
    void flushTinyStates() noexcept;

    /** Low-passes the early sound in place. */
    void filterEarly (float* left, float* right, int n) noexcept;
    void filterEarlyScalar (float* left, float* right, int n) noexcept;

    /** out = width (tone (late + directLevel direct) + early); out may be any of the inputs. */
    void mix (const float* const (&late)[2], const float* const (&direct)[2], const float* const (&early)[2], float* outL, float* outR, int n) noexcept;
    void mixScalar (const float* const (&late)[2], const float* const (&direct)[2], const float* const (&early)[2], float* outL, float* outR, int n) noexcept;

private:
    float earlyOnePole[2] {};
};
} // namespace twdsp
