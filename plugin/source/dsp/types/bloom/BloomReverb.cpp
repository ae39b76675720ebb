/*
 * Runs a Bloom program as a fixed-point machine clocked at its own rate. Each host sample is
 * low-passed, interpolated at machine instants, pre-delayed through a ring, damped, and fed as an
 * integer word to runPass. runPass executes the program's groups over a wrapping integer memory,
 * using line bases from loadProgram and read offsets from retime. Outputs are interpolated back to
 * host rate, filtered, widened in mid/side and scaled by a smoothed level. updateParameters runs
 * once per block and drives retime, ramped decay gains and a rate glide. Processing lazily loads
 * program 2 if none was selected.
 */
#include "dsp/types/bloom/BloomReverb.h"

#include "dsp/common/LagrangeRead.h"
#include "dsp/types/bloom/BloomLevelCalibration.h"
#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/shared/ScaledModDepth.h"
#include "dsp/types/shared/StereoSectionChain.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace twdsp
{
namespace
{
// Eighth-order Butterworth low-pass as four sections.
constexpr double antiAliasQ[BloomReverb::antiAliasSections] { 0.5097956518, 0.6013448869, 0.8999197654, 2.5629154478 };
// Filter and damping states smaller than this are set to zero at the end of each block.
constexpr double tiny = 1e-20;
// Pre-delay counts 24 steps per millisecond, so the longest pre-delay must stay below the ring
// size.
static_assert (BloomReverb::maxPreDelayMs * 24.0 < BloomReverb::ringSize);

bool isWriteGroup (std::uint8_t type) noexcept { return type == BloomGroup::writeAcc || type == BloomGroup::writeInput; }

// The sections run in series, used for the input bank and, on the per-sample path, for each output
// bank.
double filterBank (BiquadSection (&bank)[BloomReverb::antiAliasSections], double x) noexcept
{
    for (auto& section : bank)
        x = section.process (x);
    return x;
}
} // namespace

BloomReverb::BloomReverb()
{
    lfo.resetPhases();
}

void BloomReverb::prepare (double newHostRate) noexcept
{
    // A non-positive host rate falls back to 48000.
    hostRate = newHostRate > 0.0 ? newHostRate : 48000.0;
    // setMachineRate returns early only when both the rate and the host rate are unchanged, so
    // this redesigns the filters for a new host rate.
    setMachineRate (rate);
    reset();
    // One-pole coefficients for the output level: a 0.3 s time constant while rising and 0.02 s
    // while falling.
    levelAttack = 1.0 - std::exp (-1.0 / (0.3 * hostRate));
    levelRelease = 1.0 - std::exp (-1.0 / (0.02 * hostRate));
    reset();
    // The next updateParameters jumps to its targets instead of smoothing toward them.
    smoothingStarted = false;
}

void BloomReverb::reset() noexcept
{
    // Memory is not cleared here. fill = 0 makes readWord return silence for any word that no
    // writer has reached since this reset.
    time = 0;
    fill = 0;
    acc = 0;
    reg.fill (0);
    outWordL = outWordR = 0;
    ringIndex = ringCount = 0;
    phase = 0.0;
    inPrev = inCur = 0.0;
    lowPassMemory = 0.0;
    lfo.resetPhases();
    outPrevL = outCurL = outPrevR = outCurR = 0.0;
    for (auto& bank : antiAlias)
        for (auto& section : bank)
            section.reset();
}

void BloomReverb::releaseMemory() noexcept
{
    memory.release();
    ring.release();
    // Setting memoryClean lets loadProgram skip clearStaleMemory.
    memoryClean = true;
    reset();
}

void BloomReverb::setPhases (const double (&angles)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = angles[k];
}

void BloomReverb::setWordLength (int newBits) noexcept
{
    // Example: bits 0 give words from -32768 to 32767, maskWord 65535 and scale 4095; bits 12 give
    // ±2^27, mask 2^28 - 1 and scale 4095 × 4096.
    newBits = std::clamp (newBits, 0, 12);
    if (newBits == bits)
        return;
    bits = newBits;
    minWord = -(std::int32_t (1) << (bits + 15));
    maxWord = (std::int32_t (1) << (bits + 15)) - 1;
    maskWord = (std::int64_t (1) << (bits + 16)) - 1;
    inScale = outScale = 4095.0 * (double) (1 << bits);
    // Stored words no longer match the new range, so the machine state restarts.
    reset();
    smoothingStarted = false;
}

void BloomReverb::designAntiAlias (double cutoff) noexcept
{
    // w is the cutoff in radians per host sample, and all three banks (input, left and right)
    // share the design.
    const auto w = 2.0 * std::numbers::pi * cutoff / hostRate;
    for (auto& bank : antiAlias)
        for (int s = 0; s < antiAliasSections; ++s)
            bank[s].setLowPass (w, antiAliasQ[s]);
    designedCutoff = cutoff;
}

void BloomReverb::setMachineRate (double newRate) noexcept
{
    // Non-finite rates fall back to 24000, and the result is kept within 6000..48000.
    newRate = std::clamp (std::isfinite (newRate) ? newRate : 24000.0, 6000.0, 48000.0);
    if (newRate == rate && hostRate == designedHostRate)
        return;
    rate = newRate;
    stepSize = rate / hostRate;
    logRate = std::log (rate);
    // At a 24000 machine rate and a 48000 host rate, the cutoff is 0.42 × 24000 = 10080 Hz.
    designAntiAlias (0.42 * std::min (rate, hostRate));
    designedHostRate = hostRate;
}

void BloomReverb::selectProgram (int index) noexcept
{
    index = index >= 0 && index < BloomPrograms::count ? index : 0;
    // Reselecting the loaded program keeps its memory and gains.
    if (index == currentIndex && current != nullptr)
        return;
    loadProgram (BloomPrograms::get (index));
    // loadProgram sets currentIndex to -1, so the index is only assigned after it returns.
    currentIndex = index;
    // Gains jump to the current decay without a ramp.
    updateDecayGains (0);
}

void BloomReverb::clearStaleMemory() noexcept
{
    // While the memory fills, time equals fill: the old program's writers have covered the words
    // [base, base + fill) (wrapping past the end). Everything else is older than the reset.
    struct Span
    {
        int start, end;
    };
    // Each writer adds one span, or two when its covered range wraps past the end.
    std::array<Span, 2 * maxGroups> spans {};
    int numSpans = 0;
    for (int g = 0; g < numGroups; ++g)
    {
        if (! isWriteGroup (groups[(size_t) g].type))
            continue;
        const auto base = lines[(size_t) groups[(size_t) g].index].base;
        // Example: a writer at base memorySize - 10 with fill 25 covers [base, memorySize) and [0,
        // 15).
        spans[(size_t) numSpans++] = { base, std::min (base + fill, memorySize) };
        if (base + fill > memorySize)
            spans[(size_t) numSpans++] = { 0, base + fill - memorySize };
    }
    // After sorting by start, one sweep zeroes every gap before a span and everything after the
    // furthest end reached.
    std::sort (spans.begin(), spans.begin() + numSpans, [] (const Span& a, const Span& b) { return a.start < b.start; });
    int position = 0;
    for (int s = 0; s < numSpans; ++s)
    {
        if (spans[(size_t) s].start > position)
            std::fill (memory.begin() + position, memory.begin() + spans[(size_t) s].start, 0);
        position = std::max (position, spans[(size_t) s].end);
    }
    std::fill (memory.begin() + position, memory.end(), 0);
}

void BloomReverb::loadProgram (const BloomProgram& program) noexcept
{
    // Memory that is all zeros has no stale words to clear.
    if (fill < memorySize && current != nullptr && ! memoryClean)
        clearStaleMemory();
    // fill = memorySize lets the new program read every word without the filling checks, which is
    // why the old program's stale words are zeroed first.
    fill = memorySize;
    current = &program;
    // The index is unknown until selectProgram sets it.
    currentIndex = -1;
    const auto& data = *program.data;

    // Lines in memory order, each with room for a time scale of 4. A line's words lie below its
    // base (a read at delay d sees base + time - d), so each base sits its own length above the last.
    numLines = std::clamp (data.lineCount, 0, maxLines);
    std::array<int, maxLines> order {};
    for (int l = 0; l < numLines; ++l)
        order[(size_t) l] = l;
    // Insertion sort: stable, and unlike std::stable_sort it never asks for a buffer.
    for (int k = 1; k < numLines; ++k)
        for (int j = k; j > 0 && data.lines[order[(size_t) j]].position < data.lines[order[(size_t) j - 1]].position; --j)
            std::swap (order[(size_t) j], order[(size_t) j - 1]);
    std::int32_t base = 0;
    for (int k = 0; k < numLines; ++k)
    {
        const auto length = std::max (data.lines[order[(size_t) k]].length, 0);
        // Four times the length covers the largest time scale of 4. Lines of length 3 or less keep
        // their length, matching retime, which never scales delays of 3 or less.
        const auto room = length > 3 ? 4 * length : length;
        if (k > 0)
            base += room + 2;
        lines[(size_t) order[(size_t) k]] = { base & memoryMask, room + 1 };
    }
    // With no lines, entry 0 is zeroed so that indices clamped to 0 stay usable.
    if (numLines == 0)
        lines[0] = {};
    // Line indices outside the loaded lines clamp to the nearest one.
    const auto lineIndex = [&] (int index) { return numLines > 0 ? std::clamp (index, 0, numLines - 1) : 0; };

    numInstructions = std::clamp (data.instructionCount, 0, maxInstructions);
    for (int i = 0; i < numInstructions; ++i)
    {
        const auto& source = data.instructions[i];
        auto& in = instructions[(size_t) i];
        in = {};
        in.op = source.op;
        in.tag = source.tag;
        // Register indices are masked to 0..7, and line indices are clamped.
        in.index = (std::int16_t) (source.op == BloomInstruction::memoryRead ? lineIndex (source.index) : (source.index & 7));
        in.nominalDelay = std::max (source.nominalDelay, 0);
        // A non-finite gain becomes 0. Gain, target and base start equal, so nothing ramps.
        in.baseGain = in.gain = in.targetGain = std::isfinite (source.baseGain) ? source.baseGain : 0.0;
    }

    numGroups = std::clamp (data.groupCount, 0, maxGroups);
    for (int g = 0; g < numGroups; ++g)
    {
        const auto& source = data.groups[g];
        auto& group = groups[(size_t) g];
        group = { source.type, source.index, source.negate != 0, 0, 0 };
        switch (source.type)
        {
            case BloomGroup::multiplyAccumulate:
                // First and count are clipped to the loaded instructions: first 70 and count 5
                // with 73 instructions give count 3.
                group.first = std::min ((int) source.first, numInstructions);
                group.count = std::min ((int) source.first + (int) source.count, numInstructions) - group.first;
                // Each instruction records its group, which retime uses to tell whether a writer
                // to the same word runs before it in the pass.
                for (int i = group.first; i < group.first + group.count; ++i)
                    instructions[(size_t) i].group = g;
                break;
            case BloomGroup::registerFromAcc:
            case BloomGroup::registerFromInput:
                group.index = (std::int16_t) (source.index & 7);
                break;
            case BloomGroup::writeAcc:
            case BloomGroup::writeInput:
                group.index = (std::int16_t) lineIndex (source.index);
                break;
            case BloomGroup::leftOutput:
            case BloomGroup::rightOutput:
                // A negative index stays -1, which selects the accumulator in runPass.
                group.index = (std::int16_t) (source.index < 0 ? -1 : (source.index & 7));
                break;
            default:
                break;
        }
    }

    // Modulated reads: the looped reads of a decay group alternate between the two depths.
    std::array<int, 256> readsOfTag {};
    for (int i = 0; i < numInstructions; ++i)
    {
        auto& in = instructions[(size_t) i];
        // Counting per tag makes a group's long tagged reads alternate between sets 0 and 1, and
        // groups with consecutive tags start on opposite sets (tag 1 starts on 0, tag 2 on 1).
        // Other reads keep modSet as set by the reset above.
        if (in.op == BloomInstruction::memoryRead && in.tag >= 1 && in.tag <= 254 && in.nominalDelay > 3)
            in.modSet = (std::uint8_t) ((in.tag + readsOfTag[in.tag]++ - 1) % 2);
    }

    // Any ramp in progress is dropped, and read delays are computed for the new lines at the
    // current scale.
    countdown = 0;
    rampSize = 0;
    retime (scale);
}

void BloomReverb::retime (double newTimeScale) noexcept
{
    // Non-finite scales become 1, and scale is kept within 0.05..4, matching the fourfold room in
    // loadProgram.
    scale = std::clamp (std::isfinite (newTimeScale) ? newTimeScale : 1.0, 0.05, 4.0);
    bool anyWriter = false;
    for (int g = 0; g < numGroups; ++g)
        anyWriter = anyWriter || isWriteGroup (groups[(size_t) g].type);

    for (int i = 0; i < numInstructions; ++i)
    {
        auto& in = instructions[(size_t) i];
        if (in.op != BloomInstruction::memoryRead)
            continue;
        const auto& l = lines[(size_t) in.index];
        auto a = in.nominalDelay;
        // Example: delay 1345 at scale 0.5 becomes lround(672.5) = 673.
        if (a > 3)
            a = (std::int32_t) std::lround (a * scale);
        // Clamping to size - 1 keeps the read inside its line's room.
        in.readDelay = std::min (l.size - 1, a);
        in.readOffset = l.base - in.readDelay;

        // How long after a reset the nearest writer has filled the word this read sees.
        in.minDistance = memorySize;
        if (! anyWriter)
            continue;
        for (int g = 0; g < numGroups; ++g)
        {
            if (! isWriteGroup (groups[(size_t) g].type))
                continue;
            // A writer stores at base + t on pass t, and this read sees readOffset + T on pass T.
            // The word is therefore written only once T reaches this distance. A read on its own
            // line at delay d gets distance d, so it yields silence for d passes after a reset.
            auto distance = (lines[(size_t) groups[(size_t) g].index].base - in.readOffset) & memoryMask;
            // Distance 0 means the word is written in the same pass; that counts only if the
            // writing group runs before the reading group, otherwise a full memory cycle is
            // needed.
            if (distance == 0 && g >= in.group)
                distance = memorySize;
            in.minDistance = std::min (in.minDistance, distance);
        }
    }
}

void BloomReverb::updateDecayGains (int length) noexcept
{
    if (current == nullptr)
        return;
    for (int d = 0; d < current->decayGroupCount; ++d)
    {
        const auto& group = current->decayGroups[d];
        if (group.stages <= 0 || ! (group.baseGain > 0.0))
            continue;
        // Loop gain falls by 60 dB over decay seconds, capped at 0.99. For BLOOM at scale 1 and
        // decay 8, the exponent is about -3 × 13594 × 0.588 / 24000 / 8 ≈ -0.125, giving about
        // 0.75, the group's base gain, so e is about 1.
        const auto loopGain = std::min (std::pow (10.0, -3.0 * (double) group.loopLength * scale * group.factor / 24000.0 / decay), 0.99);
        // Every tagged gain is multiplied by e, so the product of a loop's stages becomes
        // loopGain. Values of e within 1e-9 of one snap to exactly 1.
        auto e = std::pow (loopGain / group.baseGain, 1.0 / group.stages);
        if (std::abs (e - 1.0) <= 1e-9)
            e = 1.0;
        for (int i = 0; i < numInstructions; ++i)
            if (instructions[(size_t) i].tag == d + 1)
                instructions[(size_t) i].targetGain = e * instructions[(size_t) i].baseGain;
    }
    if (current->fixedFeedback != 0)
    {
        // A decay at the 0.1 minimum turns the fixed feedback off. Otherwise the gain is capped at
        // 0.95 and stored negated; REVERSE at decay 1 and scale 1 gives 10^(-3 × 11307 / 24000) ≈
        // 0.039.
        const auto g = decay <= 0.100001 ? 0.0
                                         : std::min (std::pow (10.0, -3.0 * current->fixedFeedbackLength * scale / 24000.0 / decay), 0.95);
        for (int i = 0; i < numInstructions; ++i)
            if (instructions[(size_t) i].tag == 255)
                instructions[(size_t) i].targetGain = -g;
    }

    // A length below 1 applies the targets at once and cancels any running ramp.
    if (length < 1)
    {
        for (int i = 0; i < numInstructions; ++i)
            instructions[(size_t) i].gain = instructions[(size_t) i].targetGain;
        countdown = 0;
        return;
    }
    rampSize = 0;
    // Ramps start from the current gain, so a new ramp begun midway continues without a jump. Only
    // instructions whose target differs join rampList.
    rampLength = std::max (length, 1);
    for (int i = 0; i < numInstructions; ++i)
    {
        auto& in = instructions[(size_t) i];
        if (in.targetGain == in.gain)
            continue;
        in.increment = (in.targetGain - in.gain) / rampLength;
        rampList[(size_t) rampSize++] = (std::int16_t) i;
    }
    countdown = rampLength;
}

void BloomReverb::updateParameters (const BloomParams& p, int n) noexcept
{
    const BloomParams neutral;
    const auto targetSize = std::clamp (finiteControl (p.size, neutral.size), 0.05, 4.0);
    const auto targetDecay = std::clamp (finiteControl (p.decay, neutral.decay), 0.1, 90.0);
    const auto targetDamping = std::clamp (finiteControl (p.damping, neutral.damping), 0.0, 1.0);
    const auto targetRate = std::clamp (finiteControl (p.machineRate, neutral.machineRate), 6000.0, 48000.0);

    // The first call after prepare or a word-length change sets the smoothed values straight to
    // their targets.
    const auto first = ! smoothingStarted;
    if (first)
    {
        smoothLogSize = std::log (targetSize);
        smoothLogDecay = std::log (targetDecay);
        smoothLogRate = std::log (targetRate);
        smoothDamping = targetDamping;
        smoothingStarted = true;
    }
    else
    {
        // This is a per-block one-pole with a 30 ms time constant, applied in the log domain so
        // that size, decay and rate move by equal ratios. Example: n = 480 at 48000 Hz gives u = 1
        // - e^(-1/3) ≈ 0.28.
        const auto u = 1.0 - std::exp (-n / (0.03 * hostRate));
        const auto follow = [u] (double& value, double target)
        {
            value += (target - value) * u;
            // Values within 1e-6 of their target snap to it, so the settled test below can
            // succeed.
            if (std::abs (target - value) < 1e-6)
                value = target;
        };
        follow (smoothLogSize, std::log (targetSize));
        follow (smoothLogDecay, std::log (targetDecay));
        follow (smoothLogRate, std::log (targetRate));
        follow (smoothDamping, targetDamping);
    }
    // Settled values are the targets themselves, not their logarithms' round trip.
    const auto settled = [] (double logValue, double target) { return logValue == std::log (target) ? target : std::exp (logValue); };
    const auto size = settled (smoothLogSize, targetSize), decaySetting = settled (smoothLogDecay, targetDecay),
               rateSetting = settled (smoothLogRate, targetRate);

    // A size change rescales every read delay, and decay gains depend on scale, so they are
    // recomputed without a ramp.
    if (std::abs (size - scale) >= 1e-9)
    {
        retime (size);
        updateDecayGains (0);
    }
    if (std::abs (decaySetting - decay) >= 1e-9)
    {
        decay = decaySetting;
        // A decay change ramps over this block's machine samples: 480 host samples × stepSize 0.5
        // gives 240.
        updateDecayGains (first ? 0 : std::max ((int) std::ceil (std::max (n, 1) * stepSize), 1));
    }

    // Damping 0 gives a coefficient of 0.9 (heaviest smoothing), and damping 1 gives 0, passing
    // the input through.
    lowPassK = 0.9 * (1.0 - smoothDamping);
    // The delay is in milliseconds × 24 ring steps, and the ring advances once per machine sample.
    preDelay = (int) std::clamp (std::lround (std::clamp (finiteControl (p.preDelayMs, 0.0), 0.0, maxPreDelayMs) * 24000.0 / 1000.0),
                                 0L, (long) ringSize - 1);

    // The first call and host-rate changes set the rate at once. Otherwise a new rate glides in
    // the log domain over n host samples, restarting from the current rate if a glide is still
    // running.
    if (first || hostRate != designedHostRate)
    {
        glideRemaining = 0;
        setMachineRate (rateSetting);
    }
    else if (rateSetting != rate || glideRemaining > 0)
    {
        glideTarget = rateSetting;
        glideRemaining = std::max (n, 1);
        logRate = std::log (rate);
        glideLogStep = (std::log (glideTarget) - logRate) / glideRemaining;
    }

    depthFactor = scaledModDepth (finiteControl (p.modDepth, 0.0), finiteControl (p.depthScale, 0.0), 1.0, hostRate);
    lfo.setRate (finiteControl (p.modRate, neutral.modRate), rate);

    width = std::clamp (finiteControl (p.width, neutral.width), 0.0, 2.0);
    levelTarget = 1.0;
    if (p.levelCompensation)
    {
        const auto levelDb = bloomLevelCalibrationDb (calibration, decaySetting, size, rateSetting, smoothDamping);
        // The opposite of the calibrated level is applied, limited to ±18 dB; a calibrated -6 dB
        // gives 10^(6 / 20) ≈ 2.0.
        levelTarget = std::pow (10.0, std::clamp (-levelDb, -18.0, 18.0) / 20.0);
    }
    if (first)
        level = levelTarget;
}

void BloomReverb::stepRamps() noexcept
{
    if (countdown <= 0)
        return;
    if (--countdown == 0)
        for (int k = 0; k < rampSize; ++k)
            instructions[(size_t) rampList[(size_t) k]].gain = instructions[(size_t) rampList[(size_t) k]].targetGain;
    else
        for (int k = 0; k < rampSize; ++k)
            instructions[(size_t) rampList[(size_t) k]].gain += instructions[(size_t) rampList[(size_t) k]].increment;
}

void BloomReverb::advanceGlide() noexcept
{
    if (--glideRemaining == 0)
    {
        setMachineRate (glideTarget);
        return;
    }
    logRate += glideLogStep;
    rate = std::exp (logRate);
    stepSize = rate / hostRate;
    const auto cutoff = 0.42 * std::min (rate, hostRate);
    if (cutoff != designedCutoff)
        designAntiAlias (cutoff);
}

void BloomReverb::process (const double* inL, const double* inR, double* outL, double* outR, int n, const BloomParams& params) noexcept
{
    if (n < 1)
        return;
    updateParameters (params, n);
    for (int first = 0; first < n; first += chunkSize)
    {
        // The chunks bound the stack buffers, and parameters stay fixed for the whole block.
        const auto count = std::min (n - first, chunkSize);
        alignas (16) double left[chunkSize], right[chunkSize];
        runChunk (inL + first, inR + first, left, right, count);
        for (int i = 0; i < count; ++i)
        {
            // The level follows its target per host sample, rising slowly and falling quickly.
            level += (levelTarget - level) * (levelTarget > level ? levelAttack : levelRelease);
            const auto mid = (left[i] + right[i]) * 0.5;
            // Width scales the side signal: 0 gives mono, 1 leaves it unchanged and 2 doubles it.
            const auto side = (left[i] - right[i]) * 0.5 * width;
            outL[first + i] = (mid + side) * level;
            outR[first + i] = (mid - side) * level;
        }
    }

    for (auto& bank : antiAlias)
        for (auto& section : bank)
        {
            if (std::abs (section.s1) < tiny)
                section.s1 = 0.0;
            if (std::abs (section.s2) < tiny)
                section.s2 = 0.0;
        }
    if (std::abs (lowPassMemory) < tiny)
        lowPassMemory = 0.0;
}

void BloomReverb::idle (int n, const BloomParams& params) noexcept
{
    if (n < 1)
        return;
    updateParameters (params, n);
    if (current == nullptr)
    {
        // This loads the same default program as runSample, so an idle instance has decay gains to
        // ramp.
        loadProgram (BloomPrograms::get (2));
        currentIndex = 2;
        updateDecayGains (0);
    }

    for (int i = 0; i < n; ++i)
    {
        // What runSample and runMachineSample move besides the signal and the memory.
        if (glideRemaining > 0)
            advanceGlide();
        phase += stepSize;
        // Each machine sample steps the LFO and the ramps, as runMachineSample does.
        while (phase >= 1.0)
        {
            phase -= 1.0;
            lfo.step();
            stepRamps();
        }
        level += (levelTarget - level) * (levelTarget > level ? levelAttack : levelRelease);
    }
}

void BloomReverb::runChunk (const double* inL, const double* inR, double* left, double* right, int n) noexcept
{
    // While the machine rate glides the filters change from sample to sample.
    if (current == nullptr || glideRemaining > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto y = runSample ((inL[i] + inR[i]) * 0.5);
            left[i] = y.left;
            right[i] = y.right;
        }
        return;
    }

    // Otherwise as runSample, with the two output filters run side by side after the machine.
    for (int i = 0; i < n; ++i)
    {
        const auto x = (inL[i] + inR[i]) * 0.5;
        inPrev = inCur;
        // Input is limited to ±1, and non-finite samples become 0.
        inCur = filterBank (antiAlias[0], std::isfinite (x) ? std::clamp (x, -1.0, 1.0) : 0.0);
        runMachineSamples();
        // The output is interpolated between the last two machine outputs at the phase left over
        // after this host sample.
        left[i] = outPrevL + (outCurL - outPrevL) * phase;
        right[i] = outPrevR + (outCurR - outPrevR) * phase;
    }
    BiquadSection* chains[2][antiAliasSections];
    for (int k = 0; k < antiAliasSections; ++k)
    {
        chains[0][k] = &antiAlias[1][k];
        chains[1][k] = &antiAlias[2][k];
    }
    // The left and right output banks run over the whole chunk here, rather than per sample as in
    // runSample.
    runSectionChains (chains[0], chains[1], antiAliasSections, left, right, n, 1.0);
}

