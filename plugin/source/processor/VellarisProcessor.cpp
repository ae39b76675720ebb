/*
 * The plug-in's audio processor. It owns the parameter tree and a surround engine whose first pair
 * engine plays stereo, along with bypass blending, meters, an analyser and a worker thread for
 * reverse renders. Preparation runs under a lifecycle mutex with an engine gate shut, so blocks
 * that arrive meanwhile are cleared. Each later block is cleaned of unusable input, split into
 * pieces for bypass blending and passed through play. play pushes the settings, gates reverse
 * playback, processes the audio and silences non-finite output, requesting a reset for the next
 * block. A 16 ms timer passes latency and pair changes to the host on the message thread. The free
 * functions at the end answer the wrapper's questions.
 */
#include "VellarisProcessor.h"

#include "BusLayoutPolicy.h"
#include "PairSettingsOfValues.h"
#include "RoutingCode.h"
#include "SpeakerLayoutJson.h"
#include "dsp/common/BlockPieces.h"
#include "dsp/common/PlayableSampleRates.h"
#include "dsp/common/SilentBlock.h"
#include "dsp/surround/SpeakerPairMap.h"
#include "editor/VellarisEditor.h"

#include <cmath>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

VellarisProcessor::VellarisProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, "VellarisParameters", vellaris::params::createParameterLayout (&activePairMask)),
      frontEngine (surroundEngine.getEngine (0)),
      outputLayout (vellaris::buildSpeakerLayout (juce::AudioChannelSet::stereo()))
{
    // parameterValues is built before the timer starts, because timerCallback reads its globals
    // through updateRoutingCode.
    cacheParameterValues();
    startTimer (16);
    reverseWorker.startThread (juce::Thread::Priority::low);
}

VellarisProcessor::~VellarisProcessor()
{
    // The timer stops first. notify wakes the worker from its 20 ms wait so it sees the exit flag,
    // and stopThread waits up to 5000 ms for it.
    stopTimer();
    reverseWorker.signalThreadShouldExit();
    reverseWorker.notify();
    reverseWorker.stopThread (5000);
}

juce::AudioProcessorEditor* VellarisProcessor::createEditor()
{
    return new VellarisEditor (*this);
}

void VellarisProcessor::cacheParameterValues()
{
    parameterValues.build (parameterTree);
}

//==============================================================================
void VellarisProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate the processor cannot play, or one acceptsHostSampleRate already refused, leaves the
    // engine unplayable; blocks then pass through cleaned, with 0 latency reported.
    if (! twdsp::PlayableSampleRates::contains (sampleRate) || hostRateRefused.load())
    {
        refusePreparation (sampleRate);
        reportLatency (0);
        return;
    }

    const int latency = prepareEngine (sampleRate, maximumExpectedSamplesPerBlock);

    // Outside the locks: a host told at once may activate the plug-in again from inside the call.
    reportLatency (latency);
    diagnostics.notePrepare (*this, sampleRate, maximumExpectedSamplesPerBlock, latency);
}

bool VellarisProcessor::acceptsHostSampleRate (double sampleRate)
{
    const bool playable = twdsp::PlayableSampleRates::contains (sampleRate);
    // Stored for prepareToPlay, which refuses any rate refused here.
    hostRateRefused = ! playable;

    if (playable)
    {
        // What the coming activation will report: a host may read it before activating.
        hostLatency = twdsp::PairEngine::latencySamplesAt (sampleRate);
    }
    else
    {
        refusePreparation (sampleRate);
        reportLatency (0);
    }

    return playable;
}

void VellarisProcessor::refusePreparation (double sampleRate)
{
    const std::lock_guard<std::mutex> lifecycle (lifecycleMutex);
    enginePlayable = false;

    // A playable rate is refused only after the host's own setup was: that refusal is logged.
    if (twdsp::PlayableSampleRates::contains (sampleRate))
        return;

    // NaN never equals itself, so two NaN rates are matched by isnan; the same unplayable rate
    // arriving twice is logged once.
    const bool loggedAlready = loggedRefusal.has_value()
                               && (*loggedRefusal == sampleRate || (std::isnan (*loggedRefusal) && std::isnan (sampleRate)));
    if (loggedAlready)
        return;

    loggedRefusal = sampleRate;
    diagnostics.notePrepareRefused (sampleRate);
}

