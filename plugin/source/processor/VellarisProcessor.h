#pragma once

#include "ChannelMonitor.h"
#include "EngineGate.h"
#include "HostBypass.h"
#include "Meters.h"
#include "ParameterLayout.h"
#include "ParameterValueCache.h"
#include "RoutingCode.h"
#include "FrequencyAnalyser.h"
#include "StateBlob.h"

#include "diagnostics/Diagnostics.h"
#include "dsp/reverse/ImpulseRenderer.h"
#include "dsp/surround/SpeakerLayout.h"
#include "dsp/surround/SurroundEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

/** The plug-in's processor: owns the parameters, the signal engine, the reverse-job thread and
    every piece of non-parameter state. The plain state below is shared with the editor, the
    presets and the report, so every field read across threads is an atomic. */
class VellarisProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    VellarisProcessor();
    ~VellarisProcessor() override;

    const juce::String getName() const override { return "VELLARIS"; }

    /** A sample rate outside the playable range is refused: the engine stays as it was, and
        blocks pass the input on untouched by it until a preparation at a playable rate. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Asked by the VST3 wrapper before it takes a host's process setup: false refuses the rate.
        A refused setup stands until the host sets up another, so that activating the plug-in
        anyway, at the rate it had before, is refused too. */
    bool acceptsHostSampleRate (double sampleRate);

    /** The latency a host reads, on any thread: that of the last preparation, or of the rate the
        host has set up since; 0 while blocks pass their input through. It is right from the
        moment a preparation ends, while getLatencySamples, which tells the host, may wait for the
        message thread. */
    int getHostLatencySamples() const noexcept { return hostLatency.load (std::memory_order_acquire); }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** The host's bypass: the input, held back by the latency the plug-in reports, with a short
        crossfade on each switch; the plug-in plays on underneath. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** 60 s once prepared at a rate it plays; none before, or while it passes its input through. */
    double getTailLengthSeconds() const override { return enginePlayable.load (std::memory_order_acquire) ? 60.0 : 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 hosts list the one program by name; an empty name fails their program scan.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameterTree; }
    const vellaris::ParameterValueCache& getParameterValues() const noexcept { return parameterValues; }
    twdsp::SurroundEngine& getSurroundEngine() noexcept { return surroundEngine; }
    tw::Diagnostics& getDiagnostics() noexcept { return diagnostics; }

    int getRoutingCode() const noexcept { return routingCode.load (std::memory_order_relaxed); }
    std::uint32_t getLinkMask() const noexcept { return linkMask.load (std::memory_order_relaxed); }
    int getLinkLeader() const noexcept { return linkLeader.load (std::memory_order_relaxed); }

    /** Message thread: sets the shimmer path and character position at once, as host gestures. */
    void setRouting (bool shimmerBeforeReverb, int charPos);

    /** Writes a normalised value with a host gesture, unless it is already within 1e-6. */
    static void setParamIfDifferent (juce::RangedAudioParameter* parameter, float normalisedValue);

    /** Looks a parameter up by ID and writes a value in its own units through setParamIfDifferent. */
    void setParamValueIfDifferent (const juce::String& id, float value);

    //==============================================================================
    // Speaker-pair linking (message thread). Linked pairs play the values of the link leader,
    // the lowest linked pair; a pair that joins or leaves first takes the leader's settings.
    // Pair indices outside 0..8 are refused.
    void setPairLinked (int pair, bool linked);
    void setLinkMask (std::uint32_t mask);
    /** Mask and leader only: no copying, no counter, no parameter change. */
    void setLinkMaskSilently (std::uint32_t mask);
    /** Copies every per-pair parameter of one pair to another, as host gestures. */
    void copyPairSettings (int fromPair, int toPair);

    /** Copies single per-pair parameters between two speaker pairs. */
    struct PairCopy
    {
        VellarisProcessor& processor;
        int fromPair, toPair;

        void copyParamBetween (const juce::String& id) const;
    };

    void setUserPresetName (const juce::String& name);
    juce::String getUserPresetName() const;

    /** Every 16 ms: refreshes the routing code and tells the host when the speaker pairs or the
        latency of a preparation on another thread changed. */
    void timerCallback() override;

    /** Renders and loads the reverse responses of every engine in use, under the job mutex. */
    void runReverseJobs (bool offline);

    //==============================================================================
    // Shared non-parameter state (message thread, host threads and the audio thread).
    std::atomic<bool> hissEnabled { false };
    std::atomic<int> presetIndex { 0 };
    std::atomic<bool> autoGainEnabled { false };
    std::atomic<bool> ascendDescendLinked { false };
    std::atomic<bool> editorShowing { false };
    vellaris::params::ActivePairMask activePairMask { 0x1FF };

    std::atomic<int> surroundPair { 0 };
    std::atomic<std::uint32_t> linkMask { 511 };
    std::atomic<int> linkLeader { 0 };
    std::atomic<int> linkChangeCount { 0 };
    std::atomic<int> uiStateChangeCount { 0 };
    std::atomic<int> lowerPanel { 0 };
    std::atomic<int> modView { 0 };

    vellaris::ChannelMonitor monitor; // mute and solo masks, per-channel levels and gains

    std::atomic<int> layoutChangeCount { 0 };
    std::atomic<int> outputChannelCount { 2 };
    std::atomic<bool> resetRequested { false };
    std::atomic<int> routingCode { vellaris::routing::defaultCode };

    vellaris::MeterBlock meters;
    std::atomic<int> processCallCount { 0 };
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };

    /** The output channels of the viewed speaker pair, (0, 1) when the layout has none. */
    vellaris::MeteredChannels getMeteredChannelPair() const;

    /** A copy of the output layout, taken under its lock. */
    vellaris::SpeakerLayout getOutputLayout() const;

    /** The output layout of the last preparation (stereo before the first) as JSON for the page. */
    juce::String getSpeakerLayoutJson() const;

