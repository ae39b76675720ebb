#pragma once

#include "dsp/common/OnOffFade.h"
#include "dsp/common/SilentBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace twdsp
{
/** What a pair engine knows about silence in its chunk, and whether its stages may rest on it:
    which pairs hold only zeros, how long each memory has been fed silence, and the floors of
    SilentBlock.h that levels are measured against. A stage that rests skips its work and its
    checks; the engine asks here before it runs one. Audio thread only; never allocates. */
class ChainRest
{
public:
    /** The character stages that rest as one. */
    enum CharacterGroup
    {
        driveGroup,
        nubriaGroup,
        wowGroup,
        numCharacterGroups
    };

    /** Takes the lengths it counts in samples and knows nothing silent yet; then reset. */
    void prepare (double sampleRate, int dryRingLength, int shimmerRingLength) noexcept;

    /** After the engine cleared its memories: both rings hold silence, the quiet counts start
        again and the core counts as quiet. */
    void reset() noexcept;

    //==============================================================================
    // What this chunk knows to hold only zeros (either sign): the dry pair, the wet pair, and
    // what the mix wrote into the wet and dry outputs.
    bool drySilent = false, wetSilent = false, mixedSilent = false;

    /** With false nothing is ever known to be silent: every stage runs in full. */
    void setRestAllowed (bool allowed) noexcept { restAllowed = allowed; }

    /** Whether both channels hold only zeros; never while resting is not allowed. */
    bool holdsSilence (const juce::AudioBuffer<double>& pair, int n) const noexcept;
    bool holdsSilence (const juce::AudioBuffer<float>& pair, int n) const noexcept;

    /** The wet pair's peak; 0 without a look when it is known to be silent. */
    double wetPeak (const juce::AudioBuffer<double>& wet, int n) const noexcept;

    /** A new chunk's input: the dry and wet pairs start as silent as it is. */
    void takeInput (bool inputSilent) noexcept;

    /** Whether the dry alignment may skip this chunk: silence in, and its ring has taken in
        nothing but silence all round, so that where the ring stands no longer matters. */
    bool dryAlignmentRests (int n) noexcept;

    /** Whether reading and clearing the shimmer ring changes nothing: it was cleared all round
        since the ascend shifter last wrote, and the limiter it passes through rests. Otherwise
        counts this chunk's samples as cleared. */
    bool shimmerRingRests (bool limiterRests, int n) noexcept;
    /** The ascend shifter wrote sound into the ring. */
    void noteShimmerWritten() noexcept { shimmerClearedSamples = 0; }

    //==============================================================================
    /** The octave shifters' phases follow even a tail under the rest floor: a reverb they hear
        only rests once its tail has sunk below the floats they work in. */
    void setReverbRestsOnlyBelowFloats (bool belowFloats) noexcept { reverbRestsOnlyBelowFloats = belowFloats; }

    /** Whether the reverb input is quiet enough to leave a resting reverb at rest. */
    bool reverbInputQuiet (const juce::AudioBuffer<double>& input, int n) const noexcept;

    /** Whether the reverb type rested in this chunk: it only moved its clocks on. */
    bool typeRested = false;

    //==============================================================================
    /** The main core serves the reverb type again: it runs. */
    void wakeCore() noexcept;

    /** Once no type has used it for a while and its tail has died away, the core does not run
        and contributes silence. */
    bool isCoreIdle() const noexcept { return coreIdle; }

    /** After a chunk the core ran in, faded out of use: its tail's peak counts toward its idle. */
    void noteFadedOutCore (double peak, int n) noexcept;

    /** Whether the core's output stayed quiet in the last chunk: true after prepare and reset,
        false when not worked out. A reverse stage starting offline over a quiet core takes over
        at once. */
    bool isCoreQuiet() const noexcept { return coreQuiet; }
    void noteCoreOutput (bool worthWorkingOut, const juce::AudioBuffer<double>& wet, int n) noexcept;
    void noteCoreSilent() noexcept { coreQuiet = true; }

    //==============================================================================
    // Character stages whose input has stayed silent long enough for every filter memory to die
    // away only move their clocks, noise and slow controls on (the stages' idle): switched off,
    // whatever they would make of it; switched on, once what they made of it stayed under the
    // residue floor, and they then give silence.

    /** With false, character stages always run in full instead of resting on silence. */
    void setCharacterRestAllowed (bool allowed) noexcept { characterRestAllowed = allowed; }

    /** The peak a switched-off section's input is measured by; 0 when it is not needed. */
    double characterInputPeak (const OnOffFade& fade, const juce::AudioBuffer<double>& wet, int n) const noexcept;

    /** Whether a group rests in this chunk. derezSilent: the derez quantiser, which would turn the
        tiny differences a rest leaves into whole steps, is silent at both ends of the chunk. */
    bool characterGroupRests (CharacterGroup group, const OnOffFade& fade, bool derezSilent, double inputPeak,
                              int n) noexcept;

    /** After a switched-on group ran: what it made of its input, silent or not, counts toward its rest. */
    void noteCharacterRun (CharacterGroup group, const OnOffFade& fade, bool inputSilent,
                           const juce::AudioBuffer<double>& wet, int n) noexcept;

    /** Whether a character stage rested in this chunk. */
    bool didCharacterRest() const noexcept { return characterRested; }

private:
    bool restAllowed = true;
    bool characterRestAllowed = true;
    bool reverbRestsOnlyBelowFloats = false;

    std::int64_t dryRingLength = 1, dryQuietSamples = 1;
    int shimmerRingLength = 1, shimmerClearedSamples = 1;

    bool coreIdle = false;
    int coreIdleSamples = 0, coreIdleAfter = 0;
    bool coreQuiet = true;

    std::array<std::int64_t, numCharacterGroups> characterQuietSamples {};
    std::int64_t characterSettleSamples = 0;
    bool characterRested = false;
};
} // namespace twdsp
