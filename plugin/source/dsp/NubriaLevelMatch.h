#pragma once

namespace twdsp
{
/** Stand-in for the level followers around the NUBRIA stage. */
class NubriaLevelMatch
{
public:
    void prepare (double) {}
    void reset() {}
    void clearFollowers() {}
};
} // namespace twdsp
