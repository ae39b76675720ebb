/*
 * Runs one stereo pair of a reverb in chunks no longer than maxBlockSize. Each chunk goes through
 * input gain into double-precision dry and wet pairs, then filters and predelay, then the octave
 * shifters and their shimmer ring, then the reverb core, the algorithm slots and the reverse
 * stage. After that come the character chain at its chosen position, ducking, positioning, the
 * dry/wet mix and a limited output gain. prepare must run before any audio, because processChunk
 * returns untouched until it has. The `rest` object holds the silence flags (dry, wet, mixed) that
 * every stage reads and updates, so stages can skip work on silence. A change of routing fades the
 * wet out, swaps the order at zero, and fades it back in.
 */
#include "dsp/engine/PairEngine.h"

#include "dsp/common/BlockPieces.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/common/SilentBlock.h"
#include "dsp/core/DecayCalibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double pi = std::numbers::pi;

    // For finite x the result lies in [0, 1), including for negatives: -0.25 gives 0.75.
    double fraction (double x) { return x - std::floor (x); }

    // Both buffers need at least two channels and n samples; only the first n samples of channels
    // 0 and 1 are copied.
    void copyPair (juce::AudioBuffer<double>& to, const juce::AudioBuffer<double>& from, int n)
    {
        to.copyFrom (0, 0, from, 0, 0, n);
        to.copyFrom (1, 0, from, 1, 0, n);
    }
} // namespace

// Each binding ties a smoothed ramp to the member it follows and a smoothing time in seconds;
// prepare hands that time to the ramp along with the sample rate.
PairEngine::PairEngine()
    : ramps { {
        { &mixRamp, &mix, 0.005 },
        { &dimensionRamp, &dimension, 0.02 },
        { &expanseRamp, &expanse, 0.02 },
        { &ascendRamp, &ascend, 0.005 },
        { &descendRamp, &descend, 0.005 },
        { &driveRamp, &drive, 0.005 },
        { &nubriaRamp, &nubria, 0.005 },
        { &shimmerRamp, &shimmer, 0.005 },
        { &inputGainRamp, &inputGain, 0.005 },
        { &outputGainRamp, &outputGain, 0.005 },
        { &diffusionRamp, &diffusion, 0.005 },
        { &dampingRamp, &damping, 0.005 },
        { &modDepthRamp, &modDepth, 0.005 },
        { &modRateRamp, &modRate, 0.005 },
        { &hpfRamp, &hpfFreq, 0.01 },
        { &lpfRamp, &lpfFreq, 0.01 },
        { &duckingRamp, &duckingAmount, 0.02 },
        { &tiltRamp, &tiltEq, 0.01 },
        { &hissRamp, &hiss, 0.02 },
        { &saturationRamp, &saturation, 0.02 },
        { &wowRateRamp, &wowRate, 0.02 },
        { &wowRndRamp, &wowRnd, 0.02 },
        { &derezRamp, &derez, 0.02 },
    } }
{
    // Ramps start at the members' values so the first chunk does not glide up from a default.
    for (auto& binding : ramps)
        binding.ramp->setCurrentAndTargetValue (*binding.member);
}

// Gain in decibels is 66 * knob - 60, so knob 0.5 gives -27 dB (about 0.045) and knob 1 gives +6
// dB (about 2.0). At or below 0.001 the result is exactly zero, a hard mute rather than -60 dB.
double PairEngine::knobGain (double knob) noexcept
{
    return knob <= 0.001 ? 0.0 : std::pow (10.0, (66.0 * knob - 60.0) / 20.0);
}

//==============================================================================
void PairEngine::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    // The chunk length is capped at longestChunk because the shimmer ring and the feedback delay
    // are sized from it; process splits host buffers into pieces of this length.
    maxBlockSize = std::min (newMaxBlockSize, longestChunk);
    // Keeps sizes positive even if the host reports a block size of zero or less.
    const int blockSize = std::max (1, maxBlockSize);
    applyPairIndex();
    slotBank.setPairIndex (pairIndex);

    prepareStages (blockSize);
    prepareChunkBuffers (blockSize);
    // Order matters here: prepareStages sets the dry alignment delay from the ducker, and
    // prepareChunkBuffers sets shimmerMask. Both must run before rest is sized from them.
    rest.prepare (sampleRate, dryAlignment.getDelaySamples() + 1, shimmerMask + 1);

    // One step per sample covers a 20 ms fade: at 48 kHz, 0.02 * 48000 = 960 samples, so the step
    // is about 0.00104. The max keeps the step at most 1 for very low rates.
    const double twentyMsStep = 1.0 / std::max (1.0, 0.02 * sampleRate);
    coreFade.step = twentyMsStep;
    // The snap flags make the first chunk after prepare jump fades and ramps to their targets
    // instead of fading in from stale state.
    coreSnap = true;
    reverbFade.step = shimmerFade.step = characterFade.step = twentyMsStep;
    driveModeStep = twentyMsStep;
    rampSnap = true;
    driveModeSnap = true;
    onOffSnap = true;
    driveBandSplit.prepare (sampleRate, blockSize);
    driveBandSplit.raiseSnap();

    for (auto& binding : ramps)
        binding.ramp->reset (sampleRate, binding.seconds);

    levelMatch.prepare (sampleRate, blockSize);
    filters.reset();

    outputLimiter.prepare (sampleRate, 0.001, 0.05, 0.001, 0.05, 1.0);
    shimmerLimiter.prepare (sampleRate, 0.01, 0.2, 0.03, 0.4, 0.5);
    ascendSilenced = descendSilenced = false;
    nubriaAudible = false;
    // noModDelayWeight marks "no previous weight", so the first short-decay chunk starts at its
    // current weight with no glide.
    modDelayWeight = noModDelayWeight;

    routing.shimmerBeforeReverb = shimmerBeforeReverb;
    routing.characterPosition = characterPosition;
    routing.characterOrder = characterOrder;
    routing.fade = 1.0;
    // With firstChunk set, detectRoutingChange adopts the routing settings outright instead of
    // fading toward them.
    routing.firstChunk = true;
    // maxStep limits the routing fade to a full swing in 25 ms: at 48 kHz that is 1/1200 per
    // sample.
    routing.maxStep = 1.0 / (0.025 * sampleRate);

    wetPositioner.reset();
    sourcePositioner.reset();
    prepared = true;
}

