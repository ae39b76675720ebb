/*
 * Drives one pair engine per speaker pair or unpaired speaker of the output layout. prepare builds
 * the pair map and gives each engine in use its pair's settings, the shared scratch and the block
 * size. process cuts the buffer into pieces no longer than that size. For each piece it may spread
 * a stereo input over the layout, opens the positioner's wet and source blocks, runs the paired
 * and single engines in place, then lets the positioner add and limit the moved signals. prepare
 * must run before process, since the map, the scratch sizes and the routes all come from it.
 */
#include "dsp/surround/SurroundEngine.h"

#include "dsp/common/BlockPieces.h"

namespace twdsp
{
void SurroundEngine::prepare (const vellaris::SpeakerLayout& output, double sampleRate, int newMaxBlockSize,
                              int numInputChannels, const SettingsOfPairs& settings)
{
    vellaris::copySpeakerLayout (layout, output);
    // Pieces never exceed this, so the engines and the single-speaker scratch only need this many
    // samples; a host size of 0 still gives 1.
    maxBlockSize = std::clamp (newMaxBlockSize, 1, PairEngine::longestChunk);
    // Upmixing needs at least three speakers and a mono or stereo input; a stereo layout keeps its
    // input as it is.
    upmixFromStereo = layout.count >= 3 && (numInputChannels == 1 || numInputChannels == 2);

    pairMap.assign (layout);
    chunkScratch.prepare (maxBlockSize);

    for (int i = 0; i < pairMap.engineCount; ++i)
    {
        auto& engine = engines[(size_t) i];
        const int pair = pairMap.pairOfEngine[(size_t) i];

        // When upmixing, every engine but the front pair's has dry gain 0, so the spread input is
        // heard dry only from the front speakers.
        engine.dryGain = upmixFromStereo && pair != 0 ? 0.0 : 1.0;
        // A negative pair index is clamped to 0 so the settings lookup stays in range.
        engine.pairIndex = std::max (pair, 0);
        engine.setSettings (settings[(size_t) engine.pairIndex]);
        engine.shareChunkScratch (&chunkScratch);
        engine.prepare (sampleRate, maxBlockSize);
        engine.wetOut[0] = engine.wetOut[1] = nullptr;
        engine.dryOut[0] = engine.dryOut[1] = nullptr;
    }

    // Resized and cleared only when the block size changes, so repeated prepares at the same size
    // keep the allocation.
    if (singleScratch.getNumSamples() != maxBlockSize)
    {
        singleScratch.setSize (2, maxBlockSize);
        singleScratch.clear();
    }

    positioner.prepare (sampleRate, maxBlockSize, pairMap.multiChannel);
}

void SurroundEngine::setSettings (const SettingsOfPairs& settings) noexcept
{
    for (int i = 0; i < pairMap.engineCount; ++i)
    {
        const int pair = std::max (pairMap.pairOfEngine[(size_t) i], 0);
        engines[(size_t) i].setSettings (settings[(size_t) pair]);
    }
}

void SurroundEngine::setWetPosition (float x, float y) noexcept
{
    positioner.wet.targetX = x;
    positioner.wet.targetY = y;
}

void SurroundEngine::setSourcePosition (float x, float y) noexcept
{
    positioner.source.targetX = x;
    positioner.source.targetY = y;
}

void SurroundEngine::process (juce::AudioBuffer<float>& buffer)
{
    // A buffer with fewer channels than the layout limits every loop below; groups on channels
    // past it are skipped.
    const int channels = std::min (buffer.getNumChannels(), layout.count);
    forEachPiece (buffer, maxBlockSize, [this, channels] (juce::AudioBuffer<float>& piece) { processPiece (piece, channels); });
}

void SurroundEngine::processPiece (juce::AudioBuffer<float>& buffer, int channels)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Upmixing reads channels 0 and 1 as left and right, so the buffer needs at least two
    // channels.
    if (upmixFromStereo && channels > 1)
        upmix (buffer, channels, n);

    // Both blocks are begun before any engine runs, because the routes set in runPairs and
    // runSingles depend on whether each is active.
    const bool wetActive = positioner.beginWetBlock (n, pairMap);
    const bool sourceActive = positioner.beginSourceBlock (n, pairMap);

    runPairs (buffer, channels, n, wetActive, sourceActive);
    runSingles (buffer, channels, n, wetActive, sourceActive);

    // When neither position moves anything, the engines' in-place outputs stand as they are.
    if (wetActive || sourceActive)
        positioner.mix (buffer, channels, n, pairMap, wetActive, sourceActive);
}