void BloomReverb::runMachineSamples() noexcept
{
    phase += stepSize;
    while (phase >= 1.0)
    {
        const auto b = phase;
        phase = b - 1.0;
        // b - 1 is how far, in machine samples, the instant lies before inCur; dividing by
        // stepSize converts it to host samples. With stepSize 0.5 and phase reaching 1.2, v = 0.4
        // inPrev + 0.6 inCur.
        const auto v = inPrev + (inCur - inPrev) * (1.0 - (b - 1.0) / stepSize);

        ring[(size_t) ringIndex] = v;
        ringCount = std::min (ringCount + 1, ringSize);
        // The sample is written before the read, so preDelay 0 returns it immediately. Until
        // ringCount exceeds preDelay the output is silence, and the masks require ringSize to be a
        // power of two.
        const auto delayed = preDelay < ringCount ? ring[(size_t) ((ringIndex - preDelay) & (ringSize - 1))] : 0.0;
        ringIndex = (ringIndex + 1) & (ringSize - 1);

        lowPassMemory = (1.0 - lowPassK) * delayed + lowPassK * lowPassMemory;
        // The damped value is limited to ±1 and then truncated toward zero into an input word.
        runMachineSample ((std::int32_t) (std::clamp (lowPassMemory, -1.0, 1.0) * inScale));
    }
}