void PairEngine::prepareStages (int blockSize)
{
    // Most stages are prepared with maxBlockSize; the ones given blockSize get at least 1 even if
    // maxBlockSize is zero.
    coreHost.prepare (sampleRate, maxBlockSize);
    morphGroup.prepare (sampleRate, maxBlockSize, true);
    tilt.prepare (sampleRate);
    tapeDrive.prepare (sampleRate);
    tubeDrive.prepare (sampleRate, maxBlockSize);
    nubriaStage.prepare (sampleRate, blockSize);
    ducker.prepare (sampleRate);
    // The dry alignment delay equals the ducker's look-ahead, which alignDry relies on to line dry
    // up with the delayed wet.
    dryAlignment.prepare (ducker.getDelaySamples());
    modDelay.prepare (sampleRate);
    wowDelay.prepare (sampleRate);
    derezStage.prepare (sampleRate);
    reverseStage.prepare (sampleRate, blockSize);
    slotBank.prepare (sampleRate, maxBlockSize);

    preDelay.prepare (sampleRate);
    preDelay.reset (predelayMs);

    // The ascend shifter only synthesizes upward and the descend shifter only downward. Each gets
    // its own detune rotation for indices 0 and 1, set before its prepare runs.
    ascendShifter.synthesizeUp = true;
    ascendShifter.synthesizeDown = false;
    ascendShifter.setDetuneRotation (0, 0.00042);
    ascendShifter.setDetuneRotation (1, 0.00137);
    descendShifter.synthesizeUp = false;
    descendShifter.synthesizeDown = true;
    descendShifter.setDetuneRotation (0, 0.00201);
    descendShifter.setDetuneRotation (1, 0.00317);
    ascendShifter.prepare (sampleRate);
    descendShifter.prepare (sampleRate);
}

void PairEngine::prepareChunkBuffers (int blockSize)
{
    // The shared scratch is resized only when its block size differs, so several engines can share
    // it without reallocating each time.
    if (sharedScratch != nullptr && sharedScratch->getBlockSize() != blockSize)
        sharedScratch->prepare (blockSize);

    // Each chunk buffer takes the next channel pair of the shared scratch, in the order
    // chunkBuffers() lists them; without a shared scratch each buffer owns its storage.
    int scratchIndex = 0;
    for (auto* buffer : chunkBuffers())
    {
        if (sharedScratch != nullptr)
            buffer->setDataToReferTo (sharedScratch->channelsOf (scratchIndex++), 2, blockSize);
        else
            buffer->setSize (2, blockSize);
        buffer->clear();
    }
    // Unit gain until advanceRoutingFade first writes per-sample routing gains.
    routingGain.assign ((size_t) blockSize, 1.0);

    // The loop's delay and one chunk written ahead of it.
    static_assert ((longestChunk & (longestChunk - 1)) == 0, "the shimmer ring wraps by a mask");
    static_assert (longestChunk <= MatrixGlide::stepLength, "a chunk spans at most two steps of a position's glide");
    // Because the length is a power of two, index & shimmerMask wraps like a modulo, even for the
    // negative read index in two's complement. For example, if longestChunk were 256, the mask
    // would be 511, and write position 500 plus i = 20 would land at 8.
    shimmerRing.setSize (2, 2 * longestChunk);
    shimmerRing.clear();
    shimmerMask = 2 * longestChunk - 1;
    shimmerWrite = 0;
}

void PairEngine::reset()
{
    // Before prepare there is nothing sized to reset.
    if (! prepared)
        return;

    wetPositioner.reset();
    sourcePositioner.reset();

    coreHost.reset();
    // The morph group's hosts are reset only once it has been prepared.
    if (morphGroup.isPrepared())
    {
        morphGroup.resetVoiceHosts();
        morphGroup.reset();
    }

    tilt.reset();
    ascendShifter.reset();
    descendShifter.reset();
    tapeDrive.reset();
    tubeDrive.reset();

    driveModeSnap = true;
    driveBandSplit.raiseSnap();
    driveBandSplit.reset();

    nubriaStage.reset();
    ducker.reset();
    dryAlignment.reset();
    wowDelay.reset();
    derezStage.reset();
    levelMatch.reset();

    // A changed order is taken up through the routing fade; position and shimmer path at once.
    routing.shimmerBeforeReverb = shimmerBeforeReverb;
    routing.characterPosition = characterPosition;
    routing.fade = 1.0;

    // Clearing the ring and rewinding the write index drops any shimmer feedback still pending.
    shimmerRing.clear();
    shimmerWrite = 0;
    outputLimiter.reset();
    shimmerLimiter.reset();
    ascendSilenced = descendSilenced = false;
    nubriaAudible = false;
    modDelayWeight = noModDelayWeight;
    rest.reset();

    modDelay.reset();
    filters.reset();
    preDelay.reset (predelayMs);
    // The reverse stage is asked to stop rather than being reset outright.
    reverseStage.requestStop();
    slotBank.reset();

    // The next chunk jumps core and on/off fades to their targets.
    coreSnap = true;
    onOffSnap = true;
}

void PairEngine::letReverbRestOnlyBelowFloats (bool belowFloats) noexcept
{
    // The octave shifters' phases follow even a tail under the floor: a reverb they hear may only
    // rest once its tail has sunk below the floats the shifters work in, which then hear zeros
    // whether it rests or not.
    rest.setReverbRestsOnlyBelowFloats (belowFloats);
    // The rest tracker and all four reverb hosts take the same flag, so none of them rests while
    // the others still count on it.
    coreHost.setRestOnlyBelowFloats (belowFloats);
    morphGroup.setRestOnlyBelowFloats (belowFloats);
    slotBank.setRestOnlyBelowFloats (belowFloats);
    reverseStage.setRestOnlyBelowFloats (belowFloats);
}

void PairEngine::setTypeRestAllowed (bool allowed) noexcept
{
    // Only the four reverb hosts are told; the rest tracker is not.
    coreHost.setRestAllowed (allowed);
    morphGroup.setRestAllowed (allowed);
    slotBank.setRestAllowed (allowed);
    reverseStage.setRestAllowed (allowed);
}