void SurroundEngine::upmix (juce::AudioBuffer<float>& buffer, int channels, int n)
{
    using FVO = juce::FloatVectorOperations;
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);

    // Every pair except the front one gets a copy of left and right; pairs with channels past the
    // buffer are left alone.
    for (int i = 0; i < pairMap.pairCount; ++i)
    {
        const auto& pair = pairMap.pairChannels[(size_t) i];
        if (pairMap.pairOfEngine[(size_t) pair.engine] == 0 || pair.left >= channels
            || pair.right >= channels)
            continue;

        FVO::copy (buffer.getWritePointer (pair.left), left, n);
        FVO::copy (buffer.getWritePointer (pair.right), right, n);
    }

    // Each single speaker gets the two sides at half level each, e.g. left 0.8 and right 0.2 give
    // 0.5.
    for (int i = 0; i < pairMap.singleCount; ++i)
    {
        const int channel = pairMap.singleChannels[(size_t) i].channel;
        if (channel >= channels)
            continue;

        float* out = buffer.getWritePointer (channel);
        for (int j = 0; j < n; ++j)
            out[j] = 0.5f * left[j] + 0.5f * right[j];
    }
}

void SurroundEngine::routePositionedOutputs (PairEngine& engine, int left, int right, bool wetActive,
                                             bool sourceActive)
{
    // A single speaker sends its engine's right side to the discard channel.
    const auto route = [&] (double* (&out)[2], bool active, auto scratchOf)
    {
        // Both channels must be positioned, so a group with a speaker outside positioning, such as
        // the LFE, gets no scratch routes.
        const int l = pairMap.positionedIndexOf (left);
        const int r = right >= 0 ? pairMap.positionedIndexOf (right) : SurroundPositioner::discardChannel;
        const bool positioned = active && l >= 0 && r >= 0;
        // An inactive or unpositioned case sets both routes to null, replacing whatever the
        // previous piece set.
        out[0] = positioned ? scratchOf (l) : nullptr;
        out[1] = positioned ? scratchOf (r) : nullptr;
    };

    route (engine.wetOut, wetActive, [this] (int index) { return positioner.wetScratch (index); });
    route (engine.dryOut, sourceActive, [this] (int index) { return positioner.dryScratch (index); });
}

void SurroundEngine::runPairs (juce::AudioBuffer<float>& buffer, int channels, int n, bool wetActive,
                               bool sourceActive)
{
    for (int i = 0; i < pairMap.pairCount; ++i)
    {
        const auto& pair = pairMap.pairChannels[(size_t) i];
        if (pair.left >= channels || pair.right >= channels)
            continue;

        auto& engine = engines[(size_t) pair.engine];
        routePositionedOutputs (engine, pair.left, pair.right, wetActive, sourceActive);

        // The view wraps the buffer's own channel pointers, so the engine processes the pair in
        // place.
        float* pointers[] { buffer.getWritePointer (pair.left), buffer.getWritePointer (pair.right) };
        juce::AudioBuffer<float> view (pointers, 2, n);
        engine.processChunk (view);
    }
}

void SurroundEngine::runSingles (juce::AudioBuffer<float>& buffer, int channels, int n, bool wetActive,
                                 bool sourceActive)
{
    // A two-channel view over the first n samples of singleScratch; prepare sized it to the block
    // size, which n never exceeds.
    juce::AudioBuffer<float> scratch (singleScratch.getArrayOfWritePointers(), 2, n);

    for (int i = 0; i < pairMap.singleCount; ++i)
    {
        const auto& single = pairMap.singleChannels[(size_t) i];
        if (single.channel >= channels)
            continue;

        auto& engine = engines[(size_t) single.engine];
        routePositionedOutputs (engine, single.channel, -1, wetActive, sourceActive);

        // The lone channel feeds both engine inputs; only the left output is copied back.
        scratch.copyFrom (0, 0, buffer, single.channel, 0, n);
        scratch.copyFrom (1, 0, buffer, single.channel, 0, n);
        engine.processChunk (scratch);
        buffer.copyFrom (single.channel, 0, scratch, 0, 0, n);
    }
}

int SurroundEngine::releaseIdleMemory() noexcept
{
    int released = 0;
    // All nine engines are asked, including those the current layout leaves unused.
    for (auto& engine : engines)
        released += engine.releaseIdleMemory();
    return released;
}

void SurroundEngine::reset()
{
    for (int i = 0; i < pairMap.engineCount; ++i)
        engines[(size_t) i].reset();

    singleScratch.clear();
    positioner.reset();
}
} // namespace twdsp
