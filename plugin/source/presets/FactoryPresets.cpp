/*
 * Holds the built-in presets as one constant table whose rows follow the column order given in the
 * comment above it. It also keeps a separate list of 24 older preset names, and gives both to
 * callers by reference, so no copies are made. routingOfOrder turns each of the six SignalOrder
 * values into a pair of small ints that say where the shimmer and character stages sit. Every row
 * here spells its order out as an enumerator, so its routing can be worked out directly, as the
 * comments below show.
 */
#include "FactoryPresets.h"

namespace vellaris::presets
{
namespace
{
    // clang-format off
    // Per row: name, mix, dimension, expanse, timbre, ascend, descend, drive, nubria, shimmer,
    //          mod_depth, mod_rate, diffusion, damping,
    //          hpf_freq, lpf_freq, ducking_amount, hissEnabled, gate, tilt_eq, hiss, saturation,
    //          wow_rate, wow_rnd, filter_path, nubria_path, order,
    //          derez, charOrder, predelayMs, reverse, driveMode, reverbOn, shimmerOn, characterOn,
    //          reverbType, driveBand, driveFreq, driveSlope
    const std::array<FactoryPreset, numFactoryPresets> table { {
    { "Default", 0.423f, 2.0f, 2.4f, 0.5f, 0.0f, 0.0f, 0.2f, 0.109f, 0.0f, 0.5f, 1.0f, 1.0f, 0.8f,
      40.0f, 8000.0f, 0.0f, false, -100.0f, 0.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::CharacterShimmerReverb,
      0.0f, 0, 0.0f, false, 0, true, true, true, 0, 3, 400.0f, 0 },
    { "Big Cinema", 0.423f, 1.99f, 5.27f, 0.5f, 0.3f, 0.0f, 0.241f, 0.124f, 0.16f, 0.75f, 1.38f, 1.0f, 0.905f,
      80.0f, 10000.0f, 0.083f, false, -100.0f, -1.04f, 0.0f, 1.0f, 0.1f, 0.36f, false, false, SignalOrder::ShimmerCharacterReverb,
      0.0f, 0, 30.0f, false, 0, true, true, true, 1, 0, 1000.0f, 1 },
    { "Hall of Fame", 0.562f, 1.99f, 3.22f, 0.5f, 0.0f, 0.0f, 0.341f, 0.201f, 0.0f, 1.0f, 1.2f, 0.8f, 0.505f,
      73.0f, 8749.0f, 0.0f, false, -100.0f, 2.68f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::CharacterShimmerReverb,
      0.235f, 0, 45.0f, false, 0, true, true, true, 1, 1, 1000.0f, 1 },
    { "Dirty Chamber", 0.562f, 1.99f, 0.54f, 0.5f, 0.0f, 0.0f, 0.241f, 0.173f, 0.0f, 0.75f, 1.2f, 1.0f, 1.0f,
      40.0f, 20000.0f, 0.0f, false, -100.0f, -3.56f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::CharacterShimmerReverb,
      0.165f, 0, 30.0f, false, 0, true, true, true, 3, 0, 1000.0f, 1 },
    { "Dark Plate", 0.562f, 1.99f, 1.54f, 0.5f, 0.0f, 0.0f, 0.341f, 0.305f, 0.0f, 0.75f, 1.2f, 0.8f, 0.805f,
      40.0f, 20000.0f, 0.0f, false, -100.0f, -1.04f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::CharacterShimmerReverb,
      0.0f, 0, 45.0f, false, 0, true, true, true, 2, 1, 1000.0f, 1 },
    { "Rusted Springs", 1.0f, 2.0f, 1.55f, 0.5f, 0.205f, 0.0f, 0.405f, 0.01f, 0.0f, 1.0f, 1.1f, 0.804f, 0.0f,
      50.0f, 20000.0f, 0.0f, false, -100.0f, -12.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, true, SignalOrder::ShimmerCharacterReverb,
      1.0f, 3, 0.0f, false, 0, true, true, true, 4, 3, 1255.0f, 0 },
    { "Dark Room", 0.366f, 1.81f, 0.61f, 0.5f, 0.0f, 0.0f, 0.103f, 0.01f, 0.0f, 0.63f, 2.2f, 1.0f, 1.0f,
      33.0f, 4316.0f, 0.0f, true, -100.0f, -3.0f, 1.0f, 1.0f, 0.1f, 1.0f, true, false, SignalOrder::CharacterShimmerReverb,
      0.0f, 0, 82.0f, false, 0, true, true, true, 3, 0, 1000.0f, 1 },
    { "Scoring Stage", 0.494f, 2.0f, 0.68f, 0.5f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0.315f, 2.2f, 1.0f, 0.52f,
      49.0f, 20000.0f, 0.0f, true, -100.0f, -3.04f, 1.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::CharacterShimmerReverb,
      0.0f, 0, 49.6f, false, 0, true, true, true, 1, 0, 1000.0f, 1 },
    { "Cinque Terre", 0.366f, 2.75f, 2.05f, 0.5f, 0.0f, 0.0f, 0.6f, 0.65f, 0.0f, 0.525f, 0.86f, 1.0f, 0.99f,
      60.0f, 4697.0f, 0.0f, true, -100.0f, 0.0f, 0.579f, 1.0f, 0.1f, 1.868f, false, false, SignalOrder::ReverbShimmerCharacter,
      0.108f, 1, 0.0f, false, 1, true, true, true, 2, 3, 956.0f, 1 },
    { "Mariana Trench", 0.366f, 2.0f, 30.74f, 0.5f, 0.0f, 1.0f, 0.15f, 0.01f, 0.0f, 0.667f, 0.8f, 0.762f, 1.0f,
      60.0f, 6956.0f, 0.0f, false, -100.0f, -2.24f, 0.0f, 1.0f, 0.029f, 0.514f, false, false, SignalOrder::ShimmerCharacterReverb,
      0.0f, 0, 0.0f, false, 0, true, true, true, 0, 0, 1000.0f, 1 },
    { "Shadow", 0.52f, 1.16f, 1.01f, 0.5f, 0.0f, 0.0f, 0.578f, 0.01f, 0.0f, 0.5f, 1.0f, 0.475f, 0.58f,
      150.0f, 2957.0f, 0.0f, true, -100.0f, 4.0f, 1.0f, 1.0f, 0.1f, 1.0f, true, false, SignalOrder::ShimmerReverbCharacter,
      0.385f, 0, 125.0f, false, 0, true, true, true, 4, 0, 1000.0f, 1 },
    { "Reflections", 0.52f, 2.75f, 2.01f, 0.5f, 0.3f, 0.0f, 0.71f, 0.668f, 0.0f, 0.3f, 1.18f, 0.5f, 1.0f,
      108.0f, 4768.0f, 0.0f, true, -100.0f, 12.0f, 0.99f, 1.0f, 0.159f, 0.16f, true, false, SignalOrder::CharacterShimmerReverb,
      0.508f, 0, 0.0f, false, 1, true, true, true, 2, 3, 1476.0f, 1 },
    { "Ostreling Horizon", 0.52f, 2.4f, 3.56f, 0.5f, 0.489f, 0.58f, 0.28f, 0.408f, 0.6f, 0.3f, 1.3f, 1.0f, 0.75f,
      100.0f, 4999.0f, 0.0f, false, -100.0f, 5.0f, 0.0f, 0.5f, 0.1f, 1.562f, false, false, SignalOrder::ShimmerReverbCharacter,
      0.3f, 0, 96.8f, false, 0, true, true, true, 2, 3, 1000.0f, 1 },
    { "Decayed Memory", 0.52f, 0.82f, 0.28f, 0.5f, 0.314f, 0.0f, 0.501f, 0.883f, 0.454f, 0.3f, 1.3f, 1.0f, 1.0f,
      100.0f, 4111.0f, 0.0f, false, -100.0f, -1.8f, 0.0f, 0.5f, 0.003f, 2.275f, false, false, SignalOrder::ReverbShimmerCharacter,
      0.604f, 4, 0.0f, false, 0, true, true, true, 5, 2, 397.0f, 1 },
    { "Tenerife", 0.52f, 2.11f, 1.88f, 0.5f, 0.222f, 0.0f, 0.56f, 0.706f, 0.304f, 0.508f, 2.08f, 1.0f, 0.946f,
      100.0f, 9072.0f, 0.0f, false, -100.0f, 1.7f, 0.0f, 0.5f, 0.003f, 1.965f, false, false, SignalOrder::CharacterReverbShimmer,
      0.283f, 5, 0.0f, false, 0, true, true, true, 0, 3, 1000.0f, 1 },
    { "The Other Side", 0.562f, 1.97f, 1.17f, 0.5f, 0.0f, 0.0f, 0.404f, 0.307f, 0.0f, 0.6f, 2.08f, 0.784f, 0.834f,
      100.0f, 5688.0f, 0.0f, false, -100.0f, 1.7f, 0.0f, 0.5f, 0.003f, 3.211f, true, false, SignalOrder::ReverbShimmerCharacter,
      0.0f, 5, 0.0f, false, 0, true, true, true, 1, 0, 1000.0f, 1 },
    { "Bright Waves", 0.529f, 1.41f, 1.4f, 0.5f, 0.0f, 0.0f, 0.49f, 0.466f, 0.0f, 0.602f, 0.85f, 0.804f, 0.62f,
      100.0f, 20000.0f, 0.0f, false, -100.0f, 12.0f, 0.0f, 1.0f, 0.1f, 0.0f, false, true, SignalOrder::ReverbShimmerCharacter,
      0.0f, 3, 141.2f, false, 1, true, true, true, 6, 3, 2786.0f, 1 },
    { "Lo-Fi Slap", 0.554f, 0.5f, 0.1f, 0.5f, 0.0f, 0.0f, 0.585f, 0.608f, 0.0f, 0.5f, 4.0f, 0.0f, 0.88f,
      180.0f, 6464.0f, 0.0f, false, -100.0f, 0.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::ReverbShimmerCharacter,
      0.115f, 0, 76.0f, false, 1, true, true, true, 2, 0, 1000.0f, 1 },
    { "Pan Slap", 0.554f, 1.6f, 0.6f, 0.5f, 0.0f, 0.0f, 0.595f, 0.4f, 0.19f, 0.5f, 4.0f, 0.0f, 0.0f,
      51.0f, 20000.0f, 0.0f, false, -100.0f, 0.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::ReverbShimmerCharacter,
      0.0f, 0, 0.0f, false, 1, true, true, true, 4, 0, 1000.0f, 1 },
    { "VHS Tape", 0.554f, 0.58f, 0.42f, 0.5f, 0.37f, 0.0f, 0.7f, 1.0f, 0.395f, 0.505f, 3.18f, 0.3f, 0.365f,
      100.0f, 3003.0f, 0.0f, true, -65.6f, -2.52f, 0.8f, 1.0f, 0.052f, 3.24f, true, true, SignalOrder::ShimmerReverbCharacter,
      0.0f, 4, 103.5f, false, 0, true, true, true, 0, 0, 1000.0f, 1 },
    { "Cassette Haze", 0.352f, 2.41f, 1.02f, 0.5f, 0.2f, 0.0f, 0.5f, 0.24f, 0.0f, 0.76f, 1.19f, 0.3f, 1.0f,
      335.0f, 1000.0f, 0.0f, true, -100.0f, 0.0f, 0.525f, 1.0f, 0.1f, 4.0f, false, true, SignalOrder::ShimmerReverbCharacter,
      0.0f, 0, 0.0f, false, 0, true, true, true, 0, 0, 1000.0f, 1 },
    { "Diamonds", 0.352f, 4.49f, 0.21f, 0.5f, 1.0f, 0.0f, 0.6f, 0.4f, 1.0f, 1.0f, 2.0f, 0.0f, 0.0f,
      61.0f, 20000.0f, 0.0f, false, -100.0f, 12.0f, 0.0f, 1.0f, 0.1f, 1.85f, false, false, SignalOrder::ShimmerReverbCharacter,
      0.0f, 1, 0.0f, false, 0, true, true, true, 2, 0, 1000.0f, 1 },
    { "Digital Nubrias", 0.19f, 5.0f, 2.77f, 0.5f, 1.0f, 0.0f, 0.47f, 0.776f, 0.835f, 1.0f, 2.0f, 1.0f, 0.67f,
      61.0f, 5032.0f, 0.0f, false, -100.0f, 12.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, false, SignalOrder::ShimmerCharacterReverb,
      1.0f, 1, 40.6f, false, 0, true, true, true, 2, 3, 357.0f, 1 },
    { "Afterglow", 0.529f, 2.0f, 0.58f, 0.5f, 0.225f, 0.0f, 0.205f, 0.668f, 0.08f, 0.0f, 2.0f, 0.535f, 0.47f,
      61.0f, 20000.0f, 0.0f, true, -100.0f, -3.6f, 0.515f, 1.0f, 0.646f, 1.988f, false, false, SignalOrder::ReverbShimmerCharacter,
      0.02f, 1, 0.0f, false, 1, true, true, true, 4, 0, 1000.0f, 1 },
    { "Smoke and Static", 0.529f, 2.0f, 2.36f, 0.5f, 0.55f, 0.53f, 1.0f, 1.0f, 0.7f, 1.0f, 1.48f, 0.8f, 0.755f,
      40.0f, 7977.0f, 0.0f, false, -100.0f, 0.0f, 0.0f, 1.0f, 0.072f, 0.922f, false, false, SignalOrder::ShimmerCharacterReverb,
      0.56f, 1, 0.0f, false, 0, true, true, true, 4, 0, 1000.0f, 1 },
    { "Low-Tech", 0.529f, 2.0f, 3.43f, 0.5f, 0.345f, 0.345f, 0.435f, 0.455f, 0.34f, 0.63f, 1.48f, 1.0f, 1.0f,
      40.0f, 4714.0f, 0.0f, false, -100.0f, 2.16f, 0.0f, 1.0f, 0.037f, 1.69f, true, false, SignalOrder::CharacterShimmerReverb,
      0.2f, 1, 0.0f, false, 0, true, true, true, 0, 0, 1000.0f, 1 },
    { "Light Leak", 0.529f, 2.41f, 2.23f, 0.5f, 0.475f, 0.436f, 0.693f, 0.374f, 0.718f, 1.0f, 1.05f, 0.526f, 0.706f,
      250.0f, 20000.0f, 0.0f, false, -100.0f, 8.72f, 0.0f, 1.0f, 0.1f, 1.69f, false, true, SignalOrder::CharacterShimmerReverb,
      0.491f, 3, 30.0f, false, 0, true, true, true, 3, 3, 540.0f, 1 },
    { "Warped Room", 0.529f, 2.21f, 1.65f, 0.5f, 0.06f, 0.0f, 0.442f, 0.739f, 0.0f, 0.538f, 1.85f, 0.526f, 0.645f,
      90.0f, 20000.0f, 0.0f, true, -100.0f, -1.74f, 0.342f, 1.0f, 0.1f, 2.612f, false, true, SignalOrder::ReverbShimmerCharacter,
      0.226f, 4, 0.0f, false, 0, true, true, true, 3, 0, 1000.0f, 1 },
    { "Half Remembered", 0.529f, 1.41f, 0.63f, 0.5f, 0.0f, 0.53f, 1.0f, 0.466f, 0.398f, 0.602f, 0.85f, 0.804f, 0.62f,
      100.0f, 7160.0f, 0.0f, true, -100.0f, -1.95f, 0.731f, 1.0f, 0.1f, 4.0f, false, true, SignalOrder::ReverbShimmerCharacter,
      0.0f, 3, 141.2f, false, 0, true, true, true, 6, 2, 219.0f, 1 },
    { "Analog Bloom", 0.529f, 2.0f, 5.58f, 0.5f, 0.205f, 0.0f, 0.0f, 0.01f, 0.0f, 1.0f, 1.1f, 0.804f, 0.885f,
      58.0f, 5031.0f, 0.0f, false, -100.0f, -1.95f, 0.0f, 1.0f, 0.1f, 1.0f, false, true, SignalOrder::CharacterShimmerReverb,
      0.31f, 3, 0.0f, false, 0, true, true, true, 6, 2, 2786.0f, 0 },
    { "Springtime", 1.0f, 0.5f, 1.79f, 0.5f, 0.0f, 0.0f, 0.205f, 0.01f, 0.0f, 0.4f, 1.0f, 1.0f, 0.705f,
      50.0f, 20000.0f, 0.0f, false, -100.0f, -12.0f, 0.0f, 1.0f, 0.1f, 1.0f, false, true, SignalOrder::CharacterShimmerReverb,
      0.0f, 3, 43.5f, false, 1, true, true, true, 4, 3, 1255.0f, 0 },
    } };
    // clang-format on

