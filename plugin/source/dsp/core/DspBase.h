#pragma once

namespace twdsp
{
/** Common base of the engine's heap-allocated processing objects. */
struct dsp
{
    virtual ~dsp() = default;
};
} // namespace twdsp
