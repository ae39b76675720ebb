/*
 * Simulates a spring as two delay rails in power-of-two rings, with every position an offset from
 * one write index n. prepare sizes the rails from the dispersion chains' delay and builds the
 * seeded layout of junctions and insertion points. It also sorts the junctions by how often they
 * must rotate. update redesigns chains, junction coefficients and loss filters only when their
 * parameters move. Each processSample reads both rail ends, writes the new input and rotates
 * junctions each sample or in batches of two, four or eight. It then filters the insertion points
 * and applies broadband loss every 64 samples.
 */
#include "dsp/types/spring/SpringModel.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/LagrangeRead.h"
#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/spring/SpringRailLoss.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace twdsp
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double railSeconds = 0.3;
constexpr double lengthUnitSeconds = 0.01875; // a rail's length over its 16 insertion points
constexpr int ringHeadroom = 516;             // room for the longest modulated read
constexpr int globalLossInterval = 64;

// xorshift* with 64 bits of state: the same irregularities for the same seed on every machine.
class SeededDraws
{
public:
    // The seed is mixed into the starting state, so the same seed always yields the same sequence.
    explicit SeededDraws (std::uint64_t seed) : h (0x632be59bd9b4e019ull - seed * 0x61c8864680b583ebull) {}

    double next() noexcept
    {
        h ^= h >> 12;
        h ^= h << 25;
        h ^= h >> 27;
        // Keeps the top 53 bits of the scrambled state and scales them by 2^-53, so every draw
        // lies in [0, 1).
        return (double) ((h * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t h;
};

// One weight change at a rail position. Steps at the same position are summed into one junction,
// and updateJunctions combines the four weights as wBase + end wEnd + diffusion (wDiffusion +
// shape wDiffusionF).
struct ImpedanceStep
{
    int position;
    double wBase = 0.0, wDiffusion = 0.0, wEnd = 0.0, wDiffusionF = 0.0;
};
} // namespace

const SpringModelDescriptor SpringModelDescriptor::left { 6602.0, 6000.0, 4000.0, 1.15, 0xa1a1a1a1ull };
const SpringModelDescriptor SpringModelDescriptor::right { 6337.0, 6000.0, 5200.0, 0.87, 0xb1b1b1b1ull };

// Positions are samples along a rail of e samples. pos maps a fraction in [0, 1] there, and limit
// clamps every position to 1 .. e - 1.
void SpringScatteringLayout::build (int e, double fs, const SpringModelTiming& timing, std::uint64_t seed)
{
    SeededDraws draw (seed);
    std::vector<ImpedanceStep> steps;
    steps.reserve (400);

    const auto limit = [e] (long p) { return (int) std::clamp (p, 1L, (long) e - 1); };
    const auto pos = [e, &limit] (double x) { return limit (std::lround (x * e)); };
    const auto samples = [fs] (double ms) { return std::max (1L, std::lround (ms * 0.001 * fs)); };

    // End sections: the impedance steps where the spring is fixed to the transducers.
    const auto wa = std::log (0.69 + 0.06 * draw.next());
    const auto xa = std::log (0.83 + 0.04 * draw.next());
    const auto ya = std::log (0.84 + 0.04 * draw.next());
    const auto za = std::log (0.67 + 0.06 * draw.next());
    // End times become fractions of the 0.3 s rail; an end0Ms of 6 gives q0 = 0.02.
    auto q0 = timing.end0Ms * 0.001 / railSeconds;
    const auto q1 = 1.0 - timing.end1Ms * 0.001 / railSeconds;
    // These weights are differences of logarithms, and for a log ratio w, tanh(w / 2) is (r - 1) /
    // (r + 1), the reflection updateJunctions derives. The two outer steps also move with the end
    // parameter through wEnd.
    steps.push_back ({ pos (q0), xa - wa, 0.0, timing.endStep, 0.0 });
    steps.push_back ({ pos (0.194 + 0.006 * draw.next()), -xa });
    steps.push_back ({ pos (0.822 + 0.006 * draw.next()), ya });
    steps.push_back ({ pos (q1), za - ya, 0.0, -timing.endStep, 0.0 });
    // Widens the end zones by 1/300 of the rail, one millisecond, when deciding which
    // irregularities follow the end shape.
    q0 += 1.0 / 300.0;
    auto q1Zone = timing.end1Ms * 0.001 / railSeconds + 1.0 / 300.0;

    // Two bumps.
    const auto j = samples (1.5), k = samples (5.0);
    // Each bump is +0.02 at l and l + j and -0.02 at l + j + k and l + 2 j + k. At 48 kHz, j is 72
    // and k is 240 samples.
    for (const auto p : { 1.0 / 3.0, 2.0 / 3.0 })
    {
        const long l = pos (p - 0.01 + 0.02 * draw.next());
        steps.push_back ({ limit (l), 0.02 });
        steps.push_back ({ limit (l + 2 * j + k), -0.02 });
        steps.push_back ({ limit (l + j), 0.02 });
        steps.push_back ({ limit (l + j + k), -0.02 });
    }

    // Five short pairs.
    for (const auto c : { 0.16, 0.37, 0.5, 0.63, 0.84 })
    {
        const long m = pos (c - 0.02 + 0.04 * draw.next());
        // A short pair two samples apart: a step up and straight back down.
        steps.push_back ({ limit (m), 0.12 });
        steps.push_back ({ limit (m + 2), -0.12 });
    }

    // Coil irregularities; those inside the end zones follow the end shape parameter.
    for (int i = 0; i < 56; ++i)
    {
        const auto a = draw.next();
        const auto x = 0.033 + 0.934 * draw.next();
        const auto w = samples (0.04 + 0.11 * draw.next());
        // As a runs over [0, 1), depth runs between log(0.98) and log(0.80), always negative.
        const auto depth = std::log (1.0 - (0.18 * a * a * a * a + 0.02));
        const long p = pos (x);
        // Irregularities in either end zone weigh on wDiffusionF, scaled by endIrregularityScale,
        // so the shape parameter controls them. The rest weigh on wDiffusion alone.
        if (x < q0 || x > 1.0 - q1Zone)
        {
            const auto amplitude = 3.0 * timing.endIrregularityScale * depth;
            steps.push_back ({ limit (p), 0.0, 0.0, 0.0, amplitude });
            steps.push_back ({ limit (p + w), 0.0, 0.0, 0.0, -amplitude });
        }
        else
        {
            const auto amplitude = 3.0 * depth;
            steps.push_back ({ limit (p), 0.0, amplitude });
            steps.push_back ({ limit (p + w), 0.0, -amplitude });
        }
    }

    // Double bumps away from the ends.
    q0 = std::max (q0, 0.09);
    // Double bumps fall only between q0 and 1 - q1Zone, each at least 9 percent of the rail from
    // its end.
    q1Zone = std::max (q1Zone, 0.09);
    for (int i = 0; i < 32; ++i)
    {
        const auto sign = draw.next() >= 0.5 ? 1.0 : -1.0;
        const auto b = (0.2 + 0.3 * draw.next()) * sign / 2.0;
        const auto g1 = samples (0.4 + 0.6 * draw.next());
        // q is uniform over that middle span.
        const long q = pos (q0 + draw.next() * (1.0 - q1Zone - q0));
        const auto g2 = samples (0.4 + 0.5 * draw.next());
        steps.push_back ({ limit (q), 0.0, b });
        steps.push_back ({ limit (q + 2 * g2 + g1), 0.0, -b });
        steps.push_back ({ limit (q + g2), 0.0, b });
        steps.push_back ({ limit (q + g2 + g1), 0.0, -b });
    }

    // A stable sort keeps equal positions in drawn order, so the merged floating-point sums are
    // the same on every run.
    std::stable_sort (steps.begin(), steps.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });

    junctions.clear();
    std::vector<int> positions;
    for (const auto& step : steps)
    {
        if (positions.empty() || positions.back() != step.position)
        {
            positions.push_back (step.position);
            // Offsets relative to n: the junction touches the rail1 cell at n - p and the rail2
            // cell at n + p - e.
            junctions.push_back ({ -step.position, step.position - e });
        }
        auto& junction = junctions.back();
        junction.wBase += step.wBase;
        junction.wDiffusion += step.wDiffusion;
        junction.wEnd += step.wEnd;
        junction.wDiffusionF += step.wDiffusionF;
    }

    // Steps that cancel at one position leave a junction with no effect, so it is dropped. One
    // case is a short pair clamped onto the same last cell.
    const auto negligible = [] (const SpringJunction& s)
    { return std::abs (s.wBase) + std::abs (s.wDiffusion) + std::abs (s.wEnd) + std::abs (s.wDiffusionF) < 1e-9; };
    junctions.erase (std::remove_if (junctions.begin(), junctions.end(), negligible), junctions.end());

    // An insertion point may not share a cell with a junction. Each starts at the fraction (2 i +
    // 1) / 32 of the rail (e / 32 for i = 0) and moves up until it is free.
    const auto onJunction = [this] (int p)
    { return std::any_of (junctions.begin(), junctions.end(), [p] (const auto& s) { return -s.posA == p; }); };
    for (int i = 0; i < (int) insertionPoints.size(); ++i)
    {
        auto p = (int) std::lround ((2 * i + 1) / 32.0 * e);
        while (onJunction (p))
            ++p;
        insertionPoints[(size_t) i] = p;
    }
}

void SpringModel::prepare (double sampleRate, const SpringModelDescriptor& d, const SpringModelTiming& t, JunctionSchedule schedule)
{
    dispersionTable();
    fs = sampleRate;
    descriptor = d;
    timing = t;
    omega = twoPi * d.transitionHz / fs;
    lengthUnit = lengthUnitSeconds * fs;

    // The map's bound is the smallest of a fixed 0.86, the cutoff-to-transition ratio with a
    // margin, and a limit that falls as omega rises.
    map.build (std::min ({ 0.86, 0.93 * d.cutoffRefHz / d.transitionHz, 3.015928947446201 / omega }));

    // Chains start with no sections until update loads real designs. The rail delay below comes
    // from designs at size 1.
    for (auto& c : chain)
        c.load (0, nullptr, nullptr);

    double chainDelays = 0.0;
    for (int k = 0; k < chains; ++k)
    {
        double dcDelay = 0.0;
        // dcDelay receives each chain's low-frequency delay. The rail loses four times their sum
        // because each chain serves four insertion points. At 48 kHz with no chain delay, e is
        // 14400.
        map.designChain (lengthUnit, 1.0, omega, a1Scratch[(size_t) k].data(), a2Scratch[(size_t) k].data(), &dcDelay, (k + 0.5) / chains);
        chainDelays += dcDelay;
    }

    // Every chain sits at four points of a rail: the rail takes 0.3 s at low frequencies.
    e = std::max (256, (int) std::lround (railSeconds * fs - 4.0 * chainDelays));
    // Headroom covers the modulated end reads. mask wraps any index because the ring length is a
    // power of two.
    ringLength = ringSizeFor (e + ringHeadroom);
    mask = ringLength - 1;
    rail1.assign ((size_t) ringLength, 0.0f);
    rail2.assign ((size_t) ringLength, 0.0f);

    layout.build (e, fs, timing, d.seed);
    for (size_t i = 0; i < (size_t) insertionPoints; ++i)
    {
        // Insertion points use the same offsets as junctions: rail1 at n - p and rail2 at n + p -
        // e.
        rail1Pos[i] = -layout.insertionPoints[i];
        rail2Pos[i] = layout.insertionPoints[i] - e;
    }
    // Must follow layout.build, because the split reads the junction and insertion positions just
    // built.
    splitJunctions (schedule);

    // The ends use a first-order allpass coefficient (t - 1) / (t + 1) at the corner, capped at
    // 0.45 fs. The input smoother is a one-pole with cornerHz as its corner.
    const auto tangent = std::tan (pi * std::min (0.45 * fs, d.cornerHz) / fs);
    endCoefficient = (float) ((tangent - 1.0) / (tangent + 1.0));
    smootherCoefficient = (float) (1.0 - std::exp (-twoPi * d.cornerHz / fs));
    // Negative last values force the first update to redo everything. Clamped size, diffusion, end
    // and shape are never negative, and a size change also forces the loss refit.
    lastDecay = lastDiffusion = lastSize = lastEnd = lastShape = lastDamp = -1.0;
    reset();
}

void SpringModel::reset() noexcept
{
    std::fill (rail1.begin(), rail1.end(), 0.0f);
    std::fill (rail2.begin(), rail2.end(), 0.0f);
    for (auto& c : chain)
        c.reset();
    std::fill (lossState.begin(), lossState.end(), SpringLossFilter::State {});
    endAX1 = endAY1 = endBX1 = endBY1 = 0.0f;
    smoothed = 0.0f;
    n = 0;
    // The waiting counts restart with n at zero, so batches again end on samples 1, 3 and 7 modulo
    // their size.
    pairsWaiting = fourthsWaiting = eighthsWaiting = 0;
}

// Redesigns chain k at size amount with the same fraction (k + 0.5) / chains that prepare used. It
// returns the section count that load needs.
int SpringModel::designChain (int k, double amount) noexcept
{
    return map.designChain (lengthUnit, amount, omega, a1Scratch[(size_t) k].data(), a2Scratch[(size_t) k].data(), nullptr, (k + 0.5) / chains);
}

void SpringModel::updateBandFactors() noexcept
{
    std::array<int, chains> poleCount {};
    std::array<double, chains> lowDelay {};
    for (size_t k = 0; k < (size_t) chains; ++k)
    {
        // Each chain's poles give its group delay; lowDelay is the delay near DC, at w = 0.0001.
        poleCount[k] = allpassPoles (a1Scratch[k].data(), a2Scratch[k].data(), chain[k].sections(), poles[k].data());
        lowDelay[k] = chainGroupDelay (poles[k].data(), poleCount[k], 0.0001);
    }

    const auto factorAt = [&] (double hz)
    {
        const auto w = twoPi * std::min (0.45 * fs, hz) / fs;
        double excess = 0.0;
        for (size_t k = 0; k < (size_t) chains; ++k)
            excess += chainGroupDelay (poles[k].data(), poleCount[k], w) - lowDelay[k];
        // Extra delay over the low end, counted four times against the 0.3 s rail. At 48 kHz, 720
        // excess samples give 1 + 2880 / 14400 = 1.2.
        return 1.0 + std::max (excess, 0.0) * 4.0 / (railSeconds * fs);
    };

    bandFactor[0] = factorAt (50.0);
    bandFactor[1] = factorAt (1000.0);
    bandFactor[2] = factorAt (5000.0);
    double highest = 1.0;
    // The top band takes the worst factor from 4.8 to 8 kHz in 400 Hz steps.
    for (double hz = 4800.0; hz <= 8000.0; hz += 400.0)
        highest = std::max (highest, factorAt (hz));
    bandFactor[3] = highest;
}

// A junction may wait when no other operation on the rails sits near it: the cells it rotates at
// d consecutive samples meet nothing else in between when every other operation is at least d
// samples away. The ends read up to two samples into the rails.
void SpringModel::splitJunctions (JunctionSchedule schedule)
{
    const auto& junctions = layout.junctions;
    const auto positionOf = [&junctions] (size_t i) { return -junctions[i].posA; };
    // To be isolated at distance d, a junction needs a schedule other than oneAtATime and d + 2
    // samples from either end. Every other junction and insertion point must also be at least d
    // away.
    const auto isolated = [&] (size_t i, int d)
    {
        if (schedule == JunctionSchedule::oneAtATime)
            return false;
        const auto p = positionOf (i);
        if (p < d + 2 || p > e - d - 2)
            return false;
        for (size_t k = 0; k < junctions.size(); ++k)
            if (k != i && std::abs (positionOf (k) - p) < d)
                return false;
        return std::none_of (layout.insertionPoints.begin(), layout.insertionPoints.end(), [p, d] (int q) { return std::abs (q - p) < d; });
    };

    everySampleIndex.clear();
    everyFourthIndex.clear();
    everyEighthIndex.clear();
    pairedIndex.clear();
    int waiting = -1;
    // Each junction joins the longest batch it is isolated for: eight, then four, then pairs. A
    // pair-isolated junction waits for a partner, and one left unmatched runs every sample.
    for (size_t i = 0; i < junctions.size(); ++i)
    {
        if (isolated (i, 8))
            everyEighthIndex.push_back ((int) i);
        else if (isolated (i, 4))
            everyFourthIndex.push_back ((int) i);
        else if (! isolated (i, 2))
            everySampleIndex.push_back ((int) i);
        else if (waiting < 0)
            waiting = (int) i;
        else
        {
            pairedIndex.push_back ({ waiting, (int) i });
            waiting = -1;
        }
    }
    if (waiting >= 0)
        everySampleIndex.push_back (waiting);
    // Arrays are sized here but filled by updateJunctions. Until then they hold identity rotations
    // at offset zero.
    everySample.assign (everySampleIndex.size(), {});
    everyFourth.assign (everyFourthIndex.size(), {});
    everyEighth.assign (everyEighthIndex.size(), {});
    paired.assign (pairedIndex.size(), {});
}

// The samples that waiting junctions still owe, one at a time, up to sample last.
void SpringModel::rotateWaitingPairs (int last) noexcept
{
    // With last = 100 and pairsWaiting = 2, this rotates sample 99 and then 100, oldest first.
    for (; pairsWaiting > 0; --pairsWaiting)
    {
        const auto t = last + 1 - pairsWaiting;
        for (const auto& pair : paired)
        {
            rotateJunction (pair.first, rail1.data(), rail2.data(), t, mask);
            rotateJunction (pair.second, rail1.data(), rail2.data(), t, mask);
        }
    }
}

// Same as for pairs, for up to four owed samples of the every-fourth junctions.
void SpringModel::rotateWaitingFourths (int last) noexcept
{
    for (; fourthsWaiting > 0; --fourthsWaiting)
    {
        const auto t = last + 1 - fourthsWaiting;
        for (const auto& rotation : everyFourth)
            rotateJunction (rotation, rail1.data(), rail2.data(), t, mask);
    }
}

// Same again for up to eight owed samples of the every-eighth junctions.
void SpringModel::rotateWaitingEighths (int last) noexcept
{
    for (; eighthsWaiting > 0; --eighthsWaiting)
    {
        const auto t = last + 1 - eighthsWaiting;
        for (const auto& rotation : everyEighth)
            rotateJunction (rotation, rail1.data(), rail2.data(), t, mask);
    }
}

void SpringModel::updateJunctions (double diffusion, double endParam, double shapeParam) noexcept
{
    // What the junctions still owe for past samples, they rotate with the coefficients of then.
    rotateWaitingPairs (n - 1);
    // Flushing reaches n - 1 because n already points at the next sample to write.
    rotateWaitingFourths (n - 1);
    rotateWaitingEighths (n - 1);

    for (auto& junction : layout.junctions)
    {
        // r is the reflection tanh(w / 2). With s = -r and c = sqrt(1 - r^2), s^2 + c^2 = 1, so
        // each rotation keeps the energy of its two cells. The max guards against rounding as |r|
        // nears one.
        const auto r = std::tanh (0.5 * (junction.wBase + endParam * junction.wEnd
                                         + diffusion * (junction.wDiffusion + shapeParam * junction.wDiffusionF)));
        junction.s = (float) -r;
        junction.c = (float) std::sqrt (std::max (1.0 - r * r, 0.0));
    }

    // The schedule arrays copy positions and coefficients, so they are refreshed after every
    // change.
    const auto rotationOf = [this] (int i)
    {
        const auto& j = layout.junctions[(size_t) i];
        return SpringRotation { j.posA, j.posB, j.s, j.c };
    };
    for (size_t k = 0; k < everySample.size(); ++k)
        everySample[k] = rotationOf (everySampleIndex[k]);
    for (size_t k = 0; k < everyFourth.size(); ++k)
        everyFourth[k] = rotationOf (everyFourthIndex[k]);
    for (size_t k = 0; k < everyEighth.size(); ++k)
        everyEighth[k] = rotationOf (everyEighthIndex[k]);
    for (size_t k = 0; k < paired.size(); ++k)
        paired[k].set (rotationOf (pairedIndex[k][0]), rotationOf (pairedIndex[k][1]));
}

void SpringModel::updateLoss (double decay, double dampFactor) noexcept
{
    // r is 60 dB over the decay time, times 4.5. A decay of 2 s gives r = 135 and base = 19.29 dB
    // per second.
    const auto r = 4.5 / std::max (decay, 0.1) * 60.0;
    const auto base = r / 7.0;
    const auto kd = dampFactor * descriptor.highLossWeight;
    // The upper three bands rise from r / 4.5 toward r / 4.2, r / 2.6 and r / 1.5 as dampFactor
    // times highLossWeight grows.
    const double rates[bands] = { base,
                                  r / 4.5 + kd * (r / 4.2 - r / 4.5),
                                  r / 4.5 + kd * (r / 2.6 - r / 4.5),
                                  r / 4.5 + kd * (r / 1.5 - r / 4.5) };
    double target[bands];
    for (size_t b = 0; b < (size_t) bands; ++b)
        target[b] = std::max (rates[b] * bandFactor[b] - base, 0.0) * lengthUnitSeconds;

    // The rails' broadband loss covers the base rate; the in-line filters add the rest.
    globalLossFactor = (float) std::pow (10.0, -base * globalLossInterval / fs / 20.0);
    loss.fit ({ target[0], target[1], target[2], target[3] }, fs);
}

void SpringModel::update (double decay, double diffusion, double size, double endParam, double shapeParam, double dampFactor) noexcept
{
    // A size change above 1e-4 redesigns and reloads every chain, then the band factors, which
    // feed the loss targets.
    const auto amount = std::clamp (size, 0.0, 5.0);
    const auto sizeChanged = std::abs (amount - lastSize) > 1e-4;
    if (sizeChanged)
    {
        for (int k = 0; k < chains; ++k)
        {
            const auto count = designChain (k, amount);
            chain[(size_t) k].load (count, a1Scratch[(size_t) k].data(), a2Scratch[(size_t) k].data());
        }
        updateBandFactors();
        lastSize = amount;
    }

    const auto d = std::clamp (diffusion, 0.0, 1.5);
    const auto endStep = std::clamp (endParam, 0.0, 2.0);
    const auto shape = std::clamp (shapeParam, 0.0, 2.0);
    if (std::abs (d - lastDiffusion) > 1e-5 || std::abs (endStep - lastEnd) > 1e-5 || std::abs (shape - lastShape) > 1e-5)
    {
        updateJunctions (d, endStep, shape);
        lastDiffusion = d;
        lastEnd = endStep;
        lastShape = shape;
    }

    const auto q = std::clamp (dampFactor, 0.0, 3.0);
    // Loss is refitted on a size change too, because the band factors entered its targets.
    if (sizeChanged || std::abs (decay - lastDecay) > 1e-4 || std::abs (q - lastDamp) > 1e-4)
    {
        updateLoss (decay, q);
        lastDecay = decay;
        lastDamp = q;
    }
}

float SpringModel::readEnd (const std::vector<float>& rail, float mod) const noexcept
{
    // Without positive modulation, including a NaN, this reads the cell e samples behind n, the
    // rail end.
    if (! (mod > 0.0f))
        return rail[(size_t) ((n - e) & mask)];

    // The extra delay is capped at maxModulation. Five taps around the rounded delay feed the
    // interpolation with the fraction delay - whole, within a half sample.
    const auto delay = (float) e + std::min (mod, (float) maxModulation);
    const auto whole = (int) std::lround (delay);
    const auto at = [&] (int node) { return rail[(size_t) ((n - whole - node) & mask)]; };

    // The delays whole - 2 .. whole + 2; the Spring's form, weight times node, factors descending.
    return lagrange::interpolate<lagrange::Order::descending, lagrange::Node::timesWeight> (
        { at (-2), at (-1), at (0), at (1), at (2) }, lagrange::factorsAround (delay - (float) whole));
}

void SpringModel::runInsertionPoints() noexcept
{
    std::array<size_t, insertionPoints> i1, i2;
    std::array<Lanes, chains> low, high;
    for (size_t k = 0; k < (size_t) chains; ++k)
        for (size_t q = 0; q < 4; ++q)
        {
            // Point k + 4 q goes to chain k in lane q. rail1 cells fill the low lanes and rail2
            // cells the high lanes.
            i1[k + 4 * q] = (size_t) ((n + rail1Pos[k + 4 * q]) & mask);
            i2[k + 4 * q] = (size_t) ((n + rail2Pos[k + 4 * q]) & mask);
            low[k][q] = rail1[i1[k + 4 * q]];
            high[k][q] = rail2[i2[k + 4 * q]];
        }

    AllpassChain::processFour (chain, low, high);

    for (size_t k = 0; k < (size_t) chains; ++k)
    {
        loss.process (low[k], high[k], lossState[k]);
        for (size_t q = 0; q < 4; ++q)
        {
            // Filtered values return to the same cells they were read from.
            rail1[i1[k + 4 * q]] = low[k][q];
            rail2[i2[k + 4 * q]] = high[k][q];
        }
    }
}

// Also clears what has fallen below -600 dB.
void SpringModel::applyGlobalLoss() noexcept
{
    constexpr float floor = 1e-30f;
    SpringRailLoss::apply (rail1.data(), rail1.size(), globalLossFactor, floor); // the ring size is a power of two, at least 1024
    SpringRailLoss::apply (rail2.data(), rail2.size(), globalLossFactor, floor);
}

void SpringModel::processSample (float x, float& out, float modA, float modB) noexcept
{
    // f, rail2's end, feeds rail1's writer and h, rail1's end, feeds rail2's. Each passes through
    // the end allpass below.
    const auto f = readEnd (rail2, modA);
    const auto h = readEnd (rail1, modB);

    // One-pole smoothing of the input, added equally to both rails.
    smoothed += (x - smoothed) * smootherCoefficient;

    const auto l = endCoefficient * f + endAX1 - endCoefficient * endAY1;
    endAX1 = f;
    endAY1 = l;
    const auto m = endCoefficient * h + endBX1 - endCoefficient * endBY1;
    endBX1 = h;
    endBY1 = m;

    // n is indexed directly because the final mask keeps it inside the ring.
    rail1[(size_t) n] = l + smoothed;
    rail2[(size_t) n] = m + smoothed;
    // The output is the difference of the two ends, each summed with its allpassed copy.
    out = (l + f) - (m + h);

    auto* r1 = rail1.data();
    auto* r2 = rail2.data();
    // Junctions that are not isolated rotate now, before the insertion points filter the rails.
    for (const auto& rotation : everySample)
        rotateJunction (rotation, r1, r2, n, mask);

    runInsertionPoints();

    ++pairsWaiting;
    ++fourthsWaiting;
    // On odd n, two owed samples run as one vector from n - 1. Any other count, after an update
    // flushed some, is finished one sample at a time.
    if ((n & 1) != 0)
    {
        if (pairsWaiting == 2)
        {
            // locals: the vector stores may alias any member
            const int first = n - 1, ringMask = mask;
            for (const auto *pair = paired.data(), *end = pair + paired.size(); pair != end; ++pair)
                pair->rotateTwoSamples (r1, r2, first, ringMask);
            pairsWaiting = 0;
        }
        else
        {
            rotateWaitingPairs (n);
        }
    }
    if ((n & 3) == 3)
    {
        // On n ending in 3 modulo 4, four owed samples run as one vector from n - 3; otherwise
        // they run singly.
        if (fourthsWaiting == 4)
        {
            const int first = n - 3, ringMask = mask;
            for (const auto *rotation = everyFourth.data(), *end = rotation + everyFourth.size(); rotation != end; ++rotation)
                rotateFourSamples (*rotation, r1, r2, first, ringMask);
            fourthsWaiting = 0;
        }
        else
        {
            rotateWaitingFourths (n);
        }
    }

    ++eighthsWaiting;
    if ((n & 7) == 7)
    {
        if (eighthsWaiting == 8)
        {
            // cpu::hasAvx picks the eight-lane path at run time.
            rotateEightSamples (everyEighth.data(), (int) everyEighth.size(), r1, r2, n - 7, mask, cpu::hasAvx);
            eighthsWaiting = 0;
        }
        else
        {
            rotateWaitingEighths (n);
        }
    }

    // Runs at n = 63, 127 and so on, applying the whole interval's broadband loss at once.
    if ((n & (globalLossInterval - 1)) == globalLossInterval - 1)
        applyGlobalLoss();

    // The ring length is a power of two of at least 1024, so wrapping keeps n aligned for the
    // batches of two, four and eight.
    n = (n + 1) & mask;
}
} // namespace twdsp
