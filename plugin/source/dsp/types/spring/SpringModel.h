#pragma once

#include "dsp/types/spring/SpringDispersion.h"
#include "dsp/types/spring/SpringJunctionRotation.h"
#include "dsp/types/spring/SpringLossFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace twdsp
{
/** What distinguishes the two springs of the tank. */
struct SpringModelDescriptor
{
    double transitionHz;   // transition frequency of the dispersion
    double cutoffRefHz;    // sets the dispersion map's cut-off
    double cornerHz;       // corner of the end allpasses and of the input smoother
    double highLossWeight; // weight of the damping factor on the upper bands' decay
    std::uint64_t seed;    // seed of the irregularities

    static const SpringModelDescriptor left;
    static const SpringModelDescriptor right;
};

/** Lengths of the spring's end sections and how strongly they scatter. */
struct SpringModelTiming
{
    double end0Ms = 30.3;
    double end1Ms = 38.5;
    double endStep = 2.0;
    double endIrregularityScale = 0.4;
};

/** A scattering point: rotates the samples of the two rails that meet there. Each weight scales a
    step of the log impedance; update() turns their sum into the reflection coefficient. */
struct SpringJunction
{
    int posA = 0, posB = 0; // ring offsets on rail 1 and rail 2, relative to the write index
    double wBase = 0.0, wDiffusion = 0.0, wEnd = 0.0, wDiffusionF = 0.0;
    float s = 0.0f, c = 1.0f;
};

/** Where a spring of e samples scatters, from its seeded irregularities, and where the dispersion
    chains sit (16 points, none on a junction). */
struct SpringScatteringLayout
{
    std::vector<SpringJunction> junctions;
    std::array<int, 16> insertionPoints {}; // positions along the spring, 1..e - 1

    void build (int e, double fs, const SpringModelTiming& timing, std::uint64_t seed);
};

/** One helical spring as a bidirectional waveguide at the Spring type's internal rate: dispersive
    allpass chains and a fitted loss in line, scattering junctions, reflecting ends and a broadband
    loss over the whole rails. */
class SpringModel
{
public:
    static constexpr int insertionPoints = 16;
    static constexpr int chains = 4;
    static constexpr int maxModulation = 508;

    /** batched lets junctions with nothing else near them wait and rotate several samples in one
        vector; oneAtATime rotates every junction at every sample, the rule batching must equal. */
    enum class JunctionSchedule { batched, oneAtATime };

    void prepare (double fs, const SpringModelDescriptor& d, const SpringModelTiming& t,
                  JunctionSchedule schedule = JunctionSchedule::batched);
    void reset() noexcept;

    /** Once per block: decay in seconds, diffusion 0..1.5, size (dispersion amount) 0..5, strength
        of the end steps and of the irregularities near the ends 0..2, damping factor 0..3. */
    void update (double decay, double diffusion, double size, double endParam, double shapeParam, double dampFactor) noexcept;

    /** One internal-rate sample; modA and modB lengthen the reads of the two rail ends (samples). */
    void processSample (float x, float& out, float modA, float modB) noexcept;

    int railDelay() const noexcept { return e; }
    int ringSize() const noexcept { return ringLength; }
    int chainSections (int k) const noexcept { return chain[(std::size_t) k].sections(); }
    double bandFactorAt (int band) const noexcept { return bandFactor[(std::size_t) band]; }
    const std::vector<SpringJunction>& junctions() const noexcept { return layout.junctions; }
    const std::array<int, insertionPoints>& insertionPositions() const noexcept { return layout.insertionPoints; }
    const DispersionMap& dispersionMap() const noexcept { return map; }

    // bands the loss is fitted to: 50 Hz, 1 kHz, 5 kHz, 8 kHz
    static constexpr int bands = 4;

private:
    using Lanes = AllpassChain::Lanes;

    int designChain (int k, double amount) noexcept;
    void updateBandFactors() noexcept;
    void splitJunctions (JunctionSchedule schedule);
    void updateJunctions (double diffusion, double endParam, double shapeParam) noexcept;
    void rotateWaitingPairs (int last) noexcept;
    void rotateWaitingFourths (int last) noexcept;
    void rotateWaitingEighths (int last) noexcept;
    void updateLoss (double decay, double dampFactor) noexcept;
    float readEnd (const std::vector<float>& rail, float mod) const noexcept;
    void runInsertionPoints() noexcept;
    void applyGlobalLoss() noexcept;

    double fs = 24000.0, omega = 1.0, lengthUnit = 1800.0;
    DispersionMap map;
    std::array<double, bands> bandFactor { 1, 1, 1, 1 }; // delay of a rail at the band against its delay at 0 Hz
    SpringModelDescriptor descriptor = SpringModelDescriptor::left;
    SpringModelTiming timing;

    int e = 7200, ringLength = 8192, mask = 8191, n = 0;
    std::vector<float> rail1, rail2;
    SpringScatteringLayout layout;
    std::array<int, insertionPoints> rail1Pos {}, rail2Pos {};

    // Junctions with another operation on the rails within one sample rotate every sample; those
    // with none within seven samples rotate every eighth sample, for that sample and the seven
    // before; those with none within three every fourth sample, for that sample and the three
    // before; the others in pairs every second sample, for that sample and the one before.
    std::vector<int> everySampleIndex, everyFourthIndex, everyEighthIndex;
    std::vector<SpringRotation> everySample, everyFourth, everyEighth;
    std::vector<std::array<int, 2>> pairedIndex;
    std::vector<SpringRotationPair> paired;
    int pairsWaiting = 0, fourthsWaiting = 0, eighthsWaiting = 0; // samples whose batched rotations have not run

    std::array<AllpassChain, chains> chain;
    std::array<std::array<float, AllpassChain::capacity>, chains> a1Scratch {}, a2Scratch {};
    std::array<std::array<AllpassPole, AllpassChain::capacity>, chains> poles {};

    SpringLossFilter loss;
    std::array<SpringLossFilter::State, chains> lossState {};
    float globalLossFactor = 1.0f;

    float endCoefficient = 0.0f;
    float endAX1 = 0.0f, endAY1 = 0.0f, endBX1 = 0.0f, endBY1 = 0.0f;
    float smootherCoefficient = 0.5f, smoothed = 0.0f;

    double lastDecay = -1.0, lastDiffusion = -1.0, lastSize = -1.0, lastEnd = -1.0, lastShape = -1.0, lastDamp = -1.0;
};
} // namespace twdsp
