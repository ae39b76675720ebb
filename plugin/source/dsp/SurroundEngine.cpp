#include "SurroundEngine.h"

#include "processor/VellarisProcessor.h"

namespace twdsp
{
void SurroundEngine::prepare (const vellaris::SpeakerLayout&, double sampleRate, int newMaxBlockSize,
                              vellaris::PairPushContext& context, int)
{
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

int SurroundEngine::speakerPairOf (const vellaris::SpeakerInfo& speaker)
{
    using CT = juce::AudioChannelSet::ChannelType;

    if (speaker.isLfe)
        return 8;

    switch (static_cast<CT> (speaker.channelType))
    {
        case CT::centre: return 1;
        case CT::leftSurroundSide: case CT::rightSurroundSide: return 2;
        case CT::leftSurround: case CT::rightSurround: case CT::leftSurroundRear: case CT::rightSurroundRear: return 3;
        case CT::wideLeft: case CT::wideRight: return 4;
        case CT::topFrontLeft: case CT::topFrontRight: return 5;
        case CT::topSideLeft: case CT::topSideRight: return 6;
        case CT::topRearLeft: case CT::topRearRight: return 7;
        default: return 0;
    }
}
} // namespace twdsp
