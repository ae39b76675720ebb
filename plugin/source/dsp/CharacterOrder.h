#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace twdsp
{
/** The three stages of the character section. */
enum class CharacterStage
{
    drive = 0,
    nubria = 1,
    derez = 2
};

/** The six running orders of the character section, one per choice of char_order. */
inline constexpr std::array<std::array<CharacterStage, 3>, 6> characterOrderTable { {
    { CharacterStage::drive, CharacterStage::nubria, CharacterStage::derez },
    { CharacterStage::drive, CharacterStage::derez, CharacterStage::nubria },
    { CharacterStage::nubria, CharacterStage::drive, CharacterStage::derez },
    { CharacterStage::nubria, CharacterStage::derez, CharacterStage::drive },
    { CharacterStage::derez, CharacterStage::drive, CharacterStage::nubria },
    { CharacterStage::derez, CharacterStage::nubria, CharacterStage::drive },
} };

inline constexpr const std::array<CharacterStage, 3>& characterOrderRow (int order) noexcept
{
    return characterOrderTable[(std::size_t) std::clamp (order, 0, 5)];
}
} // namespace twdsp
