#pragma once

#include "PairEngine.h"

#include "processor/PairParameterPush.h"
#include "processor/SpeakerLayout.h"

#include <array>

class VellarisProcessor;

namespace twdsp
{
/** The nine pair engines of the processor. Stand-in with the front pair only: every layout runs
    as stereo on engine 0. */
class SurroundEngine
{
public:
    static constexpr int maxEngines = 9;

    void prepare (const vellaris::SpeakerLayout& output, double sampleRate, int maxBlockSize,
                  vellaris::PairPushContext& context, int numInputChannels);

    /** The per-block parameter push into every engine in use. */
    void pushParameters (VellarisProcessor& processor);

    void process (juce::AudioBuffer<float>& buffer);
    void reset();

    int getEngineCount() const noexcept { return engineCount; }
    bool isMultiChannel() const noexcept { return multiChannel; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getPairOfEngine (int engine) const noexcept { return pairOfEngine[static_cast<size_t> (engine)]; }
    PairEngine& getEngine (int index) noexcept { return engines[static_cast<size_t> (index)]; }

    void setWetPosition (float x, float y) noexcept { wetTarget = { x, y }; }
    void setSourcePosition (float x, float y) noexcept { sourceTarget = { x, y }; }

private:
    struct Position
    {
        float x = 0.0f, y = 0.0f;
    };

    std::array<PairEngine, maxEngines> engines;
    std::array<int, maxEngines> pairOfEngine {};
    int engineCount = 1;
    bool multiChannel = false;
    int maxBlockSize = 1;
    Position wetTarget, sourceTarget;
};
} // namespace twdsp
