/*
 * Turns a stereo input into the Plate's output, running each block in chunks of at most chunkLimit
 * samples. prepare must come first: it sizes the input rings, builds the reflection and input taps
 * and groups the input taps by the line they feed. Until then process writes silence. Each chunk
 * stores the input in a raw ring and, after the input allpasses, in a diffused ring. Reflection
 * taps on the raw ring give the early sound. Input taps on the diffused ring give the direct sound
 * and the sixteen line inputs, which PlateLineNetwork turns into the late sound before
 * PlateOutputStage mixes all three. updateParameters runs once per block and rebuilds tables only
 * when their inputs move.
 */
#include "dsp/types/plate/PlateReverb.h"

#include "dsp/common/Smoothstep.h"
#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/shared/ScaledModDepth.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace twdsp
{
namespace
{
constexpr double pi = std::numbers::pi;

// Reflection clusters per channel, then the diffuse taps.
constexpr PlateClusterShape clusterShapes[8] {
    { 11.5, 22.0, 2.5, 1.5, 0.0, 1374496523u }, { 11.5, 22.0, 2.5, 1.5, 0.0, 625341585u },
    { 22.5, 33.0, 0.0, 0.9, 0.0, 2654435769u }, { 22.5, 33.0, 0.0, 0.9, 0.0, 2246822507u },
    { 33.0, 44.0, 6.0, 1.5, 0.0, 3266489909u }, { 33.0, 44.0, 6.0, 1.5, 0.0, 668265263u },
    { 6.8, 11.5, 99.0, 0.0, 0.0, 1013904242u }, { 6.8, 11.5, 99.0, 0.0, 0.0, 2773480762u }
};
// Sets 6 and 7 are the diffuse taps; sets 0 to 5 are three reflection clusters, with channels
// alternating.
constexpr int diffuseSet = 6;

// Butterworth damping of the shelf's low-pass, the high-pass and the early low-pass.
constexpr double flatDamping = 1.4144271570014144;

// Short and long decay: the voicing blends between 0.53 s and 3.19 s.
constexpr double shortDecay = 0.53, longDecay = 3.19;

// Example: k = 5 (binary 101) has bits 0 and 2 equal, giving +1; k = 1 has them different, giving
// -1.
float signOfBitsDiffering (int k, int bitA, int bitB)
{
    return ((k >> bitA) & 1) != ((k >> bitB) & 1) ? -1.0f : 1.0f;
}
} // namespace

void PlateReverb::prepare (double newSampleRate, int newMaxBlock)
{
    // A zero or negative rate falls back to 48000 so every later delay computation stays finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlock = std::max (newMaxBlock, 1);

    const auto inputSize = ringSizeFor ((int) std::ceil (0.408 * sampleRate) + 8);

    network.prepare (sampleRate);

    constexpr double allpassMs[4] { 0.71, 1.07, 2.39, 3.53 };
    for (int c = 0; c < 2; ++c)
    {
        const auto spread = c == 0 ? 1.0 : 1.07;
        for (int k = 0; k < 4; ++k)
        {
            // The right channel's allpasses are 1.07 times longer. Example at 48 kHz: 0.71 ms
            // gives 34 samples left and lround(36.47) = 36 right.
            inputAllpasses[c][k].prepare ((int) std::lround (spread * allpassMs[k] * sampleRate / 1000.0));
        }
    }

    for (int set = 0; set < 8; ++set)
    {
        const auto count = set >= diffuseSet ? numDiffuseTaps : numReflectionTaps;
        generatePlateReflections (reflectionTaps[set], count, clusterShapes[set], sampleRate);
        for (int i = 0; i < count; ++i)
            unitGains[set][i] = reflectionTaps[set][i].gain;
    }
    for (int c = 0; c < 2; ++c)
        generatePlateInputTaps (inputTaps[c], c, sampleRate);

    int longestReflection = 1, longestTap = 1;
    for (const auto& set : reflectionTaps)
        for (const auto& tap : set)
            longestReflection = std::max (longestReflection, (int) tap.delay);
    for (const auto& channel : inputTaps)
        for (const auto& tap : channel)
            longestTap = std::max (longestTap, (int) tap.delay);
    longestTap = std::max (longestTap, longestReflection);
    // chunkLimit is at least 1 and at most maxBlock. It shrinks so the longest tap plus a chunk
    // fits the input span.
    chunkLimit = std::max (1, std::min (maxBlock, inputSize - longestTap));

    // A chunk's taps read at most the longest delay plus the chunk back.
    const auto rawSize = ringSizeFor (longestReflection + chunkLimit);
    rawMask = rawSize - 1;
    diffusedSize = longestTap + chunkLimit;
    for (int c = 0; c < 2; ++c)
    {
        // Each ring carries chunkLimit extra samples past its end. writeInputs repeats the first
        // chunkLimit samples there, so a tap run can read a whole chunk without wrapping.
        inputRings[(size_t) c].resize ((size_t) (rawSize + chunkLimit));
        inputRings[(size_t) (2 + c)].resize ((size_t) (diffusedSize + chunkLimit));
    }

    std::fill (std::begin (lineTapCount), std::end (lineTapCount), 0);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < numInputTaps; ++j)
        {
            const auto line = std::clamp ((int) inputTaps[c][j].line, 0, numLines - 1);
            // Line k's list holds c·numInputTaps + j for each tap on it; computeLineInputs splits
            // it back with / and %. The line index is clamped so a bad tap cannot index past the
            // lines.
            lineTaps[line][lineTapCount[line]++] = c * numInputTaps + j;
        }
    for (auto* buffers : { &scratchEarly, &scratchDirect, &scratchLate })
        for (auto& b : *buffers)
            b.assign ((size_t) chunkLimit, 0.0f);
    scratchDiffused.assign ((size_t) chunkLimit, 0.0f);
    for (int k = 0; k < numLines; ++k)
    {
        scratchLineIn[(size_t) k].assign ((size_t) chunkLimit, 0.0f);
        // lineInputs points into these buffers once, so they must not be reallocated until the
        // next prepare.
        lineInputs[k] = scratchLineIn[(size_t) k].data();
    }

    tablesValid = false;
    // Marking them empty lets reset skip zeroing rings that have never been written.
    ringsHoldSignal = false; // all just allocated as zeros
    reset();
}

