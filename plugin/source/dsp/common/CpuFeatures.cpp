/*
 * Each query detects its feature once, in a function-local static set on the first call, and then
 * returns that answer.
 */
#include "dsp/common/CpuFeatures.h"

namespace twdsp
{
bool cpuHasAvx() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return has;
}

bool cpuHasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
}
} // namespace twdsp
