/*
 * Turns the engine's smoothed controls into each algorithm type's control record. The decay starts
 * from the RT60 DecayCalibration gives for the controls, mapped back to the type's internal decay
 * value and scaled per type. Size, diffusion and damping are scaled and clamped into each type's
 * own range. The modulation depth in samples comes from the type's voicing.
 */
#include "dsp/types/AlgorithmTypeControls.h"

#include "dsp/core/DecayCalibration.h"
#include "dsp/types/AlgorithmTypeList.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
// Every type the slots play rings for the RT60 the core would at the same setting: it needs a
// calibration row of its own.
static_assert (std::ranges::all_of (AlgorithmTypes::list, DecayCalibration::hasCurve),
               "a type in AlgorithmTypes has no row in DecayCalibration::typeCurves");

namespace
{
    float depthSamples (ReverbType type, const EngineControls& c) noexcept
    {
        // The engine's depth scale times the voicing's factor for this room size.
        return (float) (modulationScale (voicingFor (type), c.dimension) * c.depthScale);
    }
} // namespace

double modulationScale (const AlgorithmTypeVoicing& voicing, double dimension) noexcept
{
    // Dimension is clamped to 0.5..5, so the size factor lies between 0.4^power and 4^power. For
    // Plate (0.41, power 0.9) at dimension 1 this gives 0.41 × 2^0.9 ≈ 0.77. A power of 0 leaves
    // only the factor, and the result never exceeds 2.
    const double sizeFactor = voicing.modulationPower != 0.0
                                  ? std::pow (2.0 / std::clamp (dimension, 0.5, 5.0), voicing.modulationPower)
                                  : 1.0;
    return std::min (2.0, voicing.modulationFactor * sizeFactor);
}

double dampingShape (double damping) noexcept
{
    constexpr double neutral = 0.903;
    // Damping is taken as a fraction of 0.8, then each side of neutral is stretched to a unit
    // span. Examples: 0 gives -1, 0.7224 gives 0, 0.8 or more gives 1, and 0.4 gives (0.5 - 0.903)
    // / 0.903 ≈ -0.45.
    const double t = std::clamp (damping / 0.8, 0.0, 1.0);
    return t <= neutral ? (t - neutral) / neutral : (t - neutral) / (1.0 - neutral);
}

double requestedRt60 (ReverbType type, const EngineControls& c)
{
    return DecayCalibration::typeRt60 (type, c.expanse, c.dimension, c.diffusion, c.modDepth);
}

double calibratedDecay (ReverbType type, const EngineControls& c)
{
    return DecayCalibration::internalDecayFor (type, requestedRt60 (type, c));
}

HallParams hallParamsFor (const EngineControls& c)
{
    HallParams p;
    p.decay = (float) (1.3 * calibratedDecay (ReverbType::hall, c));
    // Dimension 2 gives a size of 1.55; the clamp holds it within 0.25..2.5.
    p.size = std::clamp (c.dimension * 0.5f * 1.55f, 0.25f, 2.5f);
    p.diffusion = std::clamp (1.29f * c.diffusion, 0.0f, 1.3f);
    p.damping = (float) dampingShape (c.damping);
    p.earlyLevel = 0.33f;
    p.wander = 1.0f;
    p.width = 1.67f;
    p.modDepth = c.modDepth;
    p.modRate = c.modRate;
    p.modDepthSamples = depthSamples (ReverbType::hall, c);
    return p;
}

PlateParams plateParamsFor (const EngineControls& c)
{
    PlateParams p;
    p.decay = (float) (1.36 * calibratedDecay (ReverbType::plate, c));
    p.size = std::clamp (c.dimension * 0.5f, 0.25f, 2.5f);
    p.diffusion = std::clamp (1.5f * c.diffusion, 0.0f, 1.5f);
    // Plate's damping is shifted down by 1.55, so the control spans -2.55..-0.55 instead of -1..1.
    p.damping = (float) (dampingShape (c.damping) - 1.55);
    p.width = 1.4f;
    p.modDepth = c.modDepth;
    p.modRate = c.modRate;
    p.depthScale = depthSamples (ReverbType::plate, c);
    return p;
}