void PlateReverb::reset()
{
    // Rings that have not run since they were cleared are zeros still; clearing them again would
    // make an object that never runs resident.
    if (ringsHoldSignal)
    {
        for (auto& ring : inputRings)
            ring.zero();
        network.reset();
        ringsHoldSignal = false;
    }
    else
    {
        network.resetState();
    }
    for (auto& channel : inputAllpasses)
        for (auto& ap : channel)
            ap.clear();
    inputWrite = diffusedWrite = 0;
    output.reset();
}

void PlateReverb::releaseMemory()
{
    for (auto& ring : inputRings)
        ring.release();
    network.releaseRings();
    // Set before reset so reset takes the resetState path and does not write into the released
    // rings.
    ringsHoldSignal = false;
    reset();
}

void PlateReverb::setPhases (const double (&angles)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        network.lfo.phase[k] = angles[k];
}

void PlateReverb::scaleTapSet (int set, int count, double level)
{
    for (int i = 0; i < count; ++i)
        reflectionTaps[set][i].gain = (float) (unitGains[set][i] * level);
}

void PlateReverb::updateInputTapGains (double decay, double size, double c)
{
    const auto& t = tuning;
    const auto s = std::max (t.sizeScale, 0.05) * size;
    // The onset times blend from short to long by c, then scale by s around the fixed point 6.8
    // ms. Example: 15 ms at s = 2 gives (15 - 6.8)·2 + 6.8 = 23.2 ms.
    const auto onStart = ((t.onsetStartLongMs - t.onsetStartShortMs) * c + t.onsetStartShortMs - 6.8) * s + 6.8;
    const auto onEnd = ((t.onsetEndLongMs - t.onsetEndShortMs) * c + t.onsetEndShortMs - 6.8) * s + 6.8;
    const auto span = std::max (onEnd - onStart, 0.001);
    // The floor is a power ratio (dB / 10), capped at 1. The envelope rises from it to 1 with
    // smoothstep between onStart and onEnd.
    const auto floor = std::min (std::pow (10.0, ((t.floorDbLong - t.floorDbShort) * c + t.floorDbShort + t.floorOffsetDb) / 10.0), 1.0);
    const auto envelope = [&] (double ms)
    {
        if (ms < onStart)
            return floor;
        return floor + (1.0 - floor) * smoothstep (std::clamp ((ms - onStart) / span, 0.0, 1.0));
    };

    const auto level = plateLevelCurve (decay);
    const auto gain = std::pow (10.0, level / 20.0) * t.inputGain;
    // Where decay is longer than longDecay, the early taps gain up to the level difference, in dB,
    // scaled by earlyBoost.
    const auto boost = std::pow (10.0, std::max (plateLevelCurve (std::min (decay, longDecay)) - level, 0.0) * std::clamp (t.earlyBoost, 0.0, 1.0) / 20.0);
    // exp(-decayRate·t) reaches 10^-3 (-60 dB) at t = decay.
    const auto decayRate = 3.0 * std::log (10.0) / std::max (decay, 0.05);

    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < numInputTaps; ++j)
        {
            const auto& tap = inputTaps[ch][j];
            const auto lo = tap.timeMs - tap.widthMs / 2.0, hi = tap.timeMs + tap.widthMs / 2.0;
            // Each tap takes the envelope's energy across its own width; the first tap also takes
            // everything before it. The square root turns energy into amplitude.
            const auto energy = envelope (hi) - (j == 0 ? 0.0 : envelope (lo));
            const auto g = std::sqrt (std::max (energy, 0.0)) * gain * std::exp (-decayRate * tap.timeMs / 1000.0);
            gainLine[ch][j] = (float) g;
            // Only taps earlier than 33 ms get the boost, and only in the direct sound.
            gainDirect[ch][j] = (float) (g * (tap.timeMs < 33.0 ? boost : 1.0));
        }
}