void PairEngine::applyPairIndex()
{
    // Pair 0, or a negative index, gets zero angles, k = 0 and seed 0, so it runs with no offsets.
    const int pair = std::max (pairIndex, 0);

    double k = 0.0;
    std::uint32_t seed = 0;
    double angles[4] {};

    if (pair > 0)
    {
        k = pair * 3.090169943749474;
        // The unsigned multiply wraps modulo 2^32, giving each pair a distinct seed.
        seed = (std::uint32_t) pair * 0x9E3779B9u;
        for (int j = 0; j < 4; ++j)
            angles[j] = fraction (k * QuadLfo::rateRatios[j]) * 2.0 * pi;
    }

    // The core, morph and reverse hosts take float angles; the slot bank gets the double ones.
    const float floatAngles[4] { (float) angles[0], (float) angles[1],
                                 (float) angles[2], (float) angles[3] };
    coreHost.setPhaseAngles (floatAngles);
    // Only the core host has its angles applied here; the other hosts just store theirs.
    coreHost.applyAngles();
    morphGroup.setPhaseAngles (floatAngles);
    reverseStage.setPhaseAngles (floatAngles);
    slotBank.setDecorrelation (angles, k, seed);
    modDelay.setPhaseOffset (k);
    // Wow receives three phases from k, 2.4k and 5.6k, each reduced to one turn, plus the pair
    // seed.
    wowDelay.setDecorrelation (fraction (k) * 2.0 * pi, fraction (2.4 * k) * 2.0 * pi, fraction (5.6 * k) * 2.0 * pi, seed);
    nubriaStage.setPairSeed (seed);

    // A zero seed stays zero for every shifter, while other pairs XOR in a distinct salt per
    // shifter index so the four shifter seeds differ.
    const auto shifterSeed = [seed] (std::uint32_t salt) { return seed == 0 ? 0u : seed ^ salt; };
    ascendShifter.setSeed (0, shifterSeed (0x51));
    ascendShifter.setSeed (1, shifterSeed (0xA3));
    descendShifter.setSeed (0, shifterSeed (0x17));
    descendShifter.setSeed (1, shifterSeed (0xE9));
}

void PairEngine::updateReverseRequest()
{
    // Builds the reverse render request. The expanse is clamped to 0.1–40, and the render length,
    // taken from the corrected RT60, is clamped to 0.1–20 s.
    const auto build = [this] (float expanseValue, float size, float diffusionValue, float depth, float dampingValue, float rate)
    {
        const float e = std::clamp (expanseValue, 0.1f, 40.0f);
        RenderParameters request;
        request.renderSeconds = (float) (std::clamp (correctedRt60 (e, size, diffusionValue, depth), 0.1, 20.0));
        request.coreDecay = calibratedCoreDecay (e, size, diffusionValue);
        request.size = size;
        request.damping = dampingValue;
        request.diffusion = diffusionValue;
        request.modDepth = depth;
        request.modRate = rate;
        request.shortDecay = shortDecay;
        return request;
    };
    // The request uses reverseExpanse and the unsmoothed members, not the ramps, in the argument
    // order build expects.
    reverseStage.setRenderParameters (reverseOn, reverseRequest.get (build, reverseExpanse, dimension, diffusion, modDepth, damping, modRate));
}

//==============================================================================
void PairEngine::process (juce::AudioBuffer<float>& buffer)
{
    // Each piece handed to processChunk is at most maxBlockSize samples long.
    forEachPiece (buffer, maxBlockSize, [this] (juce::AudioBuffer<float>& chunk) { processChunk (chunk); });
}

void PairEngine::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // Without prepare, with fewer than two channels, with an empty chunk or with one longer than
    // the buffers, the host buffer is left as it came in.
    if (! prepared || buffer.getNumChannels() < 2 || n <= 0 || n > maxBlockSize)
        return;

    // Denormals are flushed to zero only while this chunk runs.
    juce::ScopedNoDenormals noDenormals;

    // Another engine may have written the shared buffers since this one marked them cleared.
    if (sharedScratch != nullptr)
        for (auto* scratch : chunkBuffers())
            scratch->setNotClear();

    // The stages below must run in this order: the shimmer ring read, the reverb and the ascend
    // write all index the ring by the same shimmerWrite until runStagesAfterReverb advances it.
    const ChunkPlan plan = beginChunk (buffer, n);
    runStagesBeforeReverb (plan, n);
    runReverbSection (plan, n);
    runStagesAfterReverb (plan, n);
    applyDucking (n);

    // On the default last-position road, wow and derez run before positioning unless the NUBRIA
    // stage belongs on the mix, in which case they run after mixing.
    if (plan.lastPositionRoad && ! nubriaOnMix)
        runWowAndDerezInFade (n);

    if (filtersAfter)
        runFilters (plan.wetLeft, plan.wetRight, n);

    applyWetPosition (n);
    applySourcePosition (n);
    // Returns whether the routing fade moved this chunk; runNubriaOnMix uses it to fade its own
    // effect along.
    const bool routingMoving = mixDryAndWet (n, plan.routingPending);

    if (plan.lastPositionRoad && nubriaOnMix)
        runNubriaOnMix (routingMoving, n);

    applyOutputGain (buffer, n);
    // The input and output gain ramps are skipped inside their apply functions and the mix ramp
    // steps per sample in mixInto, so none of them is in this list.
    skipChunkRamps (n);
}

