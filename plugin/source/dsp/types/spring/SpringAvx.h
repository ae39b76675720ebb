#pragma once

namespace twdsp
{
/** Whether this processor runs AVX, for the spring's eight-lane kernels (checked once, at load). */
bool springAvxAvailable() noexcept;
} // namespace twdsp
