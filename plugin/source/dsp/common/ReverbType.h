#pragma once

#include <algorithm>

namespace twdsp
{
/** The reverb types a pair engine plays. The values are the reverb_type parameter's choice
    indices, which saved states and presets store. */
enum class ReverbType : int
{
    nubria = 0,
    hall = 1,
    plate = 2,
    chamber = 3,
    spring = 4,
    reverse = 5,
    bloom = 6,

    count ///< not a type: how many there are, as long as it stays last
};

inline constexpr int numReverbTypes = static_cast<int> (ReverbType::count);

/** The type of a reverb_type choice index; an index outside the list holds at its nearer end. */
constexpr ReverbType reverbTypeOfIndex (int index) noexcept
{
    return static_cast<ReverbType> (std::clamp (index, 0, numReverbTypes - 1));
}

/** The reverb_type choice index of a type. */
constexpr int indexOfReverbType (ReverbType type) noexcept
{
    return static_cast<int> (type);
}

/** Whether the type plays through the engine's main reverb core: NUBRIA itself, and Reverse,
    which convolves with the core's reversed response. The others run in the algorithm slots. */
constexpr bool playsThroughCore (ReverbType type) noexcept
{
    return type == ReverbType::nubria || type == ReverbType::reverse;
}
} // namespace twdsp
