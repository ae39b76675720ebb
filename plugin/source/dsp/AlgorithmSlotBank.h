#pragma once

#include <cstdint>

namespace twdsp
{
/** The engine's smoothed controls handed to the algorithm slots. */
struct EngineControls
{
    float expanse, dimension, damping, diffusion, modDepth, modRate, depthScale;
};

/** Stand-in for the Hall, Plate, Chamber, Spring and Bloom slots: no slot is ever in use. */
class AlgorithmSlotBank
{
public:
    static constexpr int numSlots = 2;

    void prepare (double rate, int maxBlock)
    {
        sampleRate = rate;
        blockSize = maxBlock > 1 ? maxBlock : 1;
        prepared = true;
        reset();
    }

    void reset() {}
    void selectType (int, bool) {}

    bool isPrepared() const noexcept { return prepared; }
    int getBlockSize() const noexcept { return blockSize; }
    bool hasPendingType() const noexcept { return false; }
    int getPendingType() const noexcept { return -1; }
    bool isSlotInUse (int) const noexcept { return false; }

    void processSlot (int, const EngineControls&, const double*, const double*, double*, double*, int) {}

    void setDecorrelation (const double (&)[4], double, std::uint32_t) {}

private:
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool prepared = false;
};
} // namespace twdsp
