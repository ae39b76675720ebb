/*
 * Convolves a mono input with a two-channel impulse response at low latency. A direct-form head
 * covers the start of the response, and a chain of uniformly partitioned FFT stages covers the
 * rest: each stage's blocks are four times its predecessor's, and each stage reaches from twice
 * its block size to eight times it, the last one to the end. process splits each call into pieces
 * that end on smallestBlock boundaries, runs the head and then every stage on each piece, and
 * spreads each stage's transform and multiply work evenly across its block. New responses arrive
 * through publish and are crossfaded in from the previous set, and the replaced set goes back
 * through the retired slot to be freed. Per-stage silence tracking makes long silences cost only
 * counter updates, and the largest stage's spectra can be dropped and rebuilt from its kept taps.
 */
#include "dsp/reverse/PartitionedConvolver.h"

#include "dsp/common/SilentBlock.h"
#include "dsp/reverse/HeadConvolution.h"
#include "dsp/reverse/ComplexMultiplyAdd.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace twdsp
{

namespace
{
    // Returns the smallest order with 2^order >= the argument, so 512 gives 9 and a value that is
    // not a power of two rounds up.
    int orderOf (int powerOfTwo) noexcept
    {
        int order = 0;
        while ((1 << order) < powerOfTwo)
            ++order;
        return order;
    }

    // The spectra of one partition from its taps, zero-padded to the transform's size: the same
    // arithmetic wherever it runs, so a rebuilt spectrum equals the first bit for bit.
    void transformPartition (RealFft& fft, const float* taps, int block, float* padded, float* re, float* im) noexcept
    {
        // The taps fill the first half and zeros fill the second, the padding the overlap-save
        // scheme in Stage relies on.
        std::copy (taps, taps + block, padded);
        std::fill (padded + block, padded + 2 * block, 0.0f);
        fft.forward (padded, re, im);
    }

    int readyPartitionsOf (const ResponseSet::StageSpectra& s) noexcept
    {
        // The count is read and written through atomic_ref. The acquire load pairs with the
        // release store made after each partition's spectra are written.
        return std::atomic_ref<int> (const_cast<int&> (s.readyPartitions)).load (std::memory_order_acquire);
    }

    void setReadyPartitions (ResponseSet::StageSpectra& s, int count) noexcept
    {
        std::atomic_ref<int> (s.readyPartitions).store (count, std::memory_order_release);
    }

    void clear (std::vector<float>& v) noexcept { std::fill (v.begin(), v.end(), 0.0f); }
    void clear (ZeroedBuffer<float>& v) noexcept { v.zero(); }

    // prepare multiplies the block size by four from smallestBlock until it reaches largestBlock.
    static_assert ((PartitionedConvolver::largestBlock / PartitionedConvolver::smallestBlock) % 4 == 0
                   || PartitionedConvolver::largestBlock == PartitionedConvolver::smallestBlock);
    // ComplexMultiplyAdd needs a bin count that is a multiple of 8.
    static_assert (PartitionedConvolver::smallestBlock % 8 == 0);
} // namespace

//==================================================================================================
// One uniform partition size. Its output for the block that plays from playStart is computed
// while the block before it is collected, from the spectra of the input windows, and covers the
// response from offset = 2 x blockSize up to the next stage's offset.
struct PartitionedConvolver::Stage
{
    Stage (int index_, int blockSize_, int offset_, int end_, int maxPartitions_)
        : index (index_), blockSize (blockSize_), offset (offset_), end (end_),
          maxPartitions (maxPartitions_), fft (orderOf (2 * blockSize_))
    {
        // The history is a ring of maxPartitions spectra, each of blockSize packed bins from a
        // transform of 2 x blockSize.
        const auto b = (size_t) blockSize;
        window.resize (2 * b);
        collecting.resize (b);
        historyRe.resize ((size_t) maxPartitions * b);
        historyIm.resize ((size_t) maxPartitions * b);
        for (auto& perSet : accRe) for (auto& v : perSet) v.resize (b);
        for (auto& perSet : accIm) for (auto& v : perSet) v.resize (b);
        for (auto& v : playing) v.resize (b);
        for (auto& v : computing) v.resize (b);
        timeScratch.resize (2 * b);
        // Only the rebuildable stage can meet a partition whose spectra are not ready, so only it
        // gets buffers to build both channels of one partition on the fly.
        if (rebuildable())
        {
            missingRe.resize (2 * b);
            missingIm.resize (2 * b);
        }
        // Every history slot starts out known to hold only zeros.
        zeroSlots.assign ((size_t) maxPartitions, 1);
    }

    /** Its spectra may be dropped between plays: the stage of the largest blocks, which holds
        nearly all of a long response and needs its first partition only a block after a start. */
    bool rebuildable() const noexcept { return blockSize == largestBlock; }

    const int index, blockSize, offset, end, maxPartitions;
    RealFft fft;

    // Zeros until first written, so a convolver that has not played holds no resident memory.
    ZeroedBuffer<float> window;     // the two last completed input blocks
    ZeroedBuffer<float> collecting; // the block being collected
    ZeroedBuffer<float> historyRe, historyIm;
    // The ring slot that holds the spectrum of the most recent window.
    int newest = 0;

    std::array<std::array<ZeroedBuffer<float>, 2>, 2> accRe, accIm; // [set][channel]
    std::array<ZeroedBuffer<float>, 2> playing, computing;
    ZeroedBuffer<float> timeScratch;
    ZeroedBuffer<float> missingRe, missingIm; // both channels' spectra of a partition not rebuilt in time

    // The block being computed.
    std::array<const ResponseSet::StageSpectra*, 2> sets {};
    int setCount = 0;
    bool mixing = false;
    int64_t playStart = 0;
    // macUnits is the number of partitions to multiply over all sets for this block. unitsTotal
    // adds one forward transform and two inverse ones to it. unitsDone counts the units already
    // run.
    int macUnits = 0, unitsTotal = 0, unitsDone = 0;
    // The set and partition of the next multiply unit.
    int macSet = 0, macPartition = 0;

    // Completed input blocks in a row that held only zeros, and whether the block being collected
    // has so far. Once the window, the history the current responses reach and the pipeline behind
    // them can hold nothing else, the stage is quiet: a silent piece then changes nothing but its
    // counters and the history slot it passes, which it clears as the transform of a silent window would.
    int zeroBlocks = 0;
    bool collectingSilent = true;
    int quietAfter = 3;                 // zero blocks that make the stage quiet for the sets in use
    std::vector<char> zeroSlots;        // per history slot: known to hold only zeros
    std::array<bool, 2> accumulatorsZero { true, true }; // per set: cleared, and no unit added to it since

    bool quiet() const noexcept { return zeroBlocks >= quietAfter && collectingSilent; }

    /** Owner only, process not running: clears everything and gives the memory back to the system. */
    void clearAll() noexcept
    {
        window.release(); collecting.release(); historyRe.release(); historyIm.release();
        for (auto& perSet : accRe) for (auto& v : perSet) v.release();
        for (auto& perSet : accIm) for (auto& v : perSet) v.release();
        for (auto& v : playing) v.release();
        for (auto& v : computing) v.release();
        timeScratch.release();
        missingRe.release();
        missingIm.release();
        newest = 0;
        // Sets the count as high as any set can need, so a freshly cleared stage is quiet from the
        // start.
        zeroBlocks = maxPartitions + 3;
        collectingSilent = true;
        std::fill (zeroSlots.begin(), zeroSlots.end(), (char) 1);
    }

    int partitionsOf (int s) const noexcept { return sets[(size_t) s] != nullptr ? sets[(size_t) s]->partitions : 0; }

    void startBlock (const PartitionedConvolver& owner, int64_t boundary) noexcept
    {
        // Each new window's spectrum goes one slot further around the ring, overwriting the slot
        // from maxPartitions blocks back.
        newest = (newest + 1) % maxPartitions;
        // The block computed from now on plays one block after the boundary, once the block
        // starting at the boundary has played from playing.
        playStart = boundary + blockSize;

        const auto stageOf = [this] (const ResponseSet* set) -> const ResponseSet::StageSpectra*
        {
            return set != nullptr ? &set->stages[(size_t) index] : nullptr;
        };

        mixing = false;
        // The sets are fixed here for the whole block. With no swap, only current is used. A block
        // that ends by fadeStart uses previous alone, and one that starts after the fade uses
        // current alone. A block touching the fade computes both, with previous as set 0 and
        // current as set 1.
        if (! owner.swapping)
        {
            sets = { stageOf (owner.current), nullptr };
            setCount = 1;
        }
        else if (playStart + blockSize <= owner.fadeStart)
        {
            sets = { stageOf (owner.previous), nullptr };
            setCount = 1;
        }
        else if (playStart >= owner.fadeStart + crossfadeLength)
        {
            sets = { stageOf (owner.current), nullptr };
            setCount = 1;
        }
        else
        {
            sets = { stageOf (owner.previous), stageOf (owner.current) };
            setCount = 2;
            mixing = true;
        }

        macUnits = 0;
        for (int s = 0; s < setCount; ++s)
        {
            const int partitions = partitionsOf (s);
            macUnits += partitions;

            // Accumulators are cleared only when something was added since the last clear, so a
            // stage whose multiply units all skip never writes to them.
            if (partitions > 0 && ! accumulatorsZero[(size_t) s])
            {
                for (size_t c = 0; c < 2; ++c)
                {
                    clear (accRe[(size_t) s][c]);
                    clear (accIm[(size_t) s][c]);
                }
                accumulatorsZero[(size_t) s] = true;
            }
        }

        // For example, one set of 6 partitions gives 9 units: the transform, six multiplies, then
        // the inverse for channel 0 and the inverse for channel 1.
        unitsTotal = 1 + macUnits + 2;
        unitsDone = 0;
        macSet = macPartition = 0;
        // Silence must outlast the longest set in use by three blocks before the stage counts as
        // quiet.
        quietAfter = std::max (partitionsOf (0), partitionsOf (1)) + 3;
    }

    void runUnit (const PartitionedConvolver& owner) noexcept
    {
        const auto bins = (size_t) blockSize;

        // Unit 0 transforms the last two completed input blocks into the newest slot.
        if (unitsDone == 0)
        {
            fft.forward (window.data(), historyRe.data() + (size_t) newest * bins,
                         historyIm.data() + (size_t) newest * bins);
            zeroSlots[(size_t) newest] = zeroBlocks >= 2; // the window is the last two blocks
        }
        else if (unitsDone <= macUnits)
        {
            // Moves past any set whose partitions are used up, including a set that has none.
            while (macPartition >= partitionsOf (macSet))
            {
                macPartition = 0;
                ++macSet;
            }

            const auto* spectra = sets[(size_t) macSet];
            // Partition p meets the window from p blocks ago. For example, with newest 1, p 3 and
            // 6 slots, the slot is 4.
            const auto slot = (size_t) ((newest - macPartition + maxPartitions) % maxPartitions);
            const auto h0 = (size_t) macPartition * bins;
            // A set's spectra store all channel-0 partitions first, then all channel-1 ones.
            const auto h1 = ((size_t) spectra->partitions + (size_t) macPartition) * bins;
            const float *hr0 = spectra->re.data() + h0, *hi0 = spectra->im.data() + h0;
            const float *hr1 = spectra->re.data() + h1, *hi1 = spectra->im.data() + h1;

            // A partition still waiting to be rebuilt: over silent history it would add nothing;
            // over sound its spectra are transformed here from the taps.
            const bool missing = macPartition >= readyPartitionsOf (*spectra);
            if (missing && ! zeroSlots[slot])
            {
                transformPartition (fft, spectra->taps.data() + h0, blockSize, timeScratch.data(), missingRe.data(), missingIm.data());
                transformPartition (fft, spectra->taps.data() + h1, blockSize, timeScratch.data(),
                                    missingRe.data() + bins, missingIm.data() + bins);
                hr0 = missingRe.data();
                hi0 = missingIm.data();
                hr1 = missingRe.data() + bins;
                hi1 = missingIm.data() + bins;
            }

            // A ready partition is always multiplied, even over a zero slot; a missing one is
            // multiplied only over sound.
            if (! missing || ! zeroSlots[slot])
            {
                auto& re = accRe[(size_t) macSet];
                auto& im = accIm[(size_t) macSet];
                accumulatorsZero[(size_t) macSet] = false;
                ComplexMultiplyAdd::run (historyRe.data() + slot * bins, historyIm.data() + slot * bins, hr0, hi0, hr1, hi1,
                                          re[0].data(), im[0].data(), re[1].data(), im[1].data(), blockSize);
            }
            ++macPartition;
        }
        else
        {
            // The last two units inverse-transform channel 0, then channel 1.
            finishChannel (owner, (size_t) (unitsDone - macUnits - 1));
        }

        ++unitsDone;
    }

    void finishChannel (const PartitionedConvolver& owner, size_t channel) noexcept
    {
        const auto bins = (size_t) blockSize;
        auto& out = computing[channel];

        if (partitionsOf (0) > 0)
        {
            // Overlap-save: the inverse gives 2 x blockSize samples, and only the second half is
            // free of circular wrap.
            fft.inverse (accRe[0][channel].data(), accIm[0][channel].data(), timeScratch.data());
            std::memcpy (out.data(), timeScratch.data() + bins, bins * sizeof (float));
        }
        else
        {
            clear (out);
        }

        if (! mixing)
            return;

        // When the current set has no partitions, the incoming output is zeros, so the mix fades
        // the previous output out.
        if (partitionsOf (1) > 0)
            fft.inverse (accRe[1][channel].data(), accIm[1][channel].data(), timeScratch.data());
        else
            std::fill (timeScratch.begin() + (ptrdiff_t) bins, timeScratch.end(), 0.0f);

        const float* incomingOut = timeScratch.data() + bins;
        for (size_t i = 0; i < bins; ++i)
            out[i] += owner.crossfadeWeight (playStart + (int64_t) i) * (incomingOut[i] - out[i]);
    }

    /** A unit's bookkeeping without its work, which on a quiet stage would only write zeros over zeros. */
    void skipUnit() noexcept
    {
        // A quiet stage's window is silent and its transform would be zeros, so the slot is zeroed
        // only when it is not already known to hold zeros.
        if (unitsDone == 0 && ! zeroSlots[(size_t) newest])
        {
            const auto bins = (size_t) blockSize;
            std::fill_n (historyRe.data() + (size_t) newest * bins, bins, 0.0f);
            std::fill_n (historyIm.data() + (size_t) newest * bins, bins, 0.0f);
            zeroSlots[(size_t) newest] = 1;
        }
        else if (unitsDone > 0 && unitsDone <= macUnits)
        {
            while (macPartition >= partitionsOf (macSet))
            {
                macPartition = 0;
                ++macSet;
            }
            ++macPartition;
        }
        ++unitsDone;
    }

    /** A silent piece through a quiet stage: it adds nothing to the output and only its counters move. */
    void runQuiet (const PartitionedConvolver& owner, int n) noexcept
    {
        // Pieces end on smallestBlock boundaries, which are also this stage's block boundaries, so
        // tEnd reaches blockSize exactly at the end of a block. The pacing matches run, so the
        // counters stay in step whether or not the stage is quiet.
        const int tEnd = (int) (owner.position % blockSize) + n;
        const auto target = (int) (((int64_t) tEnd * unitsTotal + blockSize - 1) / blockSize);
        while (unitsDone < target)
            skipUnit();

        if (tEnd == blockSize)
        {
            zeroBlocks = std::min (zeroBlocks + 1, maxPartitions + 3);
            startBlock (owner, owner.position + n);
        }
    }

    void run (const PartitionedConvolver& owner, const float* in, float* outLeft, float* outRight, int n, bool silent) noexcept
    {
        if (silent && quiet())
        {
            runQuiet (owner, n);
            return;
        }

        // A single piece with sound marks the whole block being collected as not silent.
        collectingSilent = collectingSilent && silent;
        const int t = (int) (owner.position % blockSize);

        // This piece's output was computed during the previous block; t is the piece's offset
        // within that block.
        juce::FloatVectorOperations::add (outLeft, playing[0].data() + t, n);
        juce::FloatVectorOperations::add (outRight, playing[1].data() + t, n);
        std::memcpy (collecting.data() + t, in, (size_t) n * sizeof (float));

        const int tEnd = t + n;
        // Units are spread evenly: after a piece ending at tEnd, ceil(tEnd x unitsTotal /
        // blockSize) units are done. With blockSize 512 and 9 units, a piece ending at tEnd 128
        // brings the count to 3, and all 9 are done by tEnd 512.
        const auto target = (int) (((int64_t) tEnd * unitsTotal + blockSize - 1) / blockSize);
        while (unitsDone < target)
            runUnit (owner);

        if (tEnd == blockSize)
        {
            // At the boundary, the block just computed starts playing and the played buffer
            // becomes the next one to compute into. The window then shifts by one block and takes
            // in the block just collected.
            std::swap (playing, computing);
            const auto b = (size_t) blockSize;
            std::memmove (window.data(), window.data() + b, b * sizeof (float));
            std::memcpy (window.data() + b, collecting.data(), b * sizeof (float));
            zeroBlocks = collectingSilent ? std::min (zeroBlocks + 1, maxPartitions + 3) : 0;
            collectingSilent = true;
            startBlock (owner, owner.position + n);
        }
    }
};

//==================================================================================================
PartitionedConvolver::PartitionedConvolver() = default;

PartitionedConvolver::~PartitionedConvolver()
{
    dropAllSets();
}

void PartitionedConvolver::free (ResponseSet* set) noexcept
{
    // A set marked for rebuilding has the mark cleared before it is deleted, so
    // rebuildDroppedSpectra never sees a deleted set.
    if (set != nullptr && set == dropped.load (std::memory_order_relaxed))
        dropped.store (nullptr, std::memory_order_release);
    delete set;
}

void PartitionedConvolver::dropAllSets()
{
    // incoming and retired are taken by exchange because both publish and process use them.
    free (incoming.exchange (nullptr, std::memory_order_acq_rel));
    free (retired.exchange (nullptr, std::memory_order_acq_rel));
    free (previous);
    free (current);
    previous = current = nullptr;
    swapping = false;
}

void PartitionedConvolver::prepare (int maxResponseLength)
{
    dropAllSets();
    completedSwaps.store (0, std::memory_order_release);

    // maxLength is at least 1. When it is at most 2 x smallestBlock, no stage is built and only
    // the head runs.
    maxLength = std::max (maxResponseLength, 1);
    stages.clear();

    // For example, a stage with block 256 has offset 512 and end 2048; with maxLength 10000 it
    // covers 1536 samples in 6 partitions. The stage that reaches largestBlock takes the rest of
    // the response, however long.
    for (int block = smallestBlock, index = 0;; block *= 4, ++index)
    {
        const int offset = 2 * block;
        if (offset >= maxLength)
            break;

        const bool last = block >= largestBlock;
        const int end = last ? INT_MAX : 8 * block;
        const int covered = std::min (maxLength, end) - offset;
        const int partitions = (covered + block - 1) / block;

        stages.push_back (std::make_unique<Stage> (index, block, offset, end, partitions));

        if (last)
            break;
    }

    // Leaves room for headLength - 1 samples of history plus one piece, which is never longer than
    // smallestBlock.
    headInput.assign ((size_t) (headLength - 1 + smallestBlock), 0.0f);
    for (auto& v : headScratch)
        v.assign ((size_t) smallestBlock, 0.0f);

    clearHistory();
}

std::unique_ptr<ResponseSet> PartitionedConvolver::buildSet (const juce::AudioBuffer<float>& response) const
{
    auto set = std::make_unique<ResponseSet>();
    // Responses longer than maxLength are cut. A mono response feeds both channels, and a response
    // with no channels leaves every tap zero.
    const int length = std::min (response.getNumSamples(), maxLength);
    const int sourceChannels = response.getNumChannels();
    set->length = length;

    const auto source = [&] (int channel) -> const float*
    {
        return sourceChannels > 0 ? response.getReadPointer (std::min (channel, sourceChannels - 1)) : nullptr;
    };

    for (int c = 0; c < 2; ++c)
    {
        auto& taps = set->headTaps[(size_t) c];
        taps.assign ((size_t) headLength, 0.0f);
        if (const auto* src = source (c))
            std::copy (src, src + std::min (headLength, length), taps.begin());
    }

    for (const auto& stage : stages)
    {
        auto& spectra = set->stages.emplace_back();
        const int block = stage->blockSize;
        const int stop = std::min (length, stage->end);
        // The partition count is capped at the stage's maxPartitions, fixed at prepare.
        spectra.partitions = stop > stage->offset
                                 ? std::min (stage->maxPartitions, (stop - stage->offset + block - 1) / block)
                                 : 0;

        if (spectra.partitions == 0)
            continue;

        const auto bins = (size_t) block;
        const auto values = 2 * (size_t) spectra.partitions * bins;
        spectra.re.resize (values);
        spectra.im.resize (values);

        std::vector<float> taps (values, 0.0f);
        for (int c = 0; c < 2; ++c)
            if (const auto* src = source (c))
            {
                const auto from = src + stage->offset;
                // Channel c's taps begin at c x partitions x bins, the layout runUnit reads. The
                // last partition is padded with zeros.
                std::copy (from, src + stop, taps.begin() + (ptrdiff_t) ((size_t) c * (size_t) spectra.partitions * bins));
            }

        RealFft fft (orderOf (2 * block));
        std::vector<float> padded (2 * bins);
        for (size_t at = 0; at < values; at += bins)
            transformPartition (fft, taps.data() + at, block, padded.data(), spectra.re.data() + at, spectra.im.data() + at);

        // Only the rebuildable stage keeps its taps, for dropRebuildableSpectra, the rebuild and
        // runUnit's on-the-fly transforms.
        if (stage->rebuildable())
            spectra.taps = std::move (taps);
        spectra.readyPartitions = spectra.partitions;
    }

    return set;
}

void PartitionedConvolver::publish (std::unique_ptr<ResponseSet> set)
{
    // A set published before process took the previous one replaces it, and the older set is freed
    // here.
    free (incoming.exchange (set.release(), std::memory_order_acq_rel));
    collectRetired();
}

void PartitionedConvolver::collectRetired()
{
    free (retired.exchange (nullptr, std::memory_order_acq_rel));
}

void PartitionedConvolver::install (std::unique_ptr<ResponseSet> set)
{
    // The new set takes effect at once, with no crossfade, and all history is cleared.
    dropAllSets();
    current = set.release();
    clearHistory();
}

void PartitionedConvolver::reset()
{
    collectRetired();

    // A swap in progress completes at once, and the previous set is freed here rather than through
    // the retired slot.
    if (swapping)
    {
        free (previous);
        previous = nullptr;
        swapping = false;
        completedSwaps.fetch_add (1, std::memory_order_acq_rel);
    }

    // A pending set becomes current immediately, with no crossfade.
    if (auto* latest = incoming.exchange (nullptr, std::memory_order_acq_rel))
    {
        free (current);
        current = latest;
        completedSwaps.fetch_add (1, std::memory_order_acq_rel);
    }

    clearHistory();
}

void PartitionedConvolver::dropRebuildableSpectra()
{
    if (current == nullptr)
        return;

    for (auto& spectra : current->stages)
        if (! spectra.taps.empty() && readyPartitionsOf (spectra) > 0)
        {
            // The ready count goes to zero before the memory is released, so runUnit treats every
            // partition of this stage as missing and builds it from the taps.
            setReadyPartitions (spectra, 0);
            spectra.re.release();
            spectra.im.release();
            // Marks the set for rebuildDroppedSpectra.
            dropped.store (current, std::memory_order_release);
        }
}

bool PartitionedConvolver::rebuildDroppedSpectra()
{
    auto* set = dropped.load (std::memory_order_relaxed);
    if (set == nullptr)
        return false;

    for (size_t s = 0; s < set->stages.size(); ++s)
    {
        auto& spectra = set->stages[s];
        if (spectra.taps.empty())
            continue;

        const auto bins = (size_t) stages[s]->blockSize;
        RealFft fft (orderOf (2 * stages[s]->blockSize));
        std::vector<float> padded (2 * bins);

        // The ready count rises after each partition is written, so runUnit can use partitions as
        // they become ready.
        for (int p = readyPartitionsOf (spectra); p < spectra.partitions; ++p)
        {
            for (const auto at : { (size_t) p * bins, ((size_t) spectra.partitions + (size_t) p) * bins })
                transformPartition (fft, spectra.taps.data() + at, (int) bins, padded.data(), spectra.re.data() + at, spectra.im.data() + at);
            setReadyPartitions (spectra, p + 1);
        }
    }

    dropped.store (nullptr, std::memory_order_release);
    return true;
}

void PartitionedConvolver::clearHistory() noexcept
{
    position = 0;
    clear (headInput);
    // The head counts as silent from the start, so silent input skips it immediately.
    headQuietSamples = headLength - 1;

    for (auto& stage : stages)
    {
        stage->clearAll();
        // Each stage starts block 0 and picks its sets for the block that plays from blockSize.
        stage->startBlock (*this, 0);
    }
}

//==================================================================================================
void PartitionedConvolver::beginPublishedSwap() noexcept
{
    // One swap at a time, and only once the last replaced set has been collected, so the return
    // slot can never overflow.
    if (swapping || retired.load (std::memory_order_acquire) != nullptr)
        return;

    if (auto* set = incoming.exchange (nullptr, std::memory_order_acq_rel))
    {
        previous = current;
        current = set;
        swapping = true;
        // Stages already computing a block keep pointing into the old set, which is now previous,
        // until their next startBlock.
        fadeStart = position + swapDelay;
    }
}

void PartitionedConvolver::finishSwapIfDue() noexcept
{
    if (! swapping || position < fadeStart + crossfadeLength)
        return;

    // The replaced set waits in retired until publish or collectRetired frees it, and no new swap
    // begins while it is there.
    retired.store (previous, std::memory_order_release);
    previous = nullptr;
    swapping = false;
    completedSwaps.fetch_add (1, std::memory_order_acq_rel);
}

float PartitionedConvolver::crossfadeWeight (int64_t samplePosition) const noexcept
{
    // The weight ramps linearly: 0 before fadeStart, 1/crossfadeLength at fadeStart, and 1 from
    // fadeStart + crossfadeLength - 1 on.
    const auto k = samplePosition - fadeStart + 1;
    if (k <= 0)
        return 0.0f;
    if (k >= crossfadeLength)
        return 1.0f;
    return (float) k / (float) crossfadeLength;
}

void PartitionedConvolver::runHead (const float* in, float* outLeft, float* outRight, int n) noexcept
{
    constexpr int history = headLength - 1;
    // The piece is written directly after headLength - 1 samples of history, the count - 1 samples
    // HeadConvolution reads back.
    std::memcpy (headInput.data() + history, in, (size_t) n * sizeof (float));

    const auto convolve = [this, n] (const ResponseSet* set, float* left, float* right)
    {
        if (set == nullptr)
        {
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
            return;
        }

        HeadConvolution::run (headInput.data() + history, set->headTaps[0].data(), set->headTaps[1].data(),
                              headLength, left, right, n);
    };

    // The same set choice as Stage::startBlock, made here for each piece.
    if (! swapping)
        convolve (current, outLeft, outRight);
    else if (position + n <= fadeStart)
        convolve (previous, outLeft, outRight);
    else if (position >= fadeStart + crossfadeLength)
        convolve (current, outLeft, outRight);
    else
    {
        convolve (previous, outLeft, outRight);
        convolve (current, headScratch[0].data(), headScratch[1].data());

        for (int i = 0; i < n; ++i)
        {
            const float w = crossfadeWeight (position + i);
            outLeft[i] += w * (headScratch[0][(size_t) i] - outLeft[i]);
            outRight[i] += w * (headScratch[1][(size_t) i] - outRight[i]);
        }
    }

    // Keeps the last headLength - 1 samples as history for the next piece.
    std::memmove (headInput.data(), headInput.data() + n, (size_t) history * sizeof (float));
}

void PartitionedConvolver::process (const float* monoIn, float* outLeft, float* outRight, int n) noexcept
{
    if (n <= 0)
        return;

    // An empty head input means prepare has not run, so the output is silence.
    if (headInput.empty())
    {
        juce::FloatVectorOperations::clear (outLeft, n);
        juce::FloatVectorOperations::clear (outRight, n);
        return;
    }

    beginPublishedSwap();

    // Once the input has been silent for as long as the response and the stages' pipelines reach,
    // silence comes out as exact zeros and only the counters move on.
    const bool silent = isSilentBlock (monoIn, n);
    restedLastCall = silent;

    for (int done = 0; done < n;)
    {
        // Pieces end on multiples of smallestBlock, and every stage's block is such a multiple, so
        // no piece crosses a stage boundary. For example, position 100 with smallestBlock 64 gives
        // a piece of at most 28.
        const int piece = std::min (n - done, smallestBlock - (int) (position % smallestBlock));

        // When the input and the head's history are all zeros, the head's output would be exact
        // zeros and its history stays zero, so the head is skipped.
        if (silent && headQuietSamples >= headLength - 1)
        {
            juce::FloatVectorOperations::clear (outLeft + done, piece);
            juce::FloatVectorOperations::clear (outRight + done, piece);
        }
        else
        {
            runHead (monoIn + done, outLeft + done, outRight + done, piece);
            // restedLastCall stays true only if the head was skipped for every piece and every
            // stage was already quiet before it ran.
            restedLastCall = false;
        }
        headQuietSamples = silent ? std::min (headQuietSamples + piece, headLength - 1) : 0;

        for (auto& stage : stages)
        {
            restedLastCall = restedLastCall && stage->quiet();
            stage->run (*this, monoIn + done, outLeft + done, outRight + done, piece, silent);
        }

        position += piece;
        done += piece;
        // Checked on every piece, so the previous set is handed back as soon as the fade is over.
        finishSwapIfDue();
    }
}

} // namespace twdsp