BloomReverb::StereoSample BloomReverb::runSample (double x) noexcept
{
    if (current == nullptr)
    {
        loadProgram (BloomPrograms::get (2));
        currentIndex = 2;
        updateDecayGains (0);
    }
    if (glideRemaining > 0)
        advanceGlide();

    inPrev = inCur;
    // Same input path as runChunk, but the output banks below run per sample because the filters
    // may change between samples during a glide.
    inCur = filterBank (antiAlias[0], std::isfinite (x) ? std::clamp (x, -1.0, 1.0) : 0.0);
    runMachineSamples();

    return { filterBank (antiAlias[1], outPrevL + (outCurL - outPrevL) * phase),
             filterBank (antiAlias[2], outPrevR + (outCurR - outPrevR) * phase) };
}

void BloomReverb::runMachineSample (std::int32_t inputWord) noexcept
{
    // Once a pass has run, loadProgram has to clear stale words again.
    memoryClean = false;
    const auto depth = depthFactor * rate;
    if (depth > 0.0)
    {
        // The weights 0.4, 0.3, 0.2 and 0.1 sum to 1. depthA comes from lfo.c and depthB from
        // lfo.s, each capped at 256 machine samples.
        depthA = std::min ((1.0 - (0.4 * lfo.c[0] + 0.3 * lfo.c[1] + 0.2 * lfo.c[2] + 0.1 * lfo.c[3])) * depth, 256.0);
        depthB = std::min ((1.0 - (0.4 * lfo.s[0] + 0.3 * lfo.s[1] + 0.2 * lfo.s[2] + 0.1 * lfo.s[3])) * depth, 256.0);
    }
    else
        depthA = depthB = 0.0;
    lfo.step();
    const auto modulated = depthA > 0.0 || depthB > 0.0;

    stepRamps();

    // While fill is below the memory size, the filling variant checks each read against its
    // minDistance. The template arguments select the branches at compile time.
    if (fill < memorySize)
    {
        if (modulated)
            runPass<true, true> (inputWord);
        else
            runPass<true, false> (inputWord);
        ++fill;
    }
    else if (modulated)
        runPass<false, true> (inputWord);
    else
        runPass<false, false> (inputWord);

    // The counter wraps at a multiple of the memory size, so addresses run on unbroken.
    time = (time + 1) & 0x7fffffff;

    outPrevL = outCurL;
    outPrevR = outCurR;
    // Output words are scaled back to ±1 by the same factor that scaled the input.
    outCurL = outWordL / outScale;
    outCurR = outWordR / outScale;
}

