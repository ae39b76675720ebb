#pragma once

namespace twdsp
{
// Measured behaviour of the core that its parameters are corrected for: how long the diffusion
// stages alone ring, the shortest decay the core can give, and the exit angle that keeps short
// decays short.

/** Seconds the core rings through its diffusion alone at a size and diffusion. */
float diffusionDecayTime (float size, float diffusion) noexcept;
/** Shortest RT60 the core reaches at a size and diffusion. */
float coreDecayFloor (float size, float diffusion) noexcept;
/** The diffusion (at most maxDiffusion) whose own ring is half a second. */
float diffusionForHalfSecond (float size, float maxDiffusion) noexcept;
float exitAngleKneeDivisor (float size, float diffusion) noexcept;
/** Exit-group angle in radians: the diffusion itself, pulled down for decays below the knee. */
float exitAngleFor (float decay, float size, float diffusion) noexcept;
/** Maps requests from 0.1 s up to twice the core's floor onto floor..2 floor. */
float calibratedCoreDecay (float decay, float size, float diffusion) noexcept;
} // namespace twdsp
