#pragma once

#include "dsp/common/AlignmentDelay.h"
#include "dsp/common/EnvelopeLimiter.h"
#include "dsp/common/LastResult.h"
#include "dsp/common/ModDelay.h"
#include "dsp/common/OnOffFade.h"
#include "dsp/core/CoreParameters.h"
#include "dsp/core/ReverbCoreHost.h"
#include "dsp/core/SizeMorphGroup.h"
#include "dsp/engine/ChainRest.h"
#include "dsp/engine/PairChunkScratch.h"
#include "dsp/engine/PairSettings.h"
#include "dsp/reverse/ReverseStage.h"
#include "dsp/stages/character/CharacterOrderTable.h"
#include "dsp/stages/character/DerezStage.h"
#include "dsp/stages/character/DriveBandSplit.h"
#include "dsp/stages/character/NubriaLevelMatch.h"
#include "dsp/stages/character/NubriaStage.h"
#include "dsp/stages/character/TapeDrive.h"
#include "dsp/stages/character/TubeDrive.h"
#include "dsp/stages/character/WowDelay.h"
#include "dsp/stages/Ducker.h"
#include "dsp/stages/HighLowPassFilters.h"
#include "dsp/stages/OctaveShifter.h"
#include "dsp/stages/PairPositioner.h"
#include "dsp/stages/PreDelay.h"
#include "dsp/stages/TiltEq.h"
#include "dsp/types/AlgorithmSlotBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace twdsp
{
/** The effect chain of one speaker pair: two channels in, the same two out, in place. It plays
    the settings handed over before each block; the chain reads them by name through the base. */
class PairEngine : public PairSettings
{
public:
    PairEngine();

    void prepare (double sampleRate, int maxBlockSize);

    /** Before prepare: work in these buffers instead of owning them, shared with engines that run
        one after another on the same thread; prepare sizes it for its block size. Null: own them. */
    void shareChunkScratch (PairChunkScratch* scratch) noexcept { sharedScratch = scratch; }

    /** Runs a host block, cut into chunks of at most the prepared size (and longestChunk). */
    void process (juce::AudioBuffer<float>& buffer);

    /** One chunk on channels 0 and 1; ignored with fewer than two channels, no samples, more
        samples than the prepared size, or before prepare. */
    void processChunk (juce::AudioBuffer<float>& buffer);

    /** Clears every stage's memory between blocks; the ramps keep their values. */
    void reset();

    /** Decorrelates this pair from the others through its index. */
    void applyPairIndex();

    /** Hands the reverse stage the render request built from the unsmoothed members. */
    void updateReverseRequest();

    /** Another thread than the audio thread, never while the engine is prepared: the reverb type
        objects the slots have finished with are cleared and their memory goes back to the system.
        Returns how many objects it released. */
    int releaseIdleMemory() noexcept { return prepared ? slotBank.releaseIdleMemory() : 0; }

    /** The longest chunk the chain runs at once, and the delay of the shimmer's loop: the loop
        feeds back what the ascend shifter wrote exactly this many samples earlier, so chunks never
        exceed it and the sound does not depend on how the host cuts its blocks. */
    static constexpr int longestChunk = 512;

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The look-ahead of the ducker: the delay of everything the engine outputs. */
    int getLatencySamples() const noexcept { return ducker.getDelaySamples(); }
    /** The latency prepare gives at a sample rate, known before preparing. */
    static int latencySamplesAt (double sampleRate) noexcept { return Ducker::delaySamplesAt (sampleRate); }

    ReverseStage& getReverseStage() noexcept { return reverseStage; }
    const AlgorithmSlotBank& getSlotBank() const noexcept { return slotBank; }

    /** Takes the settings the next blocks play; the engine ramps toward the new values. */
    void setSettings (const PairSettings& settings) noexcept { (PairSettings&) (*this) = settings; }
    const PairSettings& getSettings() const noexcept { return *this; }

    //==============================================================================
    // Where this engine stands among the pairs, set by the surround engine or the processor.
    int pairIndex = 0;
    double dryGain = 1.0;
    double wetPositionX = 0.0, sourcePositionX = 0.0;

    /** When set, the final mix writes its wet or dry part there instead of the own pair. */
    double* wetOut[2] { nullptr, nullptr };
    double* dryOut[2] { nullptr, nullptr };

    /** With false, character stages always run in full instead of resting on silence; for
        comparing the two. */
    void setCharacterRestAllowed (bool allowed) noexcept { rest.setCharacterRestAllowed (allowed); }
    /** Whether a character stage rested in the last chunk. */
    bool didCharacterRest() const noexcept { return rest.didCharacterRest(); }

    /** With false, the chain's stages never pass a silent chunk as known silence but always run
        in full; for comparing the two. */
    void setChainRestAllowed (bool allowed) noexcept
    {
        rest.setRestAllowed (allowed);
        ascendShifter.setRestAllowed (allowed);
        descendShifter.setRestAllowed (allowed);
    }
    /** Whether the last chunk went through the whole chain as known silence. */
    bool didChainRest() const noexcept { return rest.mixedSilent; }

    /** With false, the reverb types never rest once their tails have died away but always run in
        full; for comparing the two. */
    void setTypeRestAllowed (bool allowed) noexcept;
    /** Whether the reverb type rested in the last chunk: it only moved its clocks on. */
    bool didTypeRest() const noexcept { return rest.typeRested; }

    /** The gain law of the input and output knobs: 0..1 spans -60 dB to +6 dB, 0.001 and below
        is silence. */
    static double knobGain (double knob) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct RampBinding
    {
        Ramp* ramp;
        const float* member;
        double seconds;
    };

    struct RoutingState
    {
        double fade = 1.0;
        double maxStep = 0.0;
        bool shimmerBeforeReverb = false;
        int characterPosition = 2;
        int characterOrder = 0;
        bool firstChunk = true;
    };

    struct StartEnd
    {
        float start, end;
    };

    /** What the start of a chunk decides for the rest of it: the routing it plays, the shimmer's
        amounts, the core's controls and the wet pair's channels. */
    struct ChunkPlan
    {
        bool routingPending = false;
        bool shimmerFirst = false;
        int position = 0;
        /** The last character position with the default order, which takes its own road. */
        bool lastPositionRoad = false;
        double ascendAmount = 0.0, descendAmount = 0.0;
        MorphParameters morph;
        float targetSize = 0.0f, currentSize = 0.0f;
        double* wetLeft = nullptr;
        double* wetRight = nullptr;
    };

    void prepareStages (int blockSize);
    /** The chunk's buffers, own or shared, the routing gains and the shimmer's ring. */
    void prepareChunkBuffers (int blockSize);

    // The road of one chunk.
    /** Takes up the settings and the input gain's output into the dry and wet pairs. */
    ChunkPlan beginChunk (const juce::AudioBuffer<float>& buffer, int n);
    void runStagesBeforeReverb (const ChunkPlan& plan, int n);
    /** The reverb's input saved, the reverb types and the short-decay blend, inside the reverb fade. */
    void runReverbSection (const ChunkPlan& plan, int n);
    void runReverbTypes (const ChunkPlan& plan, int n, bool inputSilent);
    void runStagesAfterReverb (const ChunkPlan& plan, int n);
    void runLastPositionBeforeDucking (int n);
    /** The NUBRIA stage, wow and derez on the mixed output. */
    void runNubriaOnMix (bool routingMoving, int n);
    void setRampTargets();
    bool detectRoutingChange();
    void applyInputGain (const juce::AudioBuffer<float>& buffer, int n);
    void readShimmerRing (int n);
    void runCore (int n, float targetSize, float currentSize, const MorphParameters& morph);
    bool coreRestsOnSilence (float targetSize) noexcept;
    bool currentCoreHostSleeps() noexcept;
    void letReverbRestOnlyBelowFloats (bool belowFloats) noexcept;
    /** After a stage wrote the wet pair: whether it is known to hold silence. */
    void checkWetSilence (int n) noexcept { rest.wetSilent = rest.holdsSilence (wet, n); }
    /** inputKnownSilent: the reverb input is known to hold only zeros. */
    bool runAlgorithmSlots (int n, bool inputKnownSilent);
    /** inputSilent: the reverb input holds only zeros. */
    void runShortDecayModDelay (int n, bool inputSilent);
    void runAscend (double amount, int n);

    /** Runs a shifter on the wet pair into shifterOut; a shifter that falls silent is reset once. */
    bool runShifter (OctaveShifter& shifter, bool& silenced, bool up, double amount, int n);
    void applyDucking (int n);
    void alignDry (int n);
    /** The routing fade and the mix of the dry and wet pairs; returns whether the routing fade
        was or is below 1 in this chunk. */
    bool mixDryAndWet (int n, bool routingPending);
    /** Moves the routing fade over the chunk, its gain per sample into routingGain. */
    void advanceRoutingFade (int n, bool routingPending);

    /** Where the mix writes its dry and wet parts: the own pair, or the wet or dry outputs. */
    enum class MixRoad
    {
        ownPair,
        wetOut,
        dryOut,
        wetAndDryOut
    };
    template <MixRoad road>
    void mixInto (int n);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int n);
    void skipChunkRamps (int n);

    template <typename Stage>
    void runInFade (const OnOffFade& fade, juce::AudioBuffer<double>& saved, int n, Stage&& stage);

    // Chain stages.
    void runPredelay (int n);
    void runFilters (double* left, double* right, int n);
    void updateFilterCoefficients();
    void runDescend (double amount, int n);
    void runCharacterChain (int n);
    void runDrive (int n);
    void runDriveModes (int n);
    void takeDriveModeSnap() noexcept;
    void runNubria (int n);
    void prepareNubriaControls (int n);
    void runNubriaStage (int n);
    void runWowAndDerez (int n);
    void runDerez (int n);
    void applyWetPosition (int n);
    void applySourcePosition (int n);

    static StartEnd advance (Ramp& ramp, int n);

    // Character stages rest by groups (ChainRest).
    bool characterGroupRests (ChainRest::CharacterGroup group, double inputPeak, int n) noexcept;
    void noteCharacterRun (ChainRest::CharacterGroup group, bool inputSilent, int n) noexcept;

    bool idleCharacterStage (CharacterStage stage, int n);
    bool idleDrive (int n);
    void idleNubriaStage (int n);
    void idleWowAndDerez (int n);
    void runNubriaStageInFade (int n);
    void runWowAndDerezInFade (int n);

    //==============================================================================
    ReverbCoreHost coreHost;
    TiltEq tilt;
    OctaveShifter ascendShifter, descendShifter;
    TapeDrive tapeDrive;
    TubeDrive tubeDrive;
    NubriaStage nubriaStage;
    Ducker ducker;
    AlignmentDelay dryAlignment;
    ModDelay modDelay;
    WowDelay wowDelay;
    SizeMorphGroup morphGroup;
    ReverseStage reverseStage;
    AlgorithmSlotBank slotBank;
    DerezStage derezStage;
    NubriaLevelMatch levelMatch;
    PreDelay preDelay;
    HighLowPassFilters filters;
    DriveBandSplit driveBandSplit;
    PairPositioner wetPositioner { false }, sourcePositioner { true };

    Ramp mixRamp, dimensionRamp, expanseRamp, ascendRamp, descendRamp, driveRamp, nubriaRamp, shimmerRamp,
        inputGainRamp, outputGainRamp, diffusionRamp, dampingRamp, modDepthRamp, modRateRamp, hpfRamp, lpfRamp,
        duckingRamp, tiltRamp, hissRamp, saturationRamp, wowRateRamp, wowRndRamp, derezRamp;
    std::array<RampBinding, 23> ramps;
    bool rampSnap = true;

    OnOffFade reverbFade, shimmerFade, characterFade;
    bool onOffSnap = true;

    OnOffFade coreFade;
    bool coreSnap = true;

    RoutingState routing;

    double driveModeFade = 0.0;
    double driveModeStep = 0.0;
    bool driveModeSnap = true;

    // The short-decay blend's weight in the last chunk. After prepare and reset the first chunk
    // starts at its own weight, not from a fully modulated copy over however long it is.
    static constexpr float noModDelayWeight = -1.0f;
    float modDelayWeight = noModDelayWeight;

    juce::AudioBuffer<double> dry, wet, shifterOut, reverbInput, driveCopy, reverbSaved, characterSaved, bankOut;
    PairChunkScratch* sharedScratch = nullptr;

    /** The buffers above that hold nothing from one chunk to the next. */
    std::array<juce::AudioBuffer<double>*, PairChunkScratch::numBuffers> chunkBuffers() noexcept
    {
        return { &dry, &wet, &shifterOut, &reverbInput, &driveCopy, &reverbSaved, &characterSaved, &bankOut };
    }
    std::vector<double> routingGain;

    juce::AudioBuffer<double> shimmerRing;
    int shimmerMask = 0;
    int shimmerWrite = 0;

    ChainRest rest;

    EnvelopeLimiter outputLimiter, shimmerLimiter;
    bool ascendSilenced = false, descendSilenced = false;
    bool nubriaAudible = false;

    ShortDecaySettings shortDecay { true, 3.0f, 0.6f, 0.35f };
    LastResult<float, float, float, float> coreDecay;
    LastResult<double, double> inputKnobGain, outputKnobGain;
    LastResult<RenderParameters, float, float, float, float, float, float> reverseRequest;
    static constexpr float morphSeconds = 0.25f;
    static constexpr float modulationDepthScale = 80.0f;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (PairEngine)
};

/** Runs a stage on the wet pair; while the fade moves, blends it against its saved input. */
template <typename Stage>
void PairEngine::runInFade (const OnOffFade& fade, juce::AudioBuffer<double>& saved, int n, Stage&& stage)
{
    if (fade.fullyOn())
    {
        stage();
        return;
    }

    for (int c = 0; c < 2; ++c)
        saved.copyFrom (c, 0, wet, c, 0, n);

    stage();
    fade.blend (saved.getReadPointer (0), saved.getReadPointer (1), wet.getWritePointer (0), wet.getWritePointer (1), n);
}
} // namespace twdsp
