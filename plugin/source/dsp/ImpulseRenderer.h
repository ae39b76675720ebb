#pragma once

#include "ReverbCoreHost.h"

#include <vector>

namespace twdsp
{
/** Renders the core's impulse response for reverse jobs, on its own core host. */
class ImpulseRenderer
{
public:
    static constexpr int blockSize = 512;

    void prepare (double rate)
    {
        sampleRate = rate;
        host.prepareForRendering (rate, blockSize);
        for (auto* scratch : { &inLeft, &inRight, &outLeft, &outRight })
            scratch->assign (blockSize, 0.0f);
    }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    ReverbCoreHost host;
    double sampleRate = 48000.0;
    std::vector<float> inLeft, inRight, outLeft, outRight;
};
} // namespace twdsp
