#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace twdsp
{
/** Zeroed memory of a fixed size that is not written when it is taken: a large block comes as
    fresh pages from the system, which become resident only where something is first written,
    so a ring that never runs costs address space and nothing else. Small blocks come from the
    heap, cleared. Allocates only when sized or copied. */
class ZeroedMemory
{
public:
    /** Blocks of at least this many bytes take their own pages. */
    static constexpr std::size_t pageBackedBytes = 16 * 1024;

    ZeroedMemory() = default;
    explicit ZeroedMemory (std::size_t bytes);
    ~ZeroedMemory();

    ZeroedMemory (const ZeroedMemory& other);
    ZeroedMemory& operator= (const ZeroedMemory& other)
    {
        ZeroedMemory copy (other);
        swap (copy);
        return *this;
    }
    ZeroedMemory (ZeroedMemory&& other) noexcept { swap (other); }
    ZeroedMemory& operator= (ZeroedMemory&& other) noexcept
    {
        ZeroedMemory gone (std::move (other));
        swap (gone);
        return *this;
    }

    void* get() const noexcept { return block; }
    std::size_t size() const noexcept { return bytes; }
    /** Whether the block has pages of its own rather than heap memory. */
    bool isPageBacked() const noexcept { return pageBacked; }

    /** Writes zeros over the whole block; touches every page. */
    void zero() noexcept;

    /** Zeros the block and hands its pages back to the system, so that it is no longer resident
        (a heap block is only cleared). Makes a system call: never on the audio thread. */
    void release() noexcept;

private:
    void swap (ZeroedMemory& other) noexcept
    {
        std::swap (block, other.block);
        std::swap (bytes, other.bytes);
        std::swap (pageBacked, other.pageBacked);
    }

    void* block = nullptr;
    std::size_t bytes = 0;
    bool pageBacked = false;
};

/** An array of a trivial type whose all-zero bytes mean zero (float, double, complex, integers),
    on ZeroedMemory: sizing it never writes, so what a stage never uses never becomes resident. */
template <typename T>
class ZeroedBuffer
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroedBuffer() = default;
    explicit ZeroedBuffer (std::size_t count) { resize (count); }

    /** count zeros in fresh memory; any earlier contents are dropped. */
    void resize (std::size_t count)
    {
        memory = ZeroedMemory (count * sizeof (T));
        length = count;
    }

    T* data() noexcept { return static_cast<T*> (memory.get()); }
    const T* data() const noexcept { return static_cast<const T*> (memory.get()); }
    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }

    T& operator[] (std::size_t i) noexcept { return data()[i]; }
    const T& operator[] (std::size_t i) const noexcept { return data()[i]; }

    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + length; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + length; }

    /** Writes zeros everywhere (touches the memory). */
    void zero() noexcept { memory.zero(); }

    /** Zeros and gives the pages back: off the audio thread only. */
    void release() noexcept { memory.release(); }

    const ZeroedMemory& getMemory() const noexcept { return memory; }

private:
    ZeroedMemory memory;
    std::size_t length = 0;
};

/** The page-backed blocks an object holds, as the object notes them, so that its owner can map
    all of their pages ahead of use: a page that is first written on the audio thread costs that
    thread a fault into the kernel. */
class ZeroedBlocks
{
public:
    /** Notes the memory if it has pages of its own; heap memory is written when taken, so it is
        resident already. */
    void note (const ZeroedMemory& memory);
    template <typename T>
    void note (const ZeroedBuffer<T>& buffer)
    {
        note (buffer.getMemory());
    }

    void clear() noexcept { blocks.clear(); }
    std::size_t bytes() const noexcept;

    /** Maps every page of the blocks as if it had been written, without changing what it holds,
        so that writing and reading them later costs no fault. Makes system calls (or, where the
        system cannot map pages writable without writing them, writes a zero into each page that
        holds one): never on the audio thread, and not while another thread writes the blocks
        unless the system maps without writing. */
    void makeResident() const noexcept;

private:
    struct Block
    {
        void* start;
        std::size_t bytes;
    };
    std::vector<Block> blocks;
};
} // namespace twdsp