void PlateReverb::updateLossesAndFilters (double decay, double c, double damping)
{
    const auto& t = tuning;
    const auto fs = sampleRate;
    const auto brightness = std::pow (2.0, -damping);

    // Every line loses 60 dB in `decay` seconds; the highs lose it hfRatio times as fast.
    const auto ratio = std::clamp (t.hfRatio, 0.2, 1.0);
    for (int k = 0; k < numLines; ++k)
    {
        // Loss per pass for 60 dB over decay. Example: a 4800-sample loop at 48 kHz with decay 2 s
        // gives 10^(-0.15) ≈ 0.708.
        const auto feedback = std::pow (10.0, -3.0 * network.getLoopLength (k) / (fs * decay));
        // ratio 1 gives zero damping. Example: ratio 0.5 with log10(feedback) = -0.15 gives
        // 0.576·(-0.15)·(-3) ≈ 0.26, clamped to 0..0.95.
        network.setLoss (k, feedback, std::clamp (std::log (10.0) / 4.0 * std::log10 (feedback) * (1.0 - 1.0 / (ratio * ratio)), 0.0, 0.95));
    }

    // Stored as linear gain minus one because mix adds shelfGain·low to the signal: 0 dB adds
    // nothing.
    output.shelfGain = (float) (std::pow (10.0, std::clamp (t.shelfDb, -12.0, 12.0) / 20.0) - 1.0);

    // brightness = 2^-damping, so damping 1 halves the tone frequencies. The 0.45·fs cap keeps the
    // tan in Svf::design finite.
    const auto tone1Hz = std::min (t.toneHzShort * std::pow (t.toneHzLong / t.toneHzShort, c) * brightness, 0.45 * fs);
    const auto tone2Hz = std::min (t.tone2Hz * brightness, 0.45 * fs);
    // The early one-pole follows brightness by its square root, so damping 1 moves it by about
    // 0.707.
    const auto earlyG = std::tan (pi * std::min (std::sqrt (brightness) * t.erToneHz, 0.45 * fs) / fs);
    output.earlyCoefficient = (float) (earlyG / (1.0 + earlyG));
    // Svf damping is 1/Q, with Q floored at 0.1.
    output.tone1.design (tone1Hz, fs, 1.0 / std::max (t.toneQ, 0.1));
    output.tone2.design (tone2Hz, fs, 1.0 / std::max (t.tone2Q, 0.1));
    output.shelfLowPass.design (std::clamp (t.shelfHz, 20.0, 2000.0), fs, flatDamping);
    output.highPass.design (std::clamp (t.highPassHz, 5.0, 200.0), fs, flatDamping);
    output.earlyLowPass.design (std::min (20000.0, 0.45 * fs), fs, flatDamping);
}

