#pragma once

namespace twdsp
{
/** Whether this processor runs AVX code, asked once. The wide kernels use AVX without FMA, so they
    round exactly like their SSE2 and scalar forms and the choice never changes the sound. The first
    call may take a lock: ask at load or prepare and keep the answer in a constant, as cpu does. */
bool cpuHasAvx() noexcept;

/** Whether this processor runs AVX2 code, asked once. */
bool cpuHasAvx2() noexcept;

/** The instruction sets every vector kernel chooses by: asked once when the library loads, so that
    the audio thread only reads a constant and all kernels agree. */
namespace cpu
{
    inline const bool hasAvx = cpuHasAvx();
    inline const bool hasAvx2 = cpuHasAvx2();
} // namespace cpu
} // namespace twdsp