int VellarisProcessor::prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const std::lock_guard<std::mutex> lifecycle (lifecycleMutex);
    // With the gate shut, processHostBlock clears its buffer instead of touching the engines while
    // they are rebuilt.
    const vellaris::EngineGate::ScopedShut noBlocks (engineGate);
    enginePlayable = false;
    // Cleared so that, after a successful preparation, a later refusal of an earlier rate is
    // logged again.
    loggedRefusal.reset();

    const auto layout = vellaris::buildSpeakerLayout (getChannelLayoutOfBus (false, 0));
    const int numInputChannels = getMainBusNumInputChannels();

    {
        const juce::SpinLock::ScopedLockType lock (layoutLock);
        vellaris::copySpeakerLayout (outputLayout, layout);
    }
    outputChannelCount = layout.count;
    ++layoutChangeCount;

    activePairMask = twdsp::activePairsOf (layout);

    monitor.prepare (layout.channelSet);

    updateRoutingCode();
    resetRequested = false;

    {
        // The same mutex the reverse worker holds, so no render runs while the engines and the
        // impulse renderer are prepared.
        const std::lock_guard<std::mutex> lock (reverseJobMutex);
        surroundEngine.prepare (layout, sampleRate, maximumExpectedSamplesPerBlock, numInputChannels, settingsOfEveryPair());
        impulseRenderer.prepare (sampleRate);
    }

    const int numOutputChannels = getTotalNumOutputChannels();
    hostBypass.prepare (sampleRate, frontEngine.getLatencySamples(), std::max (getTotalNumInputChannels(), numOutputChannels),
                        numOutputChannels, maximumExpectedSamplesPerBlock);

    analyser.prepare (sampleRate);
    enginePlayable = true;
    return frontEngine.getLatencySamples();
}

void VellarisProcessor::releaseResources()
{
    {
        // The same locks, taken in the same order as prepareEngine: lifecycle, gate, then reverse
        // jobs.
        const std::lock_guard<std::mutex> lifecycle (lifecycleMutex);
        const vellaris::EngineGate::ScopedShut noBlocks (engineGate);
        const std::lock_guard<std::mutex> lock (reverseJobMutex);
        surroundEngine.reset();
        hostBypass.reset();
    }

    diagnostics.log ("released");
}

void VellarisProcessor::reportLatency (int samples)
{
    hostLatency = samples;
    // timerCallback calls setLatencySamples whenever preparedLatency differs from the reported
    // latency, which covers preparations off the message thread.
    preparedLatency = samples;

    // VST3 hosts take the news of a change on their message thread; a preparation on any other
    // thread leaves setLatencySamples, which tells them, to the timer (the VST3 wrapper reads
    // hostLatency meanwhile). Without a message loop (offline tools) it is set here.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        setLatencySamples (samples);
}

void VellarisProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, false);
}

void VellarisProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, true);
}

void VellarisProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    processCallCount.fetch_add (1, std::memory_order_relaxed);

    const vellaris::EngineGate::ScopedPass pass (engineGate);
    if (! pass.entered())
    {
        // Another thread is preparing or releasing the engine right now.
        buffer.clear();
        return;
    }

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    const int bufferChannels = buffer.getNumChannels();

    // Mono input is copied to channel 1, so the engine sees the signal on both sides; a buffer
    // already marked cleared is skipped.
    if (numIn == 1 && numOut >= 2 && bufferChannels >= 2 && n > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // Channels with no input of their own may hold leftover data and are cleared; with stereo in
    // and 5.1 out, channels 2 to 5 are cleared.
    for (int channel = std::max (numIn, 2); channel < std::min (numOut, bufferChannels); ++channel)
        buffer.clear (channel, 0, n);

    // Hands the block's end statistics over when the block leaves.
    const tw::ScopedBlockTimer blockTimer (diagnostics, buffer);
    diagnostics.noteBlockStart (*this, buffer);

    // At least two channels are cleaned, since the mono input was copied to channel 1.
    cleanNonFiniteInput (buffer, std::min (std::max (numIn, 2), bufferChannels));

    // Never prepared, or refused the host's rate: the input goes out as it came, cleaned.
    if (! enginePlayable.load (std::memory_order_acquire))
        return;

    hostBypass.setBypassed (bypassed);

    // A buffer wider than the preparation's (which JUCE's wrappers never pass) is only played.
    if (hostBypass.isPlayingAlone() || ! hostBypass.fits (buffer))
    {
        hostBypass.remember (buffer);
        play (buffer);
    }
    else
    {
        // Each piece is no longer than the bypass allows. The played copy runs through the engine.
        // The dry piece is delayed by hostBypass, which was prepared with the front engine's
        // latency, and then blended with the played copy.
        twdsp::forEachPiece (buffer, hostBypass.getLongestPiece(), [this] (juce::AudioBuffer<float>& piece)
        {
            auto played = hostBypass.copyForPlaying (piece);
            hostBypass.delayInput (piece);
            play (played);
            hostBypass.blend (played, piece);
        });
    }

    updateOutputMeters (buffer);

    // The analyser is fed only while an editor shows.
    if (editorShowing.load (std::memory_order_relaxed))
        feedAnalyser (buffer);
}

void VellarisProcessor::play (juce::AudioBuffer<float>& buffer)
{
    // Exchanging resets the flag, so one request causes one reset, after the meters read the input
    // and before processing.
    const bool wasReset = resetRequested.exchange (false);
    surroundEngine.setSettings (settingsOfEveryPair());
    pushPositions();

    if (isNonRealtime())
        runOfflineReverseJobs();

    gateReversePlayback();
    updateInputMeters (buffer);

    if (wasReset)
        surroundEngine.reset();

    processAudio (buffer);
    clearNonFiniteOutput (buffer);
}

//==============================================================================
namespace
{
    /** True when any sample of the range is NaN or infinite (x * 0 is NaN exactly for those). */
    bool holdsNonFinite (const float* samples, int n) noexcept
    {
        // A finite sample times 0 gives 0, while an infinity or NaN gives NaN, so one sum tests
        // the whole range without a branch per sample.
        if (twdsp::isSilentBlock (samples, n))
            return false;

        float probe = 0.0f;
        for (int i = 0; i < n; ++i)
            probe += samples[i] * 0.0f;
        return ! std::isfinite (probe);
    }
} // namespace

void VellarisProcessor::cleanNonFiniteInput (juce::AudioBuffer<float>& buffer, int channels)
{
    // Samples far beyond any real signal (+80 dBFS) would overflow the chain's states as surely
    // as non-finite ones and leave it muted or too loud for seconds: they are dropped too.
    constexpr float saneLimit = 1.0e4f;
    const int n = buffer.getNumSamples();

    for (int channel = 0; channel < channels; ++channel)
    {
        const float* read = buffer.getReadPointer (channel);
        if (twdsp::isSilentBlock (read, n))
            continue;

        // Written as "not within the limit" so NaN, for which every comparison is false, counts
        // too: 2e4 and NaN become 0, while 9999 stays.
        bool unusable = false;
        for (int i = 0; i < n; ++i)
            unusable |= ! (std::abs (read[i]) <= saneLimit);

        if (! unusable)
            continue;

        // The write pointer is taken only for a channel that needs it, since JUCE marks a buffer
        // as not cleared on every write pointer.
        float* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < n; ++i)
            if (! (std::abs (samples[i]) <= saneLimit))
                samples[i] = 0.0f;
    }
}

void VellarisProcessor::clearNonFiniteOutput (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        if (holdsNonFinite (buffer.getReadPointer (channel), n))
        {
            diagnostics.noteNonFiniteOutput (channel);
            // One bad channel silences every channel; the reset runs at the start of the next
            // play.
            buffer.clear();
            resetRequested = true;
            return;
        }
    }
}

