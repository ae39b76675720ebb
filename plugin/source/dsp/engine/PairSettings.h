#pragma once

#include "dsp/common/ReverbType.h"

namespace twdsp
{
/** What one pair engine plays: its knob values, switches and choices and the chain's routing,
    handed over whole before every block. The defaults are what an engine plays before the first
    hand-over. */
struct PairSettings
{
    float mix = 0.08f;
    float dimension = 1.0f;
    float expanse = 3.2f;
    float timbre = 0.5f;
    float ascend = 0.0f;
    float descend = 0.0f;
    float drive = 0.0f;
    bool driveIsTube = false;
    float nubria = 0.0f;
    float shimmer = 0.0f;
    float inputGain = 0.909f;
    float outputGain = 0.909f;
    float diffusion = 1.0f;
    float damping = 0.5f;
    float modDepth = 1.0f;
    float modRate = 0.1f;
    float hpfFreq = 20.0f;
    float lpfFreq = 20000.0f;
    float duckingAmount = 0.0f;
    float tiltEq = 0.0f;
    float hiss = 1.0f;
    float saturation = 1.0f;
    float wowRate = 0.1f;
    float wowRnd = 1.0f;
    float derez = 0.0f;
    bool filtersAfter = false;
    bool nubriaOnMix = false;
    bool shimmerBeforeReverb = false;
    int characterPosition = 2;
    int characterOrder = 0;
    float predelayMs = 0.0f;
    bool reverseOn = false;
    float reverseExpanse = 4.0f;
    ReverbType reverbType = ReverbType::nubria;
    int driveBand = 0;
    float driveFreq = 1000.0f;
    int driveSlope = 1;
    bool reverbOn = true, shimmerOn = true, characterOn = true;

    bool operator== (const PairSettings&) const = default;
};
} // namespace twdsp
