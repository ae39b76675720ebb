#pragma once

#include <atomic>
#include <cstdint>

namespace vellaris
{
/** Keeps the audio thread out of the signal engine while another thread rebuilds it. Hosts call
    prepareToPlay and releaseResources from whichever thread they like, some while blocks are
    still being processed on another one.

    The audio thread never waits here: a block that finds the gate shut is not processed (its
    caller outputs silence). A rebuilding thread shuts the gate, waits until the block inside has
    left, rebuilds, and opens the gate again; rebuilding threads must be serialised by their
    caller. */
class EngineGate
{
public:
    /** Audio thread: true when the block may use the engine; leave() must follow. Lock-free. */
    bool tryEnter() noexcept;
    void leave() noexcept;

    /** Not the audio thread: shuts the gate and returns once no block is inside. */
    void shut() noexcept;
    void open() noexcept;

    /** One block's pass: entered() tells whether the engine may be used. */
    class ScopedPass
    {
    public:
        explicit ScopedPass (EngineGate& g) noexcept : gate (g), inside (g.tryEnter()) {}
        ~ScopedPass()
        {
            if (inside)
                gate.leave();
        }

        bool entered() const noexcept { return inside; }

        ScopedPass (const ScopedPass&) = delete;
        ScopedPass& operator= (const ScopedPass&) = delete;

    private:
        EngineGate& gate;
        const bool inside;
    };

    /** Keeps the gate shut for a rebuild. */
    class ScopedShut
    {
    public:
        explicit ScopedShut (EngineGate& g) noexcept : gate (g) { gate.shut(); }
        ~ScopedShut() { gate.open(); }

        ScopedShut (const ScopedShut&) = delete;
        ScopedShut& operator= (const ScopedShut&) = delete;

    private:
        EngineGate& gate;
    };

private:
    static constexpr std::uint32_t shutBit = 1u << 31;

    // The shut bit and, below it, the number of blocks inside.
    std::atomic<std::uint32_t> state { 0 };
};
} // namespace vellaris
