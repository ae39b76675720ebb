#pragma once

namespace twdsp
{
/** What the one NUBRIA knob (stage amount 0..1) sets inside the tape stage. */
struct NubriaMacroValues
{
    double channelDrive = 0.0; // C: drive factor of the tape channel
    double emphasis = 0.0;     // k
    double hissAmount = 0.0;   // D: hiss, only above 0.8
    double degraderDrive = 0.0; // E
    double wanderDepth = 0.0;
    double toneLoss = 0.0;     // B
    double wear = 0.0;         // l
};

/** Piecewise-linear map of the stage amount onto the stage's internal amounts. */
struct NubriaMacroMap
{
    static NubriaMacroValues at (double amount) noexcept;

    /** Strength of the output tone section. */
    static double tonePower (double amount) noexcept;

    /** Depth curve of the wow delay (cubed by the caller). */
    static double wowDepth (double amount) noexcept;
};
} // namespace twdsp
