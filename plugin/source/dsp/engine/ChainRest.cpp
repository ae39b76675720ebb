/*
 * Keeps the counts by which a pair engine decides, chunk by chunk, whether each stage may skip its
 * work on silence. takeInput starts a chunk, the rest queries compare counts with ring lengths or
 * settle times and advance them, and the note calls report what a stage produced after it ran.
 * prepare fixes the lengths from the sample rate and must come first.
 */
#include "dsp/engine/ChainRest.h"

#include <algorithm>

namespace twdsp
{
void ChainRest::prepare (double sampleRate, int newDryRingLength, int newShimmerRingLength) noexcept
{
    dryRingLength = newDryRingLength;
    shimmerRingLength = newShimmerRingLength;
    coreIdleAfter = (int) (0.5 * sampleRate);
    // At 48 kHz the core goes idle after 24000 quiet samples and a character group settles after
    // 144000.
    characterSettleSamples = (std::int64_t) (3.0 * sampleRate);

    drySilent = wetSilent = mixedSilent = false;
    coreIdle = false;
    reset();
}

void ChainRest::reset() noexcept
{
    // The counts start full because cleared rings hold silence, so the first silent chunk may
    // already rest.
    dryQuietSamples = dryRingLength;
    shimmerClearedSamples = shimmerRingLength;
    coreIdleSamples = 0;
    coreQuiet = true;
    characterQuietSamples.fill (0);
}

bool ChainRest::holdsSilence (const juce::AudioBuffer<double>& pair, int n) const noexcept
{
    return restAllowed && isSilentBlock (pair.getReadPointer (0), n) && isSilentBlock (pair.getReadPointer (1), n);
}

bool ChainRest::holdsSilence (const juce::AudioBuffer<float>& pair, int n) const noexcept
{
    return restAllowed && isSilentBlock (pair.getReadPointer (0), n) && isSilentBlock (pair.getReadPointer (1), n);
}

double ChainRest::wetPeak (const juce::AudioBuffer<double>& wet, int n) const noexcept
{
    return wetSilent ? 0.0 : std::max (wet.getMagnitude (0, 0, n), wet.getMagnitude (1, 0, n));
}

void ChainRest::takeInput (bool inputSilent) noexcept
{
    drySilent = wetSilent = inputSilent;
    characterRested = false;
}

bool ChainRest::dryAlignmentRests (int n) noexcept
{
    // The ring is judged before this chunk is counted, so the first silent chunk after sound still
    // runs, and any sound restarts the count.
    const bool ringSilent = dryQuietSamples >= dryRingLength;
    dryQuietSamples = drySilent ? std::min (dryQuietSamples + n, dryRingLength) : 0;
    return drySilent && ringSilent;
}

bool ChainRest::shimmerRingRests (bool limiterRests, int n) noexcept
{
    // Once cleared all round, the count stops rising; while the limiter still runs, the chunk only
    // adds to the count.
    if (shimmerClearedSamples >= shimmerRingLength && limiterRests)
        return true;

    shimmerClearedSamples = std::min (shimmerClearedSamples + n, shimmerRingLength);
    return false;
}

bool ChainRest::reverbInputQuiet (const juce::AudioBuffer<double>& input, int n) const noexcept
{
    const double peak = std::max (input.getMagnitude (0, 0, n), input.getMagnitude (1, 0, n));
    return peak < (reverbRestsOnlyBelowFloats ? floatZeroFloor : restFloor);
}

void ChainRest::wakeCore() noexcept
{
    coreIdle = false;
    coreIdleSamples = 0;
}

void ChainRest::noteFadedOutCore (double peak, int n) noexcept
{
    // Any chunk at or above the floor restarts the count; coreIdle then stays set until wakeCore.
    coreIdleSamples = peak < coreIdleFloor ? coreIdleSamples + n : 0;

    if (coreIdleSamples >= coreIdleAfter)
        coreIdle = true;
}

void ChainRest::noteCoreOutput (bool worthWorkingOut, const juce::AudioBuffer<double>& wet, int n) noexcept
{
    // When the level is not worked out the core counts as not quiet.
    coreQuiet = worthWorkingOut && wetPeak (wet, n) < quietTailLevel;
}

double ChainRest::characterInputPeak (const OnOffFade& fade, const juce::AudioBuffer<double>& wet, int n) const noexcept
{
    return fade.fullyOff() ? wetPeak (wet, n) : 0.0;
}

bool ChainRest::characterGroupRests (CharacterGroup group, const OnOffFade& fade, bool derezSilent, double inputPeak,
                                     int n) noexcept
{
    auto& quiet = characterQuietSamples[(size_t) group];

    // Switched on, a group rests on silence once what it has made of silence stayed under the
    // residue floor long enough (counted by noteCharacterRun); it then gives silence.
    if (fade.fullyOn())
    {
        const bool rests = characterRestAllowed && derezSilent && wetSilent && quiet >= characterSettleSamples;
        characterRested = characterRested || rests;
        return rests;
    }

    if (! fade.fullyOff())
    {
        // A group in mid-fade never rests and must settle again from zero.
        quiet = 0;
        return false;
    }

    // Switched off, only the peak of the group's input decides; a chunk at or above the floor
    // restarts the count.
    quiet = inputPeak < characterInputFloor ? quiet + n : 0;
    const bool rests = characterRestAllowed && derezSilent && quiet >= characterSettleSamples;
    characterRested = characterRested || rests;
    return rests;
}

void ChainRest::noteCharacterRun (CharacterGroup group, const OnOffFade& fade, bool inputSilent,
                                  const juce::AudioBuffer<double>& wet, int n) noexcept
{
    // Only switched-on groups count here; switched-off groups count in characterGroupRests.
    if (! fade.fullyOn())
        return;
    auto& quiet = characterQuietSamples[(size_t) group];
    quiet = inputSilent && wetPeak (wet, n) < characterResidueFloor ? quiet + n : 0;
}
} // namespace twdsp