void BloomReverb::write (int lineIndex, std::int64_t value) noexcept
{
    // Memory words wrap around at the word length (the accumulator saturates instead).
    memory[(size_t) ((lines[(size_t) lineIndex].base + time) & memoryMask)] = (std::int32_t) (minWord + ((value - minWord) & maskWord));
}

template <bool filling, bool modulated>
double BloomReverb::readWord (const DecodedInstruction& in, double a, double b) const noexcept
{
    if constexpr (modulated)
    {
        if (in.modSet != 255)
        {
            // Modulation shortens the delay by up to x, but the read never comes closer than 6
            // samples to the write point. If x is not positive, the plain read below is used.
            const auto x = std::min ((double) in.readDelay - 6.0, in.modSet == 0 ? a : b);
            if (x > 0.0)
            {
                const auto delay = in.readDelay - x;
                // A five-tap window is placed around the fractional delay, with i0 two below the
                // nearest whole delay and capped so that i0 + 4 stays within readDelay. Example:
                // readDelay 1000 and x = 10.3 give i0 = 988 and p = -0.3.
                const auto i0 = std::min (in.readDelay - 4, (int) std::lround (delay) - 2);
                const auto p = delay - (i0 + 2);
                const auto weights = lagrange::signedWeights<lagrange::Order::descending, lagrange::Scale::divide> (lagrange::factorsAround (p));
                // Subtracting i0 + k from at reads the word at delay i0 + k.
                const auto at = in.readOffset + in.readDelay + time;
                double sum = 0.0;
                for (int k = 0; k < 5; ++k)
                {
                    if constexpr (filling)
                        if (fill < i0 + in.minDistance - in.readDelay + k)
                            continue;
                    sum += weights[(size_t) k] * memory[(size_t) ((at - (i0 + k)) & memoryMask)];
                }
                return sum;
            }
        }
    }
    if constexpr (filling)
        if (fill < in.minDistance)
            return 0.0;
    return memory[(size_t) ((in.readOffset + time) & memoryMask)];
}

