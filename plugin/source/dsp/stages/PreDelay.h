#pragma once

#include <vector>

namespace twdsp
{
/** The wet path's pre-delay: up to half a second, changes crossfade between the old and the new
    tap over 30 ms so that no pitch glide is heard. */
class PreDelay
{
public:
    /** Sizes the lines for the rate; reset then sets the delay. */
    void prepare (double sampleRate);

    /** Clears the lines and jumps to the given delay without a crossfade. */
    void reset (float delayMs);

    void process (double* left, double* right, int numSamples, float delayMs) noexcept;

    /** True when a silent block at this setting passes as silence and leaves nothing behind but
        a moved write position: no crossfade, no change of delay, only silence in the lines. */
    bool restsOnSilence (float delayMs) const noexcept;
    /** What a silent block does to a resting pre-delay. */
    void passSilence (int numSamples) noexcept;

    /** The delay in whole samples that a setting in milliseconds asks for. */
    int delayInSamples (float delayMs) const noexcept;

    int getCurrentDelay() const noexcept { return currentDelay; }
    bool isCrossfading() const noexcept { return fade > 0.0f; }

private:
    int wrap (int index) const noexcept { return index < 0 ? index + length : index; }

    double sampleRate = 44100.0;
    std::vector<float> ringLeft, ringRight;
    int length = 0;
    int writePos = 0;
    int silentWritten = 0; // silent samples written since the last sound, up to the length
    int currentDelay = 0;
    int nextDelay = 0;
    float fade = 0.0f;
    float fadeStep = 1.0f;
};
} // namespace twdsp
