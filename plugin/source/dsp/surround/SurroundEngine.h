#pragma once

#include "dsp/engine/PairEngine.h"
#include "dsp/surround/SpeakerLayout.h"
#include "dsp/surround/SpeakerPairMap.h"
#include "dsp/surround/SurroundPositioner.h"

#include <array>

namespace twdsp
{
/** The processor's signal engine: nine pair engines, one per speaker pair or unpaired speaker
    of the output layout, fed their channels and parameters every block. A stereo input on a
    surround layout is spread to every engine; only the front one passes it dry. The wet and dry
    signals of the ear-level speakers follow the reverb and source positions. */
class SurroundEngine
{
public:
    static constexpr int maxEngines = maxPairEngines;

    /** The settings of every speaker pair, by pair index; each engine plays its pair's row. */
    using SettingsOfPairs = std::array<PairSettings, maxPairEngines>;

    /** Builds the engines for the layout; each starts with its pair's settings. */
    void prepare (const vellaris::SpeakerLayout& output, double sampleRate, int maxBlockSize, int numInputChannels,
                  const SettingsOfPairs& settings);

    /** Hands every engine in use its pair's settings for the next block. */
    void setSettings (const SettingsOfPairs& settings) noexcept;

    /** Runs every engine on its channels, in pieces of at most the prepared block size. */
    void process (juce::AudioBuffer<float>& buffer);
    void reset();

    /** Another thread than the audio thread, never while the engine is prepared: gives back the
        memory that the prepared engines have finished with. Returns how many objects it released. */
    int releaseIdleMemory() noexcept;

    int getEngineCount() const noexcept { return pairMap.engineCount; }
    bool isMultiChannel() const noexcept { return pairMap.multiChannel; }
    int getPairOfEngine (int engine) const noexcept { return pairMap.pairOfEngine[(size_t) engine]; }
    PairEngine& getEngine (int index) noexcept { return engines[(size_t) index]; }
    const SpeakerPairMap& getPairMap() const noexcept { return pairMap; }
    bool isUpmixingFromStereo() const noexcept { return upmixFromStereo; }

    void setWetPosition (float x, float y) noexcept;
    void setSourcePosition (float x, float y) noexcept;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int channels);
    void upmix (juce::AudioBuffer<float>& buffer, int channels, int n);
    void runPairs (juce::AudioBuffer<float>& buffer, int channels, int n, bool wetActive, bool sourceActive);
    void runSingles (juce::AudioBuffer<float>& buffer, int channels, int n, bool wetActive, bool sourceActive);
    void routePositionedOutputs (PairEngine& engine, int left, int right, bool wetActive, bool sourceActive);

    PairChunkScratch chunkScratch; // the engines run one after another: one set of working buffers
    std::array<PairEngine, maxEngines> engines;
    vellaris::SpeakerLayout layout;
    SpeakerPairMap pairMap;
    SurroundPositioner positioner;
    juce::AudioBuffer<float> singleScratch;
    bool upmixFromStereo = false;
    int maxBlockSize = 1;
};
} // namespace twdsp