PairEngine::ChunkPlan PairEngine::beginChunk (const juce::AudioBuffer<float>& buffer, int n)
{
    // Targets are set first, so the current values read below already account for the snap after
    // prepare.
    setRampTargets();
    ChunkPlan plan;
    plan.routingPending = detectRoutingChange();
    plan.shimmerFirst = routing.shimmerBeforeReverb;
    plan.position = routing.characterPosition;
    // Only positions 2 and up with order 0 take the split road around the ducker.
    plan.lastPositionRoad = plan.position >= 2 && routing.characterOrder == 0;

    // Each fade moves by n samples toward its on/off target; onOffSnap, raised by prepare and
    // reset, makes the first move a jump.
    reverbFade.advance (n, reverbOn, onOffSnap);
    shimmerFade.advance (n, shimmerOn, onOffSnap);
    characterFade.advance (n, characterOn, onOffSnap);
    onOffSnap = false;

    // With the shimmer fully faded out both shifter amounts become zero, so runShifter resets them
    // once and then skips them.
    const bool shimmerSilent = shimmerFade.fullyOff();
    plan.ascendAmount = shimmerSilent ? 0.0 : ascendRamp.getCurrentValue();
    plan.descendAmount = shimmerSilent ? 0.0 : descendRamp.getCurrentValue();

    updateFilterCoefficients();

    // The calibrated decay comes from the smoothed expanse, dimension and diffusion.
    const float decay = coreDecay.get (calibratedCoreDecay, expanseRamp.getCurrentValue(), dimensionRamp.getCurrentValue(),
                                       diffusionRamp.getCurrentValue());
    plan.morph = { decay, dampingRamp.getCurrentValue(),
                   shapeDiffusionForShortDecay (shortDecay, decay, diffusionRamp.getCurrentValue()),
                   modDepthRamp.getCurrentValue(), modRateRamp.getCurrentValue() };
    // The target size uses the unsmoothed dimension and the current size the smoothed one, so the
    // morph group can see a size change coming.
    plan.targetSize = shapeSizeForShortDecay (shortDecay, decay, dimension);
    plan.currentSize = shapeSizeForShortDecay (shortDecay, decay, dimensionRamp.getCurrentValue());

    updateReverseRequest();
    tilt.setTilt (tiltRamp.getCurrentValue());
    // Input gain runs last, after every value this chunk's plan needs has been read from the
    // ramps.
    applyInputGain (buffer, n);

    // Taken once the input is in, which also tells the wet pair it no longer holds cleared samples.
    plan.wetLeft = wet.getWritePointer (0);
    plan.wetRight = wet.getWritePointer (1);
    return plan;
}

void PairEngine::runStagesBeforeReverb (const ChunkPlan& plan, int n)
{
    if (! filtersAfter)
        runFilters (plan.wetLeft, plan.wetRight, n);

    // A silent wet through a resting predelay only advances the predelay's time; nothing is
    // written.
    if (rest.wetSilent && preDelay.restsOnSilence (predelayMs))
    {
        preDelay.passSilence (n);
    }
    else
    {
        // The predelay runs inside the reverb fade, blended with reverbSaved.
        runInFade (reverbFade, reverbSaved, n, [this, n] { runPredelay (n); });
        checkWetSilence (n);
    }

    // At position 0 the character chain comes before the shifters and the reverb.
    if (plan.position == 0)
        runCharacterChain (n);

    // Reverbs may rest early only when no shifter hears their output. Ascend always runs after the
    // reverb, and descend does so when the shimmer comes after it; 0.001 is the same threshold
    // runShifter uses.
    letReverbRestOnlyBelowFloats (plan.ascendAmount > 0.001 || (! plan.shimmerFirst && plan.descendAmount > 0.001));

    if (plan.shimmerFirst)
        runDescend (plan.descendAmount, n);

    if (plan.position == 1 && plan.shimmerFirst)
        runCharacterChain (n);

    // The ring adds what the ascend shifter wrote longestChunk samples earlier into the wet,
    // before the reverb.
    readShimmerRing (n);
}

void PairEngine::runReverbSection (const ChunkPlan& plan, int n)
{
    // reverbInput keeps the pre-reverb wet for the slots, the reverse stage and the short-decay
    // mod delay.
    copyPair (reverbInput, wet, n);
    // Read before the core can mark the wet silent.
    const bool inputSilent = rest.wetSilent;

    // While the reverb fades, the pre-reverb wet is saved so blend can mix it back.
    if (! reverbFade.fullyOn())
        copyPair (reverbSaved, wet, n);

    runReverbTypes (plan, n, inputSilent);
    runShortDecayModDelay (n, inputSilent);

    if (! reverbFade.fullyOn())
    {
        reverbFade.blend (reverbSaved.getReadPointer (0), reverbSaved.getReadPointer (1), plan.wetLeft, plan.wetRight,
                          n);
        // The blend mixes the saved input back in, so the result is silent only if the input was
        // silent as well.
        rest.wetSilent = rest.wetSilent && inputSilent;
    }
}

void PairEngine::runReverbTypes (const ChunkPlan& plan, int n, bool inputSilent)
{
    // The core's quiet state before it runs is what the reverse stage is given.
    const bool coreQuietBefore = rest.isCoreQuiet();
    runCore (n, plan.targetSize, plan.currentSize, plan.morph);
    const bool slotsRan = runAlgorithmSlots (n, inputSilent);

    // The core and the slot bank have both used the snap by now.
    coreSnap = false;
    // The state is read before process, so a reverse that was loaded or playing at the start of
    // the chunk counts as played even if it stops during it.
    const int reverseState = reverseStage.getState();
    reverseStage.process (reverbInput.getReadPointer (0), reverbInput.getReadPointer (1), plan.wetLeft, plan.wetRight,
                          n, coreQuietBefore);
    const bool reversePlayed = reverseState == ReverseStage::stateLoaded || reverseState == ReverseStage::statePlaying;
    bool wetWritten = reversePlayed && ! reverseStage.didRest();
    // Only when reverse is the selected type can its not resting stop the type from counting as
    // rested.
    if (reversePlayed && reverbType == ReverbType::reverse)
        rest.typeRested = rest.typeRested && reverseStage.didRest();

    if (slotsRan)
    {
        // Slot output adds onto whatever the core and reverse left in the wet.
        wet.addFrom (0, 0, bankOut, 0, 0, n);
        wet.addFrom (1, 0, bankOut, 1, 0, n);
        wetWritten = true;
    }

    // The silence check runs again only if something was added.
    if (wetWritten)
        checkWetSilence (n);
}

