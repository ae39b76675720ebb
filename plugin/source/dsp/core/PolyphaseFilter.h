#pragma once

#include <cstdint>
#include <vector>

namespace twdsp
{
/** Kaiser-windowed sinc interpolator with one row of taps per phase, for converting between a rate
    and 48 kHz with a 22 kHz cut-off. Rows beyond 512 are not stored: such phases blend the two
    nearest stored rows. */
class PolyphaseFilter
{
public:
    static constexpr int64_t maxPhases = 512;

    void design (double inputRate, int64_t phasesRequested);
    void setPassThrough();
    void release();

    /** Filters both channels' windows (each `stride` samples long) at phase q of d. */
    void apply (int64_t q, int64_t d, const float* leftWindow, const float* rightWindow,
                float& leftOut, float& rightOut) const noexcept;

    int32_t halfLength = 0;
    int32_t pad = 0;
    int32_t stride = 0;
    int64_t phases = 1;
    bool exact = true;

private:
    void applyRow (int64_t row, const float* leftWindow, const float* rightWindow, float& leftOut, float& rightOut) const noexcept;

    std::vector<float> table;
};
} // namespace twdsp
