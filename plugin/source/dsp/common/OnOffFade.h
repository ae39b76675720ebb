#pragma once

#include "dsp/common/Smoothstep.h"

namespace twdsp
{
/** A linear 0..1 fade advanced by whole chunks, read per sample through the smoothstep. A stage
    inside such a fade is blended against a saved copy of its input. */
struct OnOffFade
{
    double value = 1.0;
    double step = 0.0;
    double blockStart = 1.0;
    double blockEnd = 1.0;

    void advance (int n, bool on, bool snap) noexcept
    {
        const double target = on ? 1.0 : 0.0;
        if (snap)
            value = target;

        blockStart = value;
        blockEnd = moveToward (value, target, n * step);
        value = blockEnd;
    }

    /** The fade's linear value at sample i of the current chunk. */
    double at (int i) const noexcept { return moveToward (blockStart, blockEnd, (i + 1) * step); }

    double gainAt (int i) const noexcept { return smoothstep (at (i)); }

    bool fullyOn() const noexcept { return blockStart >= 1.0 && blockEnd >= 1.0; }
    bool fullyOff() const noexcept { return blockStart <= 0.0 && blockEnd <= 0.0; }

    /** output = saved + (output - saved) x s(fade) over one chunk, on two channels. */
    void blend (const double* savedLeft, const double* savedRight, double* left, double* right, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const double s = gainAt (i);
            left[i] = savedLeft[i] + (left[i] - savedLeft[i]) * s;
            right[i] = savedRight[i] + (right[i] - savedRight[i]) * s;
        }
    }

    static double moveToward (double from, double to, double amount) noexcept
    {
        if (from < to)
            return from + amount < to ? from + amount : to;
        return from - amount > to ? from - amount : to;
    }
};
} // namespace twdsp
