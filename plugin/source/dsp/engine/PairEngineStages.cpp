// The chain stages that processChunk calls on the wet (or dry) pair of one chunk.
#include "dsp/engine/PairEngine.h"
#include "dsp/stages/character/CharacterOrderTable.h"
#include "dsp/stages/character/NubriaMacroMap.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
void PairEngine::runPredelay (int n)
{
    // The delay time comes straight from the settings member, unsmoothed, on every chunk.
    preDelay.process (wet.getWritePointer (0), wet.getWritePointer (1), n, predelayMs);
}

void PairEngine::updateFilterCoefficients()
{
    // Reads the ramps' current values, not their targets, so the coefficients follow wherever the
    // HPF and LPF ramps stand at the time of the call.
    filters.setFrequencies (sampleRate, hpfRamp.getCurrentValue(), lpfRamp.getCurrentValue());
}

void PairEngine::runFilters (double* left, double* right, int n)
{
    // Known-silent input through filters that have settled gives silence, so the work is skipped
    // and rest.wetSilent stays true for the next stage.
    if (rest.wetSilent && filters.isAtRest() && tilt.isAtRest())
        return;

    filters.process (left, right, n);
    tilt.process (left, right, n);
    // Measured again from the output, since filter memory can carry sound into a chunk whose input
    // was silent.
    checkWetSilence (n);
}

void PairEngine::runDescend (double amount, int n)
{
    // False means the shifter has nothing to add this chunk, and the wet pair is left as it was.
    if (! runShifter (descendShifter, descendSilenced, false, amount, n))
        return;

    for (int c = 0; c < 2; ++c)
    {
        const double* shifted = shifterOut.getReadPointer (c);
        double* w = wet.getWritePointer (c);
        // The shifted pair is added on top of the wet signal, each sample scaled by the shimmer
        // fade's gain at that sample, so switching the shimmer off ramps the shifted part out
        // instead of cutting it.
        for (int i = 0; i < n; ++i)
            w[i] += shimmerFade.gainAt (i) * shifted[i];
    }
    checkWetSilence (n);
}

void PairEngine::runCharacterChain (int n)
{
    // The index is clamped to the table's six rows, so an out-of-range value plays the first or
    // last order.
    const auto& order = characterOrderTable[(size_t) std::clamp (routing.characterOrder, 0, 5)];

    // Each stage of a switched-off section is blended back to its input, so all see the chain's input.
    const double inputPeak = rest.characterInputPeak (characterFade, wet, n);
    // Taken before any stage runs, since each stage rewrites rest.wetSilent and the notes at the
    // end need the chain's input state.
    const bool inputSilent = rest.wetSilent;
    bool rests = true;
    // Each group is asked first and the result is combined after, so every group is asked even
    // once one refuses; the chain rests only when all three groups rest.
    for (const auto group : { ChainRest::driveGroup, ChainRest::nubriaGroup, ChainRest::wowGroup })
        rests = characterGroupRests (group, inputPeak, n) && rests;

    for (const auto stage : order)
    {
        // A stage that cannot idle returns false and runs in full below; only the drive does this.
        if (rests && idleCharacterStage (stage, n))
            continue;

        runInFade (characterFade, characterSaved, n, [this, n, stage]
                   {
                       switch (stage)
                       {
                           case CharacterStage::drive: runDrive (n); break;
                           case CharacterStage::nubria: runNubria (n); break;
                           case CharacterStage::derez: runDerez (n); break;
                       }
                   });
        checkWetSilence (n);
    }

    for (const auto group : { ChainRest::driveGroup, ChainRest::nubriaGroup, ChainRest::wowGroup })
        noteCharacterRun (group, inputSilent, n);
}

void PairEngine::runDrive (int n)
{
    double* left = wet.getWritePointer (0);
    double* right = wet.getWritePointer (1);

    // Without a band split the whole pair goes through the drive; otherwise addRest puts back what
    // the split kept out.
    if (! driveBandSplit.split (left, right, n, driveBand, driveSlope, driveFreq))
    {
        runDriveModes (n);
        return;
    }

    // The rest follows the Tube share the drive starts from, a snapped one included.
    takeDriveModeSnap();
    const auto tubeShareBefore = driveModeFade;
    runDriveModes (n);
    // The remainder gets a delay derived from the Tube drive's latency, along with the Tube share
    // at the chunk's start and end.
    driveBandSplit.addRest (left, right, n, tubeShareBefore, driveModeFade,
                            DriveBandSplit::restDelayFor (tubeDrive.getLatencySamples()));
}

