#pragma once

#include "dsp/common/BiquadSection.h"

namespace twdsp
{
/** left[i] and right[i] each through their own chain of count sections (at most maxSections),
    then times gain, in place: the two channels side by side in one register, with the arithmetic
    of BiquadSection::process. */
void runSectionChains (BiquadSection* const* leftChain, BiquadSection* const* rightChain, int count, double* left, double* right,
                       int n, double gain) noexcept;

/** The reference the vector kernel must match bit for bit. */
void runSectionChainsScalar (BiquadSection* const* leftChain, BiquadSection* const* rightChain, int count, double* left,
                             double* right, int n, double gain) noexcept;
} // namespace twdsp
