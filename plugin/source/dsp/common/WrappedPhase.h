#pragma once

namespace twdsp
{
/** One step of a phase accumulator: the step added, then the period taken off while the phase
    reaches it. */
inline double stepWrappedPhase (double phase, double step, double period) noexcept
{
    phase += step;
    while (phase >= period)
        phase -= period;
    return phase;
}

/** What numSteps calls of stepWrappedPhase leave, bit for bit, in a few operations for each run of
    steps that stays within one power-of-two range of the phase and below the period: there every
    step adds the same rounded increment, so that k steps add k times it exactly. Where the rounding
    of a step would hang on the phase's last bit (the step lies halfway between two multiples of the
    phase's unit in the last place), the steps are taken one by one. */
double advanceWrappedPhase (double phase, double step, double period, int numSteps) noexcept;
} // namespace twdsp