void PairEngine::takeDriveModeSnap() noexcept
{
    // The first drive chunk after a snap jumps straight to the chosen mode, so no crossfade plays
    // from a stale share.
    if (driveModeSnap)
    {
        driveModeFade = driveIsTube ? 1.0 : 0.0;
        driveModeSnap = false;
    }
}

void PairEngine::runDriveModes (int n)
{
    const auto [start, end] = advance (driveRamp, n);
    const double target = driveIsTube ? 1.0 : 0.0;
    takeDriveModeSnap();

    double* left = wet.getWritePointer (0);
    double* right = wet.getWritePointer (1);

    // The fade has settled on Tape and the target agrees, so only Tape runs.
    if (driveModeFade <= 0.0 && target == 0.0)
    {
        tapeDrive.setDrive (start, end);
        tapeDrive.process (left, right, n);
        return;
    }

    if (driveModeFade >= 1.0 && target == 1.0)
    {
        tubeDrive.setDrive (end);
        tubeDrive.process (left, right, n);
        return;
    }

    // A crossfade starts from one pure mode; the stage that was not running is reset so its old
    // memory does not fade in.
    if (driveModeFade <= 0.0)
        tubeDrive.reset();
    else if (driveModeFade >= 1.0)
        tapeDrive.reset();

    driveCopy.copyFrom (0, 0, wet, 0, 0, n);
    driveCopy.copyFrom (1, 0, wet, 1, 0, n);
    tapeDrive.setDrive (start, end);
    tapeDrive.process (left, right, n);
    tubeDrive.setDrive (end);
    tubeDrive.process (driveCopy.getWritePointer (0), driveCopy.getWritePointer (1), n);

    const double* tubeLeft = driveCopy.getReadPointer (0);
    const double* tubeRight = driveCopy.getReadPointer (1);

    // Per sample, the share moves toward the target by driveModeStep and blends Tape (in wet)
    // toward Tube (in driveCopy); with a step of 0.01 from 0, the output is all Tube after 100
    // samples and the next chunk takes a steady branch.
    for (int i = 0; i < n; ++i)
    {
        driveModeFade = std::clamp (OnOffFade::moveToward (driveModeFade, target, driveModeStep), 0.0, 1.0);
        left[i] += (tubeLeft[i] - left[i]) * driveModeFade;
        right[i] += (tubeRight[i] - right[i]) * driveModeFade;
    }
}

void PairEngine::prepareNubriaControls (int n)
{
    const auto amount = advance (nubriaRamp, n);
    const auto hissLevel = advance (hissRamp, n);
    const auto saturationLevel = advance (saturationRamp, n);

    // Audible if either end of the chunk's amount reaches 1e-4; on the chunk it turns audible, the
    // stage and the level match's followers are reset so nothing from before plays back.
    const bool audible = amount.start >= 1e-4f || amount.end >= 1e-4f;
    if (audible && ! nubriaAudible)
    {
        nubriaStage.reset();
        levelMatch.clearFollowers();
    }
    nubriaAudible = audible;

    const auto unit = [] (float v) { return (double) std::clamp (v, 0.0f, 1.0f); };
    nubriaStage.setControls (unit (amount.start), unit (amount.end), unit (hissLevel.start), unit (hissLevel.end),
                             unit (saturationLevel.start), unit (saturationLevel.end));

    // Cubing after the clamp keeps small depths faint: 0.5 gives 0.125. Rate and randomness use
    // the ramps' current values, clamped to 0.001..4 and 0..4.
    const double depth = std::clamp (NubriaMacroMap::wowDepth (amount.end), 0.0, 1.0);
    wowDelay.setControls (depth * depth * depth, std::clamp ((double) wowRateRamp.getCurrentValue(), 0.001, 4.0),
                          std::clamp ((double) wowRndRamp.getCurrentValue(), 0.0, 4.0));
}

void PairEngine::runNubria (int n)
{
    prepareNubriaControls (n);
    runNubriaStage (n);
    wowDelay.process (wet.getWritePointer (0), wet.getWritePointer (1), n);
}

void PairEngine::runNubriaStage (int n)
{
    double* left = wet.getWritePointer (0);
    double* right = wet.getWritePointer (1);
    // The level is measured before the stage alters the signal and matchOutput acts on its output,
    // so these three calls keep this order.
    levelMatch.measureInput (left, right, n);
    nubriaStage.process (left, right, n);
    levelMatch.matchOutput (left, right, n);
}

void PairEngine::runWowAndDerez (int n)
{
    wowDelay.process (wet.getWritePointer (0), wet.getWritePointer (1), n);
    runDerez (n);
}

