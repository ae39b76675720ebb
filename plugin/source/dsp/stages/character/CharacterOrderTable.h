#pragma once

#include <array>

namespace twdsp
{
enum class CharacterStage
{
    drive,
    nubria,
    derez
};

/** The six orders of the character stages, one per choice of char_order. */
inline constexpr std::array<std::array<CharacterStage, 3>, 6> characterOrderTable { {
    { CharacterStage::drive, CharacterStage::nubria, CharacterStage::derez },
    { CharacterStage::drive, CharacterStage::derez, CharacterStage::nubria },
    { CharacterStage::nubria, CharacterStage::drive, CharacterStage::derez },
    { CharacterStage::nubria, CharacterStage::derez, CharacterStage::drive },
    { CharacterStage::derez, CharacterStage::drive, CharacterStage::nubria },
    { CharacterStage::derez, CharacterStage::nubria, CharacterStage::drive },
} };
} // namespace twdsp
