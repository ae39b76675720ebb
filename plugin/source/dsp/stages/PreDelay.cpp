/*
 * Delays the stereo wet signal through two float rings of just over half a second. A change of
 * delay crossfades from the old tap to the new one along a smoothstep curve over 30 ms, one change
 * at a time. restsOnSilence and passSilence let a caller skip silent blocks once the rings hold
 * only silence.
 */
#include "dsp/stages/PreDelay.h"

#include "dsp/common/SilentBlock.h"
#include "dsp/common/Smoothstep.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
void PreDelay::prepare (double rate)
{
    sampleRate = rate;
    // Half a second plus a margin: 24008 samples at 48 kHz, so the longest delay is 24006.
    length = (int) std::ceil (0.5 * rate) + 8;
    ringLeft.assign ((size_t) length, 0.0f);
    ringRight.assign ((size_t) length, 0.0f);
    // 1440 samples of fade at 48 kHz; the max keeps the step at most 1 at very low rates.
    fadeStep = (float) (1.0 / std::max (1.0, 0.03 * rate));
    reset (0.0f);
}

void PreDelay::reset (float delayMs)
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writePos = 0;
    silentWritten = length;
    currentDelay = nextDelay = delayInSamples (delayMs);
    fade = 0.0f;
}

int PreDelay::delayInSamples (float delayMs) const noexcept
{
    if (length < 3)
        return 0;

    // E.g. 10 ms at 48 kHz rounds to 480; the clamp holds negative settings at 0 and long ones at
    // length - 2.
    const auto samples = std::lroundf ((float) sampleRate * (delayMs * 0.001f));
    return (int) std::clamp (samples, 0L, (long) (length - 2));
}

void PreDelay::process (double* left, double* right, int numSamples, float delayMs) noexcept
{
    if (length < 9)
        return;

    const auto wanted = delayInSamples (delayMs);
    const bool silent = isSilentBlock (left, numSamples) && isSilentBlock (right, numSamples);
    silentWritten = silent ? std::min (silentWritten + numSamples, length) : 0;

    if (wanted == 0 && currentDelay == 0 && fade <= 0.0f)
    {
        // Nothing to delay: keep the lines filled so that a later change has history to read.
        for (int i = 0; i < numSamples; ++i)
        {
            ringLeft[(size_t) writePos] = (float) left[i];
            ringRight[(size_t) writePos] = (float) right[i];
            writePos = writePos + 1 == length ? 0 : writePos + 1;
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        ringLeft[(size_t) writePos] = (float) left[i];
        ringRight[(size_t) writePos] = (float) right[i];

        // A new fade starts only when none is running; a setting changed mid-fade is compared
        // again once that fade ends.
        if (fade <= 0.0f && wanted != currentDelay)
        {
            nextDelay = wanted;
            fade = 1.0f;
        }

        // The ring is written before it is read, so a delay of 0 passes the current sample; one
        // addition in wrap suffices since a delay is at most length - 2.
        const auto oldIndex = (size_t) wrap (writePos - currentDelay);
        const double oldLeft = ringLeft[oldIndex];
        const double oldRight = ringRight[oldIndex];

        if (fade > 0.0f)
        {
            const auto newIndex = (size_t) wrap (writePos - nextDelay);
            const auto e = smoothstep (1.0 - (double) fade);
            left[i] = e * ringLeft[newIndex] + (1.0 - e) * oldLeft;
            right[i] = e * ringRight[newIndex] + (1.0 - e) * oldRight;

            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                currentDelay = nextDelay;
                fade = 0.0f;
            }
        }
        else
        {
            left[i] = oldLeft;
            right[i] = oldRight;
        }

        writePos = writePos + 1 == length ? 0 : writePos + 1;
    }
}

bool PreDelay::restsOnSilence (float delayMs) const noexcept
{
    return length >= 9 && fade <= 0.0f && silentWritten >= length && delayInSamples (delayMs) == currentDelay;
}

void PreDelay::passSilence (int numSamples) noexcept
{
    if (length < 9)
        return;
    // Done in long and modulo the length, so a block of any size moves the position correctly.
    writePos = (int) ((writePos + (long) numSamples) % length);
    silentWritten = std::min (silentWritten + numSamples, length);
}
} // namespace twdsp
