#pragma once

namespace twdsp
{
/** Whether this processor runs AVX code, asked once. The wide kernels use AVX without FMA, so they
    round exactly like their SSE2 and scalar forms and the choice never changes the sound. The first
    call may take a lock: ask at load or prepare and keep the answer in a constant. */
bool cpuHasAvx() noexcept;

/** Whether this processor runs AVX2 code, asked once. */
bool cpuHasAvx2() noexcept;
} // namespace twdsp