void PairEngine::runStagesAfterReverb (const ChunkPlan& plan, int n)
{
    if (plan.position == 1 && ! plan.shimmerFirst)
        runCharacterChain (n);

    runAscend (plan.ascendAmount, n);

    if (! plan.shimmerFirst)
        runDescend (plan.descendAmount, n);

    // Advancing after the ascend write means next chunk reads the ring exactly longestChunk
    // samples behind. A sample written at index w + i is read when the write index has moved
    // longestChunk past it, whatever the chunk lengths.
    shimmerWrite = (shimmerWrite + n) & shimmerMask;

    if (plan.lastPositionRoad)
        runLastPositionBeforeDucking (n);
    else if (plan.position >= 2)
        runCharacterChain (n);
}

// At the last position the default order takes its own road: drive and the NUBRIA stage before
// the ducker, wow and derez after it, or the last two on the mixed output.
void PairEngine::runLastPositionBeforeDucking (int n)
{
    // The drive is skipped when its group may rest on this input peak and the idle drive has
    // accepted the chunk.
    const double drivePeak = rest.characterInputPeak (characterFade, wet, n);
    if (! (characterGroupRests (ChainRest::driveGroup, drivePeak, n) && idleDrive (n)))
    {
        // Input silence is taken before the drive runs, for the rest bookkeeping afterwards.
        const bool inputSilent = rest.wetSilent;
        runInFade (characterFade, characterSaved, n, [this, n] { runDrive (n); });
        checkWetSilence (n);
        noteCharacterRun (ChainRest::driveGroup, inputSilent, n);
    }
    // NUBRIA controls are prepared even when the stage runs on the mix later.
    prepareNubriaControls (n);

    if (! nubriaOnMix)
        runNubriaStageInFade (n);
}

void PairEngine::runNubriaOnMix (bool routingMoving, int n)
{
    // While the routing fades, what these stages change on the mix fades with it.
    if (routingMoving)
        copyPair (reverbInput, wet, n);

    runNubriaStageInFade (n);
    runWowAndDerezInFade (n);

    if (! routingMoving)
        return;

    for (int c = 0; c < 2; ++c)
    {
        const double* copy = reverbInput.getReadPointer (c);
        double* mixed = wet.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            mixed[i] = copy[i] + (mixed[i] - copy[i]) * routingGain[(size_t) i];
    }
}

//==============================================================================
void PairEngine::setRampTargets()
{
    for (auto& binding : ramps)
        binding.ramp->setTargetValue (*binding.member);

    // After prepare, every ramp jumps straight to its target once.
    if (rampSnap)
    {
        rampSnap = false;
        for (auto& binding : ramps)
            binding.ramp->setCurrentAndTargetValue (binding.ramp->getTargetValue());
    }
}

bool PairEngine::detectRoutingChange()
{
    const auto differs = [this]
    {
        return routing.shimmerBeforeReverb != shimmerBeforeReverb || routing.characterPosition != characterPosition
               || routing.characterOrder != characterOrder;
    };

    // A new routing is adopted on the first chunk, or once the fade has reached zero. Until then,
    // differs stays true and the fade keeps falling; after adoption it turns false and the fade
    // rises back to 1.
    if (routing.firstChunk || (differs() && routing.fade <= 0.0))
    {
        routing.shimmerBeforeReverb = shimmerBeforeReverb;
        routing.characterPosition = characterPosition;
        routing.characterOrder = characterOrder;
        routing.firstChunk = false;
    }

    return differs();
}

void PairEngine::applyInputGain (const juce::AudioBuffer<float>& buffer, int n)
{
    // g0 is the gain at chunk start and g1 the gain after skipping n samples of the ramp.
    const double g0 = inputKnobGain.get (knobGain, inputGainRamp.getCurrentValue());
    inputGainRamp.skip (n);
    const double g1 = inputKnobGain.get (knobGain, inputGainRamp.getCurrentValue());

    // When the input is silent, dry and wet are just cleared; the ramp has already been skipped,
    // so it keeps time.
    rest.takeInput (rest.holdsSilence (buffer, n));
    if (rest.drySilent)
    {
        dry.clear (0, n);
        wet.clear (0, n);
        return;
    }

    for (int c = 0; c < 2; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        double* d = dry.getWritePointer (c);
        double* w = wet.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            // Linear toward g1, reached on the last sample: with n = 4, g0 = 0 and g1 = 1 the
            // gains are 0.25, 0.5, 0.75, 1.
            const double gain = g0 == g1 ? g0 : g0 + (g1 - g0) * (i + 1) / n;
            d[i] = w[i] = gain * (double) in[i];
        }
    }
}

void PairEngine::readShimmerRing (int n)
{
    const bool beforeReverb = routing.shimmerBeforeReverb;
    const double level = shimmerRamp.getCurrentValue();
    // Before the reverb the feedback runs from 0.25 at level 0 to 0.8 at level 1; after the reverb
    // the level is used directly.
    const double feedback = beforeReverb ? 0.25 + 0.55 * level : level;
    double* ringLeft = shimmerRing.getWritePointer (0);
    double* ringRight = shimmerRing.getWritePointer (1);
    double* wetLeft = wet.getWritePointer (0);
    double* wetRight = wet.getWritePointer (1);

    // The limiter is used only before the reverb, so it starts fresh whenever that path returns.
    if (! beforeReverb)
        shimmerLimiter.reset();

    if (rest.shimmerRingRests (! beforeReverb || shimmerLimiter.restsOnSilence(), n))
        return;

    // Switched off, the shimmer adds nothing and nobody writes the ring: it only has to be cleared.
    if (shimmerFade.fullyOff() && ! beforeReverb)
    {
        for (int i = 0; i < n; ++i)
            ringLeft[(shimmerWrite + i) & shimmerMask] = ringRight[(shimmerWrite + i) & shimmerMask] = 0.0;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // readAt lies longestChunk behind the write position; clearAt is the slot the ascend
        // shifter fills this chunk.
        const int readAt = (shimmerWrite - longestChunk + i) & shimmerMask;
        const int clearAt = (shimmerWrite + i) & shimmerMask;
        const double gain = feedback * shimmerFade.gainAt (i);
        double left = gain * ringLeft[readAt];
        double right = gain * ringRight[readAt];
        // A cleared slot stays zero if the shifter does not run, so stale frames never feed back.
        ringLeft[clearAt] = ringRight[clearAt] = 0.0;

        if (beforeReverb)
        {
            // One limiter gain from the louder channel keeps the stereo balance, and the clamp
            // bounds each sample to ±4.
            const double limit = shimmerLimiter.next (std::max (std::abs (left), std::abs (right)));
            left = std::clamp (limit * left, -4.0, 4.0);
            right = std::clamp (limit * right, -4.0, 4.0);
        }

        wetLeft[i] += left;
        wetRight[i] += right;
    }
    checkWetSilence (n);
}

