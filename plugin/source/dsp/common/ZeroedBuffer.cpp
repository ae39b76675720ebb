/*
 * Hands out zero-filled memory. Blocks of 16 KiB and over are tried as private page mappings;
 * smaller blocks, or ones the mapping fails for, use calloc. pageBacked records which source was
 * used, so the destructor frees the memory the same way. ZeroedBlocks keeps the start and size of
 * each page-backed block it is shown, so that makeResident can fault them all in together.
 */
#include "dsp/common/ZeroedBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <sys/mman.h>
#endif

namespace twdsp
{
namespace
{
    // This is the stride touchZeroPages writes at: one write per page.
    constexpr std::size_t pageBytes = 4096; // the smallest page of the systems we run on

    /** Maps the pages writable without writing them; false where the system cannot. */
    bool populatePages (void* pages, std::size_t bytes) noexcept
    {
       #if defined(MADV_POPULATE_WRITE)
        return madvise (pages, bytes, MADV_POPULATE_WRITE) == 0;
       #else
        (void) pages;
        (void) bytes;
        return false;
       #endif
    }

    /** Faults each page in by writing the zero it holds back: only for pages nobody else writes
        meanwhile. Volatile, so that the stores stay. */
    void touchZeroPages (void* pages, std::size_t bytes) noexcept
    {
        // Writing each byte back keeps the contents and forces the page in. Volatile stops the
        // compiler from dropping a store of a value onto itself.
        auto* bytesOf = static_cast<volatile unsigned char*> (pages);
        for (std::size_t offset = 0; offset < bytes; offset += pageBytes)
            bytesOf[offset] = bytesOf[offset];
    }

    void* mapZeroPages (std::size_t bytes) noexcept
    {
       #if defined(_WIN32)
        return VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
       #else
        // Anonymous private mappings start zero-filled, so no clearing is needed.
        void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return pages == MAP_FAILED ? nullptr : pages;
       #endif
    }

    void unmapPages (void* pages, std::size_t bytes) noexcept
    {
       #if defined(_WIN32)
        (void) bytes;
        VirtualFree (pages, 0, MEM_RELEASE);
       #else
        munmap (pages, bytes);
       #endif
    }

    /** Fresh zero pages in place of the old ones; false when the system refuses. */
    bool discardPages (void* pages, std::size_t bytes) noexcept
    {
       #if defined(_WIN32)
        // Decommitting and then recommitting the range gives zeroed pages that are not resident
        // until they are touched again.
        return VirtualFree (pages, bytes, MEM_DECOMMIT) != 0
            && VirtualAlloc (pages, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
       #else
        return madvise (pages, bytes, MADV_DONTNEED) == 0;
       #endif
    }
} // namespace

ZeroedMemory::ZeroedMemory (std::size_t size) : bytes (size)
{
    // An empty block allocates nothing and stays null, which the destructor and zero() both check.
    if (bytes == 0)
        return;

    if (bytes >= pageBackedBytes)
    {
        block = mapZeroPages (bytes);
        pageBacked = block != nullptr;
    }

    // If mapping failed, the block falls back to the heap, and pageBacked stays false so the
    // destructor uses free.
    if (block == nullptr)
        block = std::calloc (bytes, 1);

    if (block == nullptr)
        throw std::bad_alloc();
}

// The copy gets fresh memory of its own size; memcpy then writes every page, making a page-backed
// copy fully resident.
ZeroedMemory::ZeroedMemory (const ZeroedMemory& other) : ZeroedMemory (other.bytes)
{
    if (bytes > 0)
        std::memcpy (block, other.block, bytes);
}

ZeroedMemory::~ZeroedMemory()
{
    if (block == nullptr)
        return;

    if (pageBacked)
        unmapPages (block, bytes);
    else
        std::free (block);
}

void ZeroedMemory::zero() noexcept
{
    if (block != nullptr)
        std::memset (block, 0, bytes);
}

void ZeroedMemory::release() noexcept
{
    // A heap block, or pages the system refused to discard, are cleared by memset instead.
    if (! pageBacked || ! discardPages (block, bytes))
        zero();
}

void ZeroedBlocks::note (const ZeroedMemory& memory)
{
    // Heap blocks are skipped, so bytes() counts only page-backed memory.
    if (memory.isPageBacked())
        blocks.push_back ({ memory.get(), memory.size() });
}

std::size_t ZeroedBlocks::bytes() const noexcept
{
    std::size_t sum = 0;
    for (const auto& block : blocks)
        sum += block.bytes;
    return sum;
}

void ZeroedBlocks::makeResident() const noexcept
{
    for (const auto& block : blocks)
        if (! populatePages (block.start, block.bytes))
            touchZeroPages (block.start, block.bytes);
}
} // namespace twdsp