void PlateReverb::updateParameters (const PlateParams& p)
{
    const auto& t = tuning;
    const auto decay = std::clamp (finiteControl (p.decay, 2.0), 0.05, 90.0);
    const auto size = std::clamp (finiteControl (p.size, 1.0), 0.25, 2.5);
    const auto diffusion = std::clamp (finiteControl (p.diffusion, 1.0), 0.0, 1.5);
    const auto damping = std::clamp (finiteControl (p.damping, 0.0), -3.0, 3.0);
    // Position of decay between shortDecay and longDecay on a log scale, from 0 to 1. Example:
    // decay 1.3 s gives ln(2.453)/ln(6.019) ≈ 0.50.
    const auto c = std::clamp (std::log (decay / shortDecay) / std::log (longDecay / shortDecay), 0.0, 1.0);
    const auto fs = sampleRate;

    // Folds the tap-shaping tuning fields into one number, compared with the last one to decide
    // whether the tap gains need rebuilding.
    const auto checksum = 3 * t.onsetEndShortMs + t.onsetStartShortMs + 5 * t.floorDbShort + 7 * t.onsetStartLongMs + 11 * t.onsetEndLongMs
                        + 13 * t.floorDbLong + 17 * t.sizeScale + 19 * t.floorOffsetDb + 23 * t.inputGain + 29 * t.earlyBoost;
    // The decay comparison is relative (1e-6 of decay), so small float jitter does not rebuild the
    // taps.
    if (! tablesValid || std::abs (decay - lastDecay) > decay * 1e-6 || std::abs (size - lastSize) > 1e-6 || checksum != lastTapChecksum)
    {
        updateInputTapGains (decay, size, c);
        lastDecay = decay;
        lastSize = size;
        lastTapChecksum = checksum;
    }

    // The losses and filters only when what they follow moved.
    const std::array<double, 12> voicing { decay, damping, t.hfRatio, t.shelfDb, t.toneHzShort, t.toneHzLong,
                                           t.toneQ, t.tone2Hz, t.tone2Q, t.shelfHz, t.highPassHz, t.erToneHz };
    if (! tablesValid || voicing != lastVoicing)
    {
        updateLossesAndFilters (decay, c, damping);
        lastVoicing = voicing;
    }

    output.width = (float) std::clamp (finiteControl (p.width, 1.0), 0.0, 2.0);
    network.allpassGain = (float) std::clamp (diffusion * t.lineDiffusion, 0.0, 0.8);
    inputAllpassGain = (float) std::clamp (diffusion * t.inputDiffusion, 0.0, 0.85);
    output.directLevel = (float) t.directLevel;

    if (! tablesValid || t.erLevel != lastErLevel || t.erCluster2Db != lastCluster2Db || t.erCluster3Db != lastCluster3Db)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            scaleTapSet (ch, numReflectionTaps, t.erLevel);
            scaleTapSet (2 + ch, numReflectionTaps, t.erLevel * std::pow (10.0, t.erCluster2Db / 20.0));
            scaleTapSet (4 + ch, numReflectionTaps, t.erLevel * std::pow (10.0, t.erCluster3Db / 20.0));
        }
        lastErLevel = t.erLevel;
        lastCluster2Db = t.erCluster2Db;
        lastCluster3Db = t.erCluster3Db;
        // Forces the diffuse branch below to rescale, because the diffuse sets have just lost
        // their erLevel too.
        lastDiffuseDb = 1e9; // the diffuse sets follow erLevel too
    }
    const auto diffuseDb = t.diffuseDbShort + (t.diffuseDbLong - t.diffuseDbShort) * c;
    if (std::abs (diffuseDb - lastDiffuseDb) > 1e-4)
    {
        for (int ch = 0; ch < 2; ++ch)
            scaleTapSet (diffuseSet + ch, numDiffuseTaps, t.erLevel * std::pow (10.0, diffuseDb / 20.0));
        lastDiffuseDb = diffuseDb;
    }

    if (! tablesValid || t.separationDb != lastSeparationDb)
    {
        const auto a = std::pow (10.0, std::max (t.separationDb, 0.0) / 20.0);
        // near² + far² = 2 for any separation, so the summed power of the two sides stays the
        // same. At 0 dB both are 1.
        const auto near = std::sqrt (2.0 * a * a / (a * a + 1.0));
        const auto far = near / a;
        for (int k = 0; k < numLines; ++k)
        {
            network.outputGains[0][k] = signOfBitsDiffering (k, 0, 2) * 0.25f * (float) (k < 8 ? near : far);
            network.outputGains[1][k] = signOfBitsDiffering (k, 1, 3) * 0.25f * (float) (k < 8 ? far : near);
        }
        lastSeparationDb = t.separationDb;
    }
    // After the first call, each table rebuilds only when its own inputs change.
    tablesValid = true;

    // Depth and LFO rate are recomputed on every call because they are cheap.
    network.depth = scaledModDepth (finiteControl (p.modDepth, 0.0), finiteControl (p.depthScale, 0.0), fs, fs);
    network.lfo.setRate (finiteControl (p.modRate, 0.0), fs);
}