template <bool filling, bool modulated>
void BloomReverb::runPass (std::int32_t inputWord) noexcept
{
    // The machine's state in locals: the memory writes cannot touch them, so they stay in registers.
    std::int32_t accumulator = acc, left = 0, right = 0;
    auto registers = reg;
    const auto a = depthA, b = depthB;
    for (int g = 0; g < numGroups; ++g)
    {
        const auto& group = groups[(size_t) g];
        // Tests in the order of how common they are: cheaper than a jump table's hard-to-predict jumps.
        if (group.type == BloomGroup::multiplyAccumulate)
        {
            std::int64_t sum = 0;
            for (int i = group.first; i < group.first + group.count; ++i)
            {
                const auto& in = instructions[(size_t) i];
                double value;
                if (in.op == BloomInstruction::memoryRead)
                    value = readWord<filling, modulated> (in, a, b);
                else if (in.op == BloomInstruction::accumulator)
                    value = accumulator;
                else if (in.op == BloomInstruction::registerValue)
                    value = registers[(size_t) in.index];
                else
                    value = inputWord;
                // Each product is truncated toward zero before summing in 64 bits.
                sum += (std::int64_t) (value * in.gain);
            }
            // Example at bits 0: a sum of 40000 becomes 32767.
            accumulator = sum <= minWord ? minWord : sum >= maxWord ? maxWord : (std::int32_t) sum;
        }
        else if (group.type == BloomGroup::writeAcc)
            write (group.index, group.negate ? -(std::int64_t) accumulator : (std::int64_t) accumulator);
        else switch (group.type)
        {
            case BloomGroup::registerFromAcc: registers[(size_t) group.index] = group.negate ? -accumulator : accumulator; break;
            case BloomGroup::registerFromInput: registers[(size_t) group.index] = group.negate ? -inputWord : inputWord; break;
            case BloomGroup::writeInput: write (group.index, inputWord); break;
            case BloomGroup::leftOutput:
            case BloomGroup::rightOutput:
            {
                // The accumulator is taken as it stands at this group, so an output's position in
                // the group list decides what it sends.
                const auto source = group.index < 0 ? accumulator : registers[(size_t) group.index];
                (group.type == BloomGroup::leftOutput ? left : right) = group.negate ? -source : source;
                break;
            }
            default: break;
        }
    }
    // State is written back once per pass, and an output that the program never sets stays 0.
    acc = accumulator;
    reg = registers;
    outWordL = left;
    outWordR = right;
}
} // namespace twdsp