void VellarisProcessor::pushPositions()
{
    const auto& globals = parameterValues.globals;
    using vellaris::GlobalValue;
    surroundEngine.setWetPosition (globals[GlobalValue::wetPanX], globals[GlobalValue::wetPanY]);
    surroundEngine.setSourcePosition (globals[GlobalValue::sourcePanX], globals[GlobalValue::sourcePanY]);

    const bool stereo = ! surroundEngine.isMultiChannel();
    // In multichannel mode the front engine's positions are held at 0.
    frontEngine.wetPositionX = stereo ? globals[GlobalValue::wetPanX] : 0.0;
    frontEngine.sourcePositionX = stereo ? globals[GlobalValue::sourcePanX] : 0.0;
}

void VellarisProcessor::runOfflineReverseJobs()
{
    bool pending = false;

    for (int i = 0; i < surroundEngine.getEngineCount(); ++i)
    {
        auto& engine = surroundEngine.getEngine (i);
        engine.updateReverseRequest();

        const auto& stage = engine.getReverseStage();
        const int state = stage.getState();
        // Stale means no response is loaded, or the loaded one belongs to an older request.
        const bool stale = ! stage.hasLoadedResponse() || stage.getLoadedGeneration() != stage.getRequestGeneration();

        if (state == twdsp::ReverseStage::stateDropRequested
            || ((stage.isActive() || state == twdsp::ReverseStage::statePlaying) && stale)
            || (stage.isActive() && stage.awaitsRebuild()))
            pending = true;
    }

    if (pending)
        runReverseJobs (true);
}

void VellarisProcessor::gateReversePlayback()
{
    bool waiting = false;

    for (int i = 0; i < surroundEngine.getEngineCount(); ++i)
    {
        auto& engine = surroundEngine.getEngine (i);
        const auto& stage = engine.getReverseStage();
        const int state = stage.getState();
        const bool ready = state == twdsp::ReverseStage::statePlaying
                           || (state == twdsp::ReverseStage::stateLoaded
                               && stage.getLoadedGeneration() == stage.getRequestGeneration());
        // Any pair with reverse on but not yet ready holds back playback on every pair.
        waiting = waiting || (engine.reverseOn && ! ready);
    }

    // Loaded responses start on every pair together; offline, where the jobs above have loaded
    // them before this block, at once over a quiet core.
    for (int i = 0; i < surroundEngine.getEngineCount(); ++i)
    {
        auto& stage = surroundEngine.getEngine (i).getReverseStage();
        stage.setPlaybackAllowed (! waiting);
        stage.setImmediateStartAllowed (isNonRealtime());
    }
}

void VellarisProcessor::processAudio (juce::AudioBuffer<float>& buffer)
{
    if (! surroundEngine.isMultiChannel())
    {
        frontEngine.process (buffer);
        return;
    }

    surroundEngine.process (buffer);
    // Only the multichannel path passes through the monitor stage.
    applyMonitorStage (buffer);
}

void VellarisProcessor::runReverseJobs (bool offline)
{
    const std::lock_guard<std::mutex> lock (reverseJobMutex);

    bool rendered = false;
    for (int i = 0; i < surroundEngine.getEngineCount(); ++i)
    {
        // Only the realtime worker stops between engines when asked to exit; an offline run
        // finishes every engine.
        if (! offline && reverseWorker.threadShouldExit())
            return;

        auto& stage = surroundEngine.getEngine (i).getReverseStage();
        const int rendersBefore = stage.getRenderCount();
        stage.workerStep (impulseRenderer, offline);
        rendered = rendered || stage.getRenderCount() != rendersBefore;
    }

    // What the engines have finished with goes back to the system off the audio thread, and so
    // does the heap a render's buffers grew, which the allocator would otherwise keep.
    if (! offline)
    {
        surroundEngine.releaseIdleMemory();
#if defined(__GLIBC__)
        // malloc_trim runs only with glibc and only after a render actually ran in this pass.
        if (rendered)
            malloc_trim (0);
#endif
    }
}

void VellarisProcessor::ReverseWorker::run()
{
    while (! threadShouldExit())
    {
        // notify in the destructor cuts this wait short. Offline, the audio thread runs the jobs
        // instead.
        wait (20);

        if (threadShouldExit())
            return;

        if (! processor.isNonRealtime())
            processor.runReverseJobs (false);
    }
}