void PlateReverb::process (const float* inL, const float* inR, float* outL, float* outR, int n, const PlateParams& p)
{
    if (n < 1)
        return;
    // An empty ring means prepare has not run.
    if (inputRings[0].empty()) // not prepared: no reverb yet
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }
    // Set before processing so a later reset knows the rings now hold signal.
    ringsHoldSignal = true;

    updateParameters (p);
    for (int done = 0; done < n;)
    {
        const auto count = std::min (n - done, chunkLimit);
        processChunk (inL + done, inR + done, outL + done, outR + done, count);
        done += count;
    }
    // Flushing once per block, after every chunk, stops underflowed states from lingering.
    output.flushTinyStates();
    network.flushTinyStates();
}

void PlateReverb::idle (int n, const PlateParams& p)
{
    // Only the parameters and the LFO phases advance; rings and write positions stay as they were.
    if (n < 1 || inputRings[0].empty())
        return;
    updateParameters (p);
    network.idle (n);
}

void PlateReverb::collectTapRuns (TapRun* runs, const ZeroedBuffer<float>& ring, int mask, const PlateReflectionTap* taps, int numTaps) const noexcept
{
    for (int k = 0; k < numTaps; ++k)
        runs[k] = { ring.data() + ((inputWrite - taps[k].delay) & mask), taps[k].gain };
}

void PlateReverb::writeInputs (const float* inL, const float* inR, int n) noexcept
{
    const float* inputs[2] { inL, inR };
    for (int c = 0; c < 2; ++c)
    {
        auto* raw = inputRings[(size_t) c].data();
        for (int i = 0; i < n; ++i)
        {
            const auto w = (inputWrite + i) & rawMask;
            raw[w] = inputs[c][i];
            // The same sample goes into the guard region, so runs that start near the end read on
            // without wrapping.
            if (w < chunkLimit)
                raw[rawMask + 1 + w] = inputs[c][i];
        }

        // scratchDiffused is reused per channel as the allpass work buffer.
        auto* x = scratchDiffused.data();
        std::copy (inputs[c], inputs[c] + n, x);
        for (auto& ap : inputAllpasses[c])
            ap.processBlock (x, n, inputAllpassGain, inputWrite);

        auto* diffused = inputRings[(size_t) (2 + c)].data();
        for (int i = 0; i < n; ++i)
        {
            auto w = diffusedWrite + i;
            // diffusedSize is not used as a mask, so the position wraps by subtraction; one
            // subtraction is enough because i < chunkLimit.
            if (w >= diffusedSize)
                w -= diffusedSize;
            diffused[w] = x[i];
            if (w < chunkLimit)
                diffused[diffusedSize + w] = x[i];
        }
    }
}