void PairEngine::runDerez (int n)
{
    const auto [start, end] = advance (derezRamp, n);
    derezStage.process (wet.getWritePointer (0), wet.getWritePointer (1), n, start, end);
}

void PairEngine::runNubriaStageInFade (int n)
{
    // The same rest-or-run choice as in runCharacterChain, made for the NUBRIA group alone.
    if (characterGroupRests (ChainRest::nubriaGroup, rest.characterInputPeak (characterFade, wet, n), n))
    {
        idleNubriaStage (n);
    }
    else
    {
        const bool inputSilent = rest.wetSilent;
        runInFade (characterFade, characterSaved, n, [this, n] { runNubriaStage (n); });
        checkWetSilence (n);
        noteCharacterRun (ChainRest::nubriaGroup, inputSilent, n);
    }
}

void PairEngine::runWowAndDerezInFade (int n)
{
    if (characterGroupRests (ChainRest::wowGroup, rest.characterInputPeak (characterFade, wet, n), n))
    {
        idleWowAndDerez (n);
    }
    else
    {
        const bool inputSilent = rest.wetSilent;
        runInFade (characterFade, characterSaved, n, [this, n] { runWowAndDerez (n); });
        checkWetSilence (n);
        noteCharacterRun (ChainRest::wowGroup, inputSilent, n);
    }
}

bool PairEngine::characterGroupRests (ChainRest::CharacterGroup group, double inputPeak, int n) noexcept
{
    // Derez counts as silent only when both its setting and its ramp's current value are below the
    // threshold, so a ramp still gliding down keeps the group running.
    const bool derezSilent = derez < DerezStage::audibleThreshold
                             && derezRamp.getCurrentValue() < DerezStage::audibleThreshold;
    return rest.characterGroupRests (group, characterFade, derezSilent, inputPeak, n);
}

void PairEngine::noteCharacterRun (ChainRest::CharacterGroup group, bool inputSilent, int n) noexcept
{
    rest.noteCharacterRun (group, characterFade, inputSilent, wet, n);
}

bool PairEngine::idleCharacterStage (CharacterStage stage, int n)
{
    switch (stage)
    {
        case CharacterStage::drive: return idleDrive (n);
        case CharacterStage::nubria:
        {
            // The two stages' wanders step in one loop, where their chains overlap.
            prepareNubriaControls (n);
            levelMatch.idle (n);
            // The wow's wandersToMove goes into the NUBRIA stage's idle, and its result tells
            // wowDelay.idle whether the wanders moved.
            const bool wandersMoved = nubriaStage.idle (n, wowDelay.wandersToMove());
            wowDelay.idle (n, wandersMoved);
            return true;
        }
        case CharacterStage::derez:
        {
            // Idling still advances the derez ramp, so the amount does not jump when the stage
            // runs again.
            const auto [start, end] = advance (derezRamp, n);
            derezStage.idle (n, start, end);
            return true;
        }
    }
    return false;
}

bool PairEngine::idleDrive (int n)
{
    // Only the Tape mode, away from a mode change, rests; the Tube mode and its fades run as ever.
    takeDriveModeSnap();
    if (driveIsTube || driveModeFade > 0.0)
        return false;

    const auto split = driveBandSplit.idle (n, driveBand, driveSlope, driveFreq);
    if (split == DriveBandSplit::Idle::busy)
        return false;

    // The drive ramp is advanced and handed to Tape even while idle, so the drive stands where a
    // full run would have left it.
    const auto [start, end] = advance (driveRamp, n);
    tapeDrive.setDrive (start, end);
    tapeDrive.idle();

    // The remainder is idled only when the split reports idled; any other result that is not busy
    // leaves it alone.
    if (split == DriveBandSplit::Idle::idled)
        driveBandSplit.idleRest (n);
    return true;
}

void PairEngine::idleNubriaStage (int n)
{
    levelMatch.idle (n);
    nubriaStage.idle (n);
}

void PairEngine::idleWowAndDerez (int n)
{
    wowDelay.idle (n);
    const auto [start, end] = advance (derezRamp, n);
    derezStage.idle (n, start, end);
}

void PairEngine::applyWetPosition (int n)
{
    wetPositioner.process (wet.getWritePointer (0), wet.getWritePointer (1), n, wetPositionX, sampleRate);
}

void PairEngine::applySourcePosition (int n)
{
    sourcePositioner.process (dry.getWritePointer (0), dry.getWritePointer (1), n, sourcePositionX, sampleRate);
}
} // namespace twdsp