ChamberParams chamberParamsFor (const EngineControls& c)
{
    ChamberParams p;
    p.decay = (float) (0.7 * calibratedDecay (ReverbType::chamber, c));
    p.size = std::clamp (c.dimension * 0.5f, 0.5f, 2.0f);
    p.diffusion = std::clamp (1.5f * c.diffusion, 0.0f, 1.5f);
    p.damping = (float) dampingShape (c.damping);
    p.earlyLevel = 2.0f;
    p.envelopeScale = 1.0f;
    p.width = 1.24f;
    p.modDepth = c.modDepth;
    p.modRate = c.modRate;
    p.modScale = depthSamples (ReverbType::chamber, c);
    return p;
}

SpringParams springParamsFor (const EngineControls& c)
{
    SpringParams p;
    // The calibrated decay is held within 0.1..60 before it reaches the springs.
    p.decay = (float) std::clamp (calibratedDecay (ReverbType::spring, c), 0.1, 60.0);
    p.size = std::clamp (c.dimension * 0.33f, 0.0f, 5.0f);
    p.diffusion = std::clamp (c.diffusion, 0.0f, 1.5f);
    p.damping = (float) dampingShape (c.damping);
    p.endStep = 1.0f;
    p.chirpLevel = 1.0f;
    p.endRoughness = 1.0f;
    p.modDepth = c.modDepth;
    p.modRate = c.modRate;
    p.modScale = depthSamples (ReverbType::spring, c);
    return p;
}

BloomParams bloomParamsFor (const EngineControls& c)
{
    const double rt60 = requestedRt60 (ReverbType::bloom, c);
    BloomParams p;
    p.decay = (float) DecayCalibration::internalDecayFor (ReverbType::bloom, rt60);
    p.size = c.dimension * 0.5f;
    const double shape = dampingShape (c.damping);
    // Neutral or brighter settings give 1; darker ones fall linearly, so a shape of 0.5 gives 0.5.
    p.damping = shape <= 0.0 ? 1.0f : (float) std::clamp (1.0 - shape, 0.0, 1.0);
    p.machineRate = 24000.0f;
    p.preDelayMs = 0.0f;
    p.width = 1.0f;
    p.levelCompensation = true;
    p.modDepth = c.modDepth;
    p.modRate = c.modRate;
    p.depthScale = depthSamples (ReverbType::bloom, c);

    // The machine cannot ring shorter than its smallest loop allows at this size: below that the
    // decay stays at its shortest and the room shrinks instead.
    if (rt60 < DecayCalibration::bloomMinimumRt60 (p.size))
    {
        p.decay = 0.1f;
        // bloomSizeFor picks the smaller size at which the shortest decay rings for the requested
        // RT60.
        p.size = (float) DecayCalibration::bloomSizeFor (rt60, 0.05, p.size);
    }
    return p;
}

void voiceForSlot (HallTuning& tuning) noexcept
{
    tuning.lowDecayBase = 0.7;
    tuning.highDecayBase = 1.0;
    tuning.groupAngle = 0.4;
    tuning.lowShelfDb = 0.0;
    tuning.lowpassHz = 20000.0;
}

void voiceForSlot (PlateTuning& tuning) noexcept
{
    // The float-rounded values the Plate was voiced with.
    tuning.sizeScale = (double) 1.34f;
    tuning.floorOffsetDb = 0.0;
    // Lowers the default early-reflection level by 21.1 dB, a factor of about 0.088.
    tuning.erLevel = PlateTuning {}.erLevel * std::pow (10.0, -(double) 1.055f);
    tuning.erToneHz = 20000.0;
    tuning.hfRatio = (double) 0.89f;
}
} // namespace twdsp