void PlateReverb::computeEarly (int n) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        auto* sum = scratchEarly[c].data();
        std::fill (sum, sum + n, 0.0f);
        const auto& own = inputRings[(size_t) c];
        const auto& other = inputRings[(size_t) (1 - c)];
        collectTapRuns (earlyRuns, own, rawMask, reflectionTaps[diffuseSet + c], numDiffuseTaps);
        collectTapRuns (earlyRuns + numDiffuseTaps, own, rawMask, reflectionTaps[c], numReflectionTaps);
        // Runs are laid out as diffuse taps, own first cluster, the other channel's second cluster
        // and own third cluster, all summed into one cleared buffer.
        collectTapRuns (earlyRuns + numDiffuseTaps + numReflectionTaps, other, rawMask, reflectionTaps[2 + c], numReflectionTaps); // cross reflections
        collectTapRuns (earlyRuns + numDiffuseTaps + 2 * numReflectionTaps, own, rawMask, reflectionTaps[4 + c], numReflectionTaps);
        addTapRuns (sum, earlyRuns, (int) std::size (earlyRuns), n);
    }
    // The early sound is filtered in place before mix reads it.
    output.filterEarly (scratchEarly[0].data(), scratchEarly[1].data(), n);
}

void PlateReverb::computeLineInputs (int n) noexcept
{
    const auto runOf = [this] (int c, int j, float gain)
    {
        auto start = diffusedWrite - inputTaps[c][j].delay;
        // Positions behind zero wrap by adding diffusedSize once, since the delays are at most
        // longestTap.
        if (start < 0)
            start += diffusedSize;
        return TapRun { inputRings[(size_t) (2 + c)].data() + start, gain };
    };
    for (int c = 0; c < 2; ++c)
    {
        auto* direct = scratchDirect[(size_t) c].data();
        std::fill (direct, direct + n, 0.0f);
        for (int j = 0; j < numInputTaps; ++j)
            inputRuns[j] = runOf (c, j, inputTaps[c][j].signB * gainDirect[c][j]);
        addTapRuns (direct, inputRuns, numInputTaps, n);
    }
    for (int k = 0; k < numLines; ++k)
    {
        auto* lineIn = scratchLineIn[(size_t) k].data();
        std::fill (lineIn, lineIn + n, 0.0f);
        for (int t = 0; t < lineTapCount[k]; ++t)
        {
            // Decodes the index packed in prepare as c·numInputTaps + j.
            const auto c = lineTaps[k][t] / numInputTaps, j = lineTaps[k][t] % numInputTaps;
            inputRuns[t] = runOf (c, j, inputTaps[c][j].signA * gainLine[c][j]);
        }
        addTapRuns (lineIn, inputRuns, lineTapCount[k], n);
    }
}

void PlateReverb::processChunk (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The input side depends on the input alone, so it runs over the whole chunk first; the chunk
    // is short enough that its newest samples never overwrite what its taps still read.
    writeInputs (inL, inR, n);
    computeEarly (n);
    computeLineInputs (n);
    // The write positions advance only after every tap of the chunk has been read from the old
    // positions.
    inputWrite = (inputWrite + n) & rawMask;
    diffusedWrite += n;
    if (diffusedWrite >= diffusedSize)
        diffusedWrite -= diffusedSize;

    network.process (lineInputs, scratchLate[0].data(), scratchLate[1].data(), n);
    output.mix ({ scratchLate[0].data(), scratchLate[1].data() }, { scratchDirect[0].data(), scratchDirect[1].data() },
                { scratchEarly[0].data(), scratchEarly[1].data() }, outL, outR, n);
}

} // namespace twdsp