void PairEngine::runCore (int n, float targetSize, float currentSize, const MorphParameters& morph)
{
    // The fade follows whether the selected type plays through the core.
    const bool corePath = playsThroughCore (reverbType);
    double* left = wet.getWritePointer (0);
    double* right = wet.getWritePointer (1);

    coreFade.advance (n, corePath, coreSnap);

    if (corePath)
        rest.wakeCore();

    // The fade gates the core's input, so its tail rings out.
    if (! coreFade.fullyOn() && ! rest.wetSilent)
    {
        for (int i = 0; i < n; ++i)
        {
            const double gain = coreFade.gainAt (i);
            left[i] *= gain;
            right[i] *= gain;
        }
    }

    // An idle core clears the wet and returns before the morph group runs, marking the type as not
    // rested.
    if (rest.isCoreIdle())
    {
        wet.clear (0, n);
        rest.wetSilent = true;
        rest.noteCoreSilent();
        rest.typeRested = false;
        return;
    }

    // Silent input with a settled sleeping voice lets the morph group idle instead of processing.
    if (rest.wetSilent && coreRestsOnSilence (targetSize))
    {
        morphGroup.idle (coreHost, n, morph);
    }
    else
    {
        morphGroup.process (coreHost, left, right, n, true, targetSize, currentSize, morph, morphSeconds);
        checkWetSilence (n);
    }
    rest.typeRested = corePath && currentCoreHostSleeps();

    // Only an offline reverse start asks, so only offline is it worked out.
    rest.noteCoreOutput (reverseStage.isImmediateStartAllowed(), wet, n);

    // A deselected core whose fade is fully out still has its output peak noted, so the tracker
    // can follow the fading tail.
    if (! corePath && coreFade.fullyOff())
        rest.noteFadedOutCore (rest.wetPeak (wet, n), n);
}

bool PairEngine::currentCoreHostSleeps() noexcept
{
    // Voice 0 runs on coreHost and voice k on the group's own host k - 1; the core sleeps only
    // with a single active voice whose host is asleep.
    const int current = morphGroup.getCurrentVoice();
    const auto* host = current == 0 ? &coreHost : morphGroup.getOwnHost (current - 1);
    return morphGroup.countActiveVoices() == 1 && host != nullptr && host->isAsleep();
}

bool PairEngine::coreRestsOnSilence (float targetSize) noexcept
{
    // A silent chunk through a group whose only voice sleeps, with no size change to start, is
    // silence out and changes nothing the group or its voices would read later.
    if (! morphGroup.isPrepared() || morphGroup.countActiveVoices() != 1 || morphGroup.isChangePending())
        return false;

    const int current = morphGroup.getCurrentVoice();
    const auto& voice = morphGroup.getVoice (current);
    const auto* host = current == 0 ? &coreHost : morphGroup.getOwnHost (current - 1);
    const auto settled = [] (const MorphRamp& ramp) { return ramp.finished() && ramp.value == ramp.target; };

    // The size must lie within 2% of the voice's size: a voice at 0.5 accepts targets from 0.49 to
    // 0.51. A size of zero never rests.
    return voice.state == MorphVoice::current && voice.size > 0.0f
           && std::abs (targetSize - voice.size) <= 0.02f * voice.size && settled (voice.input)
           && settled (voice.output) && host != nullptr && host->isAsleep();
}

bool PairEngine::runAlgorithmSlots (int n, bool inputKnownSilent)
{
    // Returns false when the bank cannot take the chunk or has nothing in use and no type pending;
    // the wet then keeps only core and reverse output.
    if (! slotBank.isPrepared() || n > slotBank.getBlockSize())
        return false;

    // Selecting the type follows the core snap, so both switch in the same way.
    slotBank.selectType (reverbType, coreSnap);

    bool anyInUse = false;
    for (int slot = 0; slot < AlgorithmSlotBank::numSlots; ++slot)
        anyInUse = anyInUse || slotBank.isSlotInUse (slot);

    if (! slotBank.hasPendingType() && ! anyInUse)
        return false;

    // bankOut is cleared each chunk because slots accumulate into it.
    bankOut.clear (0, n);
    const EngineControls controls { expanseRamp.getCurrentValue(), dimensionRamp.getCurrentValue(),
                                    dampingRamp.getCurrentValue(), diffusionRamp.getCurrentValue(),
                                    modDepthRamp.getCurrentValue(), modRateRamp.getCurrentValue(),
                                    modulationDepthScale };

    // The input counts as quiet if it was known silent, or if the tracker finds reverbInput quiet.
    const bool inputQuiet = inputKnownSilent || rest.reverbInputQuiet (reverbInput, n);
    for (int slot = 0; slot < AlgorithmSlotBank::numSlots; ++slot)
        if (slotBank.isSlotInUse (slot))
            slotBank.processSlot (slot, controls, reverbInput.getReadPointer (0), reverbInput.getReadPointer (1),
                                  bankOut.getWritePointer (0), bankOut.getWritePointer (1), n, inputQuiet);

    // A pending type is taken up after the slots have run, without a snap.
    if (slotBank.hasPendingType())
        slotBank.selectType (slotBank.getPendingType(), false);

    // Slot resting can mark the type rested but never clears a rest the core already set.
    rest.typeRested = rest.typeRested || (runsInSlots (reverbType) && slotBank.isResting());
    return true;
}

