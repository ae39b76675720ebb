#pragma once

namespace vtest
{

/** Counts the heap calls (the malloc family, which operator new and JUCE's heap blocks use) that
    the constructing thread makes while the counter lives. Not available in sanitiser builds, which
    replace the allocator themselves. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    int allocations() const;
    int frees() const;

    static bool isAvailable();
};

} // namespace vtest