//==============================================================================
void VellarisProcessor::timerCallback()
{
    // The routing code is refreshed from the parameters on each tick.
    updateRoutingCode();

    if (const int latency = preparedLatency.load(); latency != getLatencySamples())
        setLatencySamples (latency);

    const auto pairs = activePairMask.load();
    // A change in the active pairs tells the host to reread its parameter information.
    if (pairs != lastNotifiedPairMask)
    {
        lastNotifiedPairMask = pairs;
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    }
}

twdsp::SurroundEngine::SettingsOfPairs VellarisProcessor::settingsOfEveryPair() const noexcept
{
    return vellaris::settingsOfEveryPair (parameterValues, getRoutingCode(), getLinkMask(), getLinkLeader());
}

void VellarisProcessor::updateRoutingCode()
{
    using vellaris::GlobalValue;
    const auto& globals = parameterValues.globals;
    routingCode = vellaris::routing::encode (static_cast<int> (std::lround (globals[GlobalValue::charPos])),
                                             globals[GlobalValue::shimmerPath] >= 0.5f);
}

void VellarisProcessor::setParamIfDifferent (juce::RangedAudioParameter* parameter, float normalisedValue)
{
    // A difference under 1e-6 sends nothing, so repeated calls do not spam the host with gestures.
    if (parameter == nullptr || std::abs (parameter->getValue() - normalisedValue) < 1.0e-6f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

void VellarisProcessor::setParamValueIfDifferent (const juce::String& id, float value)
{
    if (auto* parameter = parameterTree.getParameter (id))
    {
        const auto& range = parameter->getNormalisableRange();
        setParamIfDifferent (parameter, range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

void VellarisProcessor::setRouting (bool shimmerBeforeReverb, int charPos)
{
    const int position = std::clamp (charPos, 0, 2);
    setParamValueIfDifferent ("shimmer_path", shimmerBeforeReverb ? 1.0f : 0.0f);
    setParamValueIfDifferent ("char_pos", static_cast<float> (position));
    // Set at once, rather than waiting for the timer to derive it from the two parameters.
    routingCode = vellaris::routing::encode (position, shimmerBeforeReverb);
}

void VellarisProcessor::setUserPresetName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    userPresetName = name;
}

juce::String VellarisProcessor::getUserPresetName() const
{
    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    return userPresetName;
}

vellaris::SpeakerLayout VellarisProcessor::getOutputLayout() const
{
    vellaris::SpeakerLayout copy;
    // Only the copy runs under the spin lock; the JSON is built outside it.
    const juce::SpinLock::ScopedLockType lock (layoutLock);
    vellaris::copySpeakerLayout (copy, outputLayout);
    return copy;
}

juce::String VellarisProcessor::getSpeakerLayoutJson() const
{
    return vellaris::layoutToJson (getOutputLayout());
}

//==============================================================================
bool VellarisProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vellaris::acceptsBusesLayout (layouts);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VellarisProcessor();
}

// Hooks for the plug-in wrapper. A processor of another class is ignored or given the generic
// answer.
void JUCE_CALLTYPE pluginNoteOversizeHostBlock (juce::AudioProcessor& processor, int numSamples) noexcept
{
    if (auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor))
        vellaris->getDiagnostics().noteHostBlockLength (numSamples);
}

int JUCE_CALLTYPE pluginLatencySamples (const juce::AudioProcessor& processor) noexcept
{
    // This can be the latency acceptsHostSampleRate stored before activation, not yet set through
    // setLatencySamples.
    if (const auto* vellaris = dynamic_cast<const VellarisProcessor*> (&processor))
        return vellaris->getHostLatencySamples();

    return processor.getLatencySamples();
}

bool JUCE_CALLTYPE pluginAcceptsSampleRate (juce::AudioProcessor& processor, double sampleRate)
{
    if (auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor))
        return vellaris->acceptsHostSampleRate (sampleRate);

    return twdsp::PlayableSampleRates::contains (sampleRate);
}