void PairEngine::runShortDecayModDelay (int n, bool inputSilent)
{
    // Below 0.1 s of expanse the wet fades toward a modulated copy of the reverb input.
    const float weight = std::clamp (expanseRamp.getCurrentValue() * 10.0f, 0.0f, 1.0f);
    const float previous = modDelayWeight == noModDelayWeight ? weight : modDelayWeight;
    modDelayWeight = weight;
    double* inLeft = reverbInput.getWritePointer (0);
    double* inRight = reverbInput.getWritePointer (1);

    // At full weight the wet is left alone, but the delay line is still fed so its history is
    // ready once the weight drops.
    if (previous >= 1.0f && weight >= 1.0f)
    {
        if (inputSilent)
            modDelay.writeSilence (n, modRateRamp.getCurrentValue());
        else
            modDelay.write (inLeft, inRight, n, modRateRamp.getCurrentValue());
        return;
    }

    // After this call, the reverbInput pair holds the modulated copy that the wet fades toward.
    modDelay.process (inLeft, inRight, n, modRateRamp.getCurrentValue(), modDepthRamp.getCurrentValue());
    double* wetLeft = wet.getWritePointer (0);
    double* wetRight = wet.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        // Weight moves linearly over the chunk: from 1 to 0.5 over two samples gives 0.75, then
        // 0.5.
        const double o = previous + (weight - previous) * (double) (i + 1) / std::max (n, 1);
        wetLeft[i] = (1.0 - o) * inLeft[i] + o * wetLeft[i];
        wetRight[i] = (1.0 - o) * inRight[i] + o * wetRight[i];
    }
    checkWetSilence (n);
}

bool PairEngine::runShifter (OctaveShifter& shifter, bool& silenced, bool up, double amount, int n)
{
    // At or below 0.001 the shifter is reset once and skipped after that; a false return means
    // shifterOut was not written.
    if (amount <= 0.001)
    {
        if (! silenced)
        {
            shifter.reset();
            silenced = true;
        }
        return false;
    }

    silenced = false;
    // Only the gain for this shifter's direction is set; the other gain is zero.
    shifter.ascendGain = up ? (float) amount : 0.0f;
    shifter.descendGain = up ? 0.0f : (float) amount;
    shifter.process (wet.getReadPointer (0), wet.getReadPointer (1), shifterOut.getWritePointer (0),
                     shifterOut.getWritePointer (1), n);
    return true;
}

void PairEngine::runAscend (double amount, int n)
{
    if (! runShifter (ascendShifter, ascendSilenced, true, amount, n))
        return;

    // With the shimmer before the reverb, the shifted signal reaches the wet only through the
    // ring.
    const bool addToWet = ! routing.shimmerBeforeReverb;
    const bool silentOut = rest.holdsSilence (shifterOut, n);
    if (! silentOut)
        rest.noteShimmerWritten(); // zeros written where the ring was just cleared keep it clear

    for (int c = 0; c < 2; ++c)
    {
        const double* shifted = shifterOut.getReadPointer (c);
        double* ring = shimmerRing.getWritePointer (c);
        double* w = wet.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            // Writes into the slots readShimmerRing cleared this chunk, at the same unadvanced
            // shimmerWrite.
            ring[(shimmerWrite + i) & shimmerMask] = shifted[i];
            if (addToWet)
                w[i] += shimmerFade.gainAt (i) * shifted[i];
        }
    }

    if (addToWet && ! silentOut)
        checkWetSilence (n);
}

void PairEngine::applyDucking (int n)
{
    // Ducking scales with the smoothed reverb fade: with the reverb fully on and ducking at 0.5
    // the depth is 18.
    const double amount = smoothstep (reverbFade.blockEnd) * duckingRamp.getCurrentValue();
    ducker.setDepth (36.0 * std::clamp (amount, 0.0, 1.0));

    // With both dry and wet silent and the ducker at rest, only its time advances.
    if (rest.drySilent && rest.wetSilent && ducker.restsOnSilence())
    {
        ducker.passSilence (n);
    }
    else
    {
        ducker.process (dry.getReadPointer (0), dry.getReadPointer (1), wet.getWritePointer (0), wet.getWritePointer (1), n);
        checkWetSilence (n);
    }

    // The wet now lags by the look-ahead; the dry follows once it has served as the key, so
    // the whole output lines up with the latency reported to the host.
    alignDry (n);
}

void PairEngine::alignDry (int n)
{
    // The tracker may skip the delay; otherwise dry silence is re-read after it, since the delayed
    // dry can still carry sound.
    if (rest.dryAlignmentRests (n))
        return;

    dryAlignment.process (dry.getWritePointer (0), dry.getWritePointer (1), n);
    rest.drySilent = rest.holdsSilence (dry, n);
}

bool PairEngine::mixDryAndWet (int n, bool routingPending)
{
    // Settled, a silent dry and wet mix to silence: the own pair already holds it.
    if (rest.drySilent && rest.wetSilent && ! routingPending && routing.fade >= 1.0 && ! mixRamp.isSmoothing())
    {
        // Extra outputs are recognised by their left pointer alone; the right pointer is filled
        // along with it.
        for (double* const* out : { wetOut, dryOut })
            if (out[0] != nullptr)
            {
                std::fill (out[0], out[0] + n, 0.0);
                std::fill (out[1], out[1] + n, 0.0);
            }
        rest.mixedSilent = true;
        return false;
    }

    rest.mixedSilent = false;
    // Returns true if the fade was below 1 at the start of the chunk or is still below 1 at its
    // end.
    const double fadeBefore = routing.fade;
    advanceRoutingFade (n, routingPending);

    // The mix loop is chosen once per chunk from which extra outputs are connected.
    if (wetOut[0] != nullptr)
    {
        if (dryOut[0] != nullptr)
            mixInto<MixRoad::wetAndDryOut> (n);
        else
            mixInto<MixRoad::wetOut> (n);
    }
    else if (dryOut[0] != nullptr)
    {
        mixInto<MixRoad::dryOut> (n);
    }
    else
    {
        mixInto<MixRoad::ownPair> (n);
    }

    checkWetSilence (n);
    return fadeBefore < 1.0 || routing.fade < 1.0;
}

