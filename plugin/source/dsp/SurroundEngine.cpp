/*
 * Sets up and runs the pair engines. prepare configures only engine 0, on pair 0, with unit dry
 * gain and no wet or dry output pointers. process then hands the whole buffer to that engine.
 * pushParameters gives each engine in use the processor's values, its routing code, and the source
 * pair that the link mask and leader pick.
 */
#include "SurroundEngine.h"

#include "processor/VellarisProcessor.h"

namespace twdsp
{
void SurroundEngine::prepare (const vellaris::SpeakerLayout&, double sampleRate, int newMaxBlockSize,
                              vellaris::PairPushContext& context, int)
{
    // The size is at least 1, so a zero or negative host size still prepares a usable engine.
    maxBlockSize = std::max (1, newMaxBlockSize);
    engineCount = 1;
    multiChannel = false;
    pairOfEngine.fill (0);

    auto& engine = engines[0];
    engine.dryGain = 1.0;
    vellaris::pushPairToEngine (context, engine, pairOfEngine[0]);
    engine.prepare (sampleRate, maxBlockSize);
    engine.wetOut[0] = engine.wetOut[1] = nullptr;
    engine.dryOut[0] = engine.dryOut[1] = nullptr;
}

void SurroundEngine::pushParameters (VellarisProcessor& processor)
{
    const auto& values = processor.getParameterValues();
    const int routingCode = processor.getRoutingCode();
    const auto linkMask = processor.getLinkMask();
    const int linkLeader = processor.getLinkLeader();

    for (int i = 0; i < engineCount; ++i)
    {
        const int pair = pairOfEngine[static_cast<size_t> (i)];
        vellaris::pushBlockParameters (engines[static_cast<size_t> (i)], values, routingCode,
                                       vellaris::sourcePairOf (pair, linkMask, linkLeader));
    }
}

void SurroundEngine::process (juce::AudioBuffer<float>& buffer)
{
    engines[0].processChunk (buffer);
}

void SurroundEngine::reset()
{
    for (int i = 0; i < engineCount; ++i)
        engines[static_cast<size_t> (i)].reset();
}
} // namespace twdsp
