/*
 * Probes the processor for AVX once, during static initialisation, and answers every later query
 * from the stored result.
 */
#include "dsp/types/spring/SpringAvx.h"

namespace twdsp
{
namespace
{
const bool avxAvailable = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
} // namespace

bool springAvxAvailable() noexcept { return avxAvailable; }
} // namespace twdsp