void PairEngine::advanceRoutingFade (int n, bool routingPending)
{
    const double target = routingPending ? 0.0 : 1.0;
    // Falling, the step is the smaller of fade/n and maxStep, so a short remaining fade ends
    // within this chunk: a fade of 0.01 over n = 100 uses 0.0001 per sample. Rising, the step is
    // always maxStep.
    const double step = routingPending && routing.fade > 0.0 ? std::min (routing.fade / n, routing.maxStep)
                                                             : routing.maxStep;
    double fade = routing.fade;

    for (int i = 0; i < n; ++i)
    {
        fade += std::max (-step, std::min (routing.maxStep, target - fade));
        // Values within rounding of the bounds snap to exactly 0 or 1, so the checks against 0 and
        // 1 elsewhere are met.
        if (fade < 1e-9)
            fade = 0.0;
        else if (fade > 0.999999999)
            fade = 1.0;
        // Smoothstep gives the routing gain a soft start and end.
        routingGain[(size_t) i] = smoothstep (fade);
    }

    routing.fade = fade;
}

// Equal-power mix: at mix 0.5 both dry and wet are about 0.707, and dryGain scales only the dry.
// The wet also takes the per-sample routing gain. The own pair holds the sum, or whichever part no
// extra output takes, and is zero when both extra outputs are used.
template <PairEngine::MixRoad road>
void PairEngine::mixInto (int n)
{
    const bool mixMoving = mixRamp.isSmoothing();
    // While the mix ramp rests, the levels come from its target once per chunk.
    double dryLevel = std::cos (pi / 2.0 * mixRamp.getTargetValue()) * dryGain;
    double wetLevel = std::sin (pi / 2.0 * mixRamp.getTargetValue());

    const double* dryLeft = dry.getReadPointer (0);
    const double* dryRight = dry.getReadPointer (1);
    double* ownLeft = wet.getWritePointer (0);
    double* ownRight = wet.getWritePointer (1);
    double* const wetOutLeft = wetOut[0];
    double* const wetOutRight = wetOut[1];
    double* const dryOutLeft = dryOut[0];
    double* const dryOutRight = dryOut[1];

    for (int i = 0; i < n; ++i)
    {
        if (mixMoving)
        {
            const double m = mixRamp.getNextValue();
            dryLevel = std::cos (pi / 2.0 * m) * dryGain;
            wetLevel = std::sin (pi / 2.0 * m);
        }

        const double w = wetLevel * routingGain[(size_t) i];
        const double wetL = w * ownLeft[i];
        const double wetR = w * ownRight[i];
        const double dryL = dryLevel * dryLeft[i];
        const double dryR = dryLevel * dryRight[i];

        if constexpr (road == MixRoad::ownPair)
        {
            ownLeft[i] = dryL + wetL;
            ownRight[i] = dryR + wetR;
        }
        else if constexpr (road == MixRoad::wetOut)
        {
            wetOutLeft[i] = wetL;
            wetOutRight[i] = wetR;
            ownLeft[i] = dryL;
            ownRight[i] = dryR;
        }
        else if constexpr (road == MixRoad::dryOut)
        {
            dryOutLeft[i] = dryL;
            dryOutRight[i] = dryR;
            ownLeft[i] = wetL;
            ownRight[i] = wetR;
        }
        else
        {
            wetOutLeft[i] = wetL;
            wetOutRight[i] = wetR;
            dryOutLeft[i] = dryL;
            dryOutRight[i] = dryR;
            ownLeft[i] = ownRight[i] = 0.0;
        }
    }
}

void PairEngine::applyOutputGain (juce::AudioBuffer<float>& buffer, int n)
{
    const double g0 = outputKnobGain.get (knobGain, outputGainRamp.getCurrentValue());
    outputGainRamp.skip (n);
    const double g1 = outputKnobGain.get (knobGain, outputGainRamp.getCurrentValue());
    // Same per-sample interpolation as the input gain, reaching g1 on the last sample.
    const auto gainAt = [g0, g1, n] (int i) { return g0 == g1 ? g0 : g0 + (g1 - g0) * (i + 1) / n; };

    const double* ownLeft = wet.getReadPointer (0);
    const double* ownRight = wet.getReadPointer (1);
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = buffer.getWritePointer (1);

    // With no extra outputs, or a silent mix and wet, only the own pair can carry sound.
    const bool outsSilent = (wetOut[0] == nullptr && dryOut[0] == nullptr) || (rest.mixedSilent && rest.wetSilent);
    if (outsSilent && outputLimiter.restsOnSilence()
        && (rest.wetSilent || (isSilentBlock (ownLeft, n) && isSilentBlock (ownRight, n))))
    {
        // A resting limiter and a silent own pair mean the host buffer just gets zeros.
        std::fill (outLeft, outLeft + n, 0.0f);
        std::fill (outRight, outRight + n, 0.0f);
        return;
    }

    // The wet and dry outputs take the gain alone; only the own pair passes the limiter.
    for (double* const* out : { wetOut, dryOut })
    {
        if (out[0] == nullptr)
            continue;
        double* left = out[0];
        double* right = out[1];
        for (int i = 0; i < n; ++i)
        {
            const double gain = gainAt (i);
            left[i] *= gain;
            right[i] *= gain;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const double gain = gainAt (i);
        const double a = gain * ownLeft[i];
        const double b = gain * ownRight[i];
        // One limiter gain from the louder channel is applied to both channels, keeping the stereo
        // image.
        const double limit = outputLimiter.next (std::max (std::abs (a), std::abs (b)));
        outLeft[i] = (float) (a * limit);
        outRight[i] = (float) (b * limit);
    }
}

void PairEngine::skipChunkRamps (int n)
{
    // These are the ramps read only at the start of a chunk; skipping them by n keeps them in step
    // with the audio.
    for (auto* ramp : { &expanseRamp, &dimensionRamp, &ascendRamp, &descendRamp, &shimmerRamp, &diffusionRamp,
                        &dampingRamp, &modDepthRamp, &modRateRamp, &hpfRamp, &lpfRamp, &duckingRamp, &tiltRamp,
                        &wowRateRamp, &wowRndRamp })
        ramp->skip (n);
}

// Returns the value before and the value skip returns after advancing n samples.
PairEngine::StartEnd PairEngine::advance (Ramp& ramp, int n)
{
    const float start = ramp.getCurrentValue();
    return { start, ramp.skip (n) };
}
} // namespace twdsp