    const std::array<const char*, 24> legacyNames {
        "Default", "Big Cinema", "Scoring Stage", "Dark Room", "Cinque Terre", "Mariana Trench",
        "Shadow", "Reflections", "Ostreling Horizon", "Decayed Memory", "Tenerife", "The Other Side",
        "Lo-Fi Slap", "VHS Tape", "Cassette Haze", "Diamonds", "Digital Nubrias", "Afterglow",
        "Smoke and Static", "Low-Tech", "Light Leak", "Warped Room", "Half Remembered", "Heavens Torch"
    };
} // namespace

// Returns a reference to the namespace-scope table, which lasts for the whole program, so callers
// may keep the reference. Worked row: "Default" has mix 0.423, hpf_freq 40, lpf_freq 8000 and
// order CharacterShimmerReverb, which routingOfOrder turns into {1, 0}. In every row reverse is
// false and reverbOn, shimmerOn and characterOn are true. Gate is -100 in every row except "VHS
// Tape", which has -65.6.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresetTable()
{
    return table;
}

// The names are in their own order, not the table's: legacy index 2 is "Scoring Stage", which is
// row 7 of the table. So a legacy position cannot be used as a table index; only the name ties the
// two together. "Heavens Torch" in this list has no row in the table, and table rows such as "Hall
// of Fame" or "Springtime" have no legacy entry.
const std::array<const char*, 24>& legacyPresetNames()
{
    // Same lifetime as the table: a reference to a namespace-scope constant.
    return legacyNames;
}

// The first value is 1 when shimmer comes before reverb in the enumerator's name and 0 when reverb
// comes first. The second is the character stage's position: 0 at the front, 1 between the other
// two, 2 at the end. For example, "Rusted Springs" uses ShimmerCharacterReverb and gets {1, 1};
// "Cinque Terre" uses ReverbShimmerCharacter and gets {0, 2}.
std::pair<int, int> routingOfOrder (SignalOrder order)
{
    // Named positions for the character stage, used as each case's second value.
    constexpr int first = 0, middle = 1, last = 2;

    // With no default label, compilers that check switch coverage can flag a new enumerator left
    // out here.
    switch (order)
    {
        // Shimmer before reverb, character at the end: {1, 2}.
        case SignalOrder::ShimmerReverbCharacter: return { 1, last };
        // Reverb before shimmer, character at the end: {0, 2}.
        case SignalOrder::ReverbShimmerCharacter: return { 0, last };
        // Shimmer before reverb with character between them: {1, 1}.
        case SignalOrder::ShimmerCharacterReverb: return { 1, middle };
        // Reverb before shimmer with character between them: {0, 1}.
        case SignalOrder::ReverbCharacterShimmer: return { 0, middle };
        // Character at the front, then shimmer, then reverb: {1, 0}, the order of "Default" and
        // "Springtime".
        case SignalOrder::CharacterShimmerReverb: return { 1, first };
        // Character at the front, then reverb, then shimmer: {0, 0}; "Tenerife" is the table's
        // only row with this order.
        case SignalOrder::CharacterReverbShimmer: return { 0, first };
    }

    // Reached only for a value outside the six enumerators, such as an int cast to SignalOrder. It
    // gives the same pair as ReverbShimmerCharacter, and it also means every path through the
    // function returns a value.
    return { 0, last };
}
} // namespace vellaris::presets