private:
    class ReverseWorker : public juce::Thread
    {
    public:
        explicit ReverseWorker (VellarisProcessor& owner) : juce::Thread ("VELLARIS reverse"), processor (owner) {}
        ~ReverseWorker() override = default;
        void run() override;

    private:
        VellarisProcessor& processor;
    };

    void changeLinkMask (std::uint32_t newMask);

    void updateRoutingCode();

    /** What every speaker pair's engine plays next, from the parameter cache, routing and links. */
    twdsp::SurroundEngine::SettingsOfPairs settingsOfEveryPair() const noexcept;
    void cacheParameterValues();

    /** Rebuilds the engine for a preparation, with no block inside it; returns the latency. */
    int prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock);
    /** Keeps blocks out of the engine until a playable preparation; says so once per rate. */
    void refusePreparation (double sampleRate);
    void reportLatency (int samples);

    // The block road.
    void processHostBlock (juce::AudioBuffer<float>& buffer, bool bypassed);
    /** The engine's part of a block, on its cleaned input, in place. */
    void play (juce::AudioBuffer<float>& buffer);
    void cleanNonFiniteInput (juce::AudioBuffer<float>& buffer, int channels);
    void pushPositions();
    void runOfflineReverseJobs();
    void gateReversePlayback();
    void processAudio (juce::AudioBuffer<float>& buffer);
    void clearNonFiniteOutput (juce::AudioBuffer<float>& buffer);

    // State blob.
    vellaris::state::StateFields captureStateFields() const;
    void applyRestoredState (const vellaris::state::StateFields& fields);

    // Meters, channel monitor and analyser.
    void updateInputMeters (const juce::AudioBuffer<float>& buffer);
    void updateOutputMeters (const juce::AudioBuffer<float>& buffer);
    void applyMonitorStage (juce::AudioBuffer<float>& buffer);
    void feedAnalyser (const juce::AudioBuffer<float>& buffer);

    juce::SpinLock userPresetLock;
    juce::String userPresetName;
    std::uint32_t lastNotifiedPairMask = 0x1FF;

    juce::AudioProcessorValueTreeState parameterTree;
    twdsp::SurroundEngine surroundEngine;
    twdsp::PairEngine& frontEngine;
    vellaris::ParameterValueCache parameterValues;
    tw::Diagnostics diagnostics { tw::Diagnostics::defaultLogFile() };

    // Hosts prepare and release from any thread, even two at once or while another thread still
    // processes: preparations take turns, and the gate keeps blocks out of an engine being rebuilt.
    std::mutex lifecycleMutex;
    vellaris::EngineGate engineGate;
    std::atomic<int> preparedLatency { 0 };
    vellaris::HostBypass hostBypass;
    std::atomic<int> hostLatency { 0 };

    // False until a preparation at a playable rate, and after a refused one: blocks then pass
    // their input on without touching the engine.
    std::atomic<bool> enginePlayable { false };
    std::atomic<bool> hostRateRefused { false };
    std::optional<double> loggedRefusal; // the rate last refused in the log (lifecycleMutex)

    std::mutex reverseJobMutex;
    twdsp::ImpulseRenderer impulseRenderer;
    ReverseWorker reverseWorker { *this };

    mutable juce::SpinLock layoutLock;
    vellaris::SpeakerLayout outputLayout;

    vellaris::FrequencyAnalyser analyser { meters };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellarisProcessor)
};

/** The VST3 wrapper's word of a host block longer than the host set up, which it cuts into
    pieces (or silences): the statistics still count it. Audio thread. Defined here as
    createPluginFilter is; cmake/patches/02-juce-vst3-block-length.patch declares it. */
void JUCE_CALLTYPE pluginNoteOversizeHostBlock (juce::AudioProcessor& processor, int numSamples) noexcept;

/** The VST3 wrapper's answer to a host asking for the latency, on any thread (defined here as
    createPluginFilter is; cmake/patches/05-juce-vst3-latency.patch asks it). */
int JUCE_CALLTYPE pluginLatencySamples (const juce::AudioProcessor& processor) noexcept;

/** The VST3 wrapper's question before it takes a host's process setup (defined here as
    createPluginFilter is; cmake/patches/04-juce-vst3-sample-rate.patch asks it). */
bool JUCE_CALLTYPE pluginAcceptsSampleRate (juce::AudioProcessor& processor, double sampleRate);
