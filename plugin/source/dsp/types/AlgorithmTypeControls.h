#pragma once

#include "dsp/common/ReverbType.h"
#include "dsp/types/bloom/BloomReverb.h"
#include "dsp/types/chamber/ChamberReverb.h"
#include "dsp/types/hall/HallReverb.h"
#include "dsp/types/plate/PlateReverb.h"
#include "dsp/types/spring/SpringReverb.h"

namespace twdsp
{
/** The engine's smoothed controls handed to the algorithm slots. */
struct EngineControls
{
    float expanse, dimension, damping, diffusion, modDepth, modRate, depthScale;
};

/** How one algorithm type is voiced in its slot: how strongly the modulation depth scales, the
    level trim that matches the types' loudness, and the resonance that colours its input. */
struct AlgorithmTypeVoicing
{
    double modulationFactor, modulationPower;
    double levelTrimDb;
    double resonanceHz, resonanceQ, resonanceDb;
};

/** Factor on the engine's modulation depth scale: smaller rooms modulate more for some types. */
double modulationScale (const AlgorithmTypeVoicing& voicing, double dimension) noexcept;

/** The damping control (0..0.8 for the full range) as -1 brighter .. 0 neutral .. 1 darker, with
    neutral at 90.3 % of the range. */
double dampingShape (double damping) noexcept;

/** The RT60 the engine's controls ask of the type. */
double requestedRt60 (ReverbType type, const EngineControls& c);

/** The type's internal decay value that rings for the RT60 the engine's controls ask of it. */
double calibratedDecay (ReverbType type, const EngineControls& c);

// Each type's control record for the engine's controls.
HallParams hallParamsFor (const EngineControls& c);
PlateParams plateParamsFor (const EngineControls& c);
ChamberParams chamberParamsFor (const EngineControls& c);
SpringParams springParamsFor (const EngineControls& c);
BloomParams bloomParamsFor (const EngineControls& c);

// The fixed values the slots write into the types' voicings.
void voiceForSlot (HallTuning& tuning) noexcept;
void voiceForSlot (PlateTuning& tuning) noexcept;
} // namespace twdsp
