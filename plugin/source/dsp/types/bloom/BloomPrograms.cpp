/*
 * Defines the six built-in Bloom programs as static records that BloomPrograms::get hands out by
 * index. "BLOOM" is written out as raw group, instruction and line tables. The other five are
 * produced at compile time by running BloomProgramAssembler inside immediately invoked constexpr
 * lambdas, and their BloomProgramData records point at those lambdas' arrays. Each decay group
 * describes one loop: the reverb rescales every instruction whose tag is the group's position plus
 * one, so that the loop's gain follows the decay setting.
 */
#include "dsp/types/bloom/BloomProgram.h"
#include "dsp/types/bloom/BloomProgramAssembler.h"


namespace twdsp
{
namespace
{
constexpr BloomInstruction L (int line, int delay, double gain, int tag = 0) { return bloomRead (line, delay, gain, tag); }
constexpr BloomInstruction A (double gain) { return bloomAcc (gain); }
constexpr BloomInstruction R (int index, double gain) { return bloomRegister (index, gain); }

// ---- "BLOOM": an input smear into a fifteen-stage allpass loop whose gain follows the decay,
// read out through two short allpass chains.
constexpr BloomLine bloomLines[] {
    { 0, 1 },     { 1, 1 },     { 2, 1 },     { 3, 1 },     { 4, 1 },     { 5, 1 },     { 6, 249 },
    { 7, 48 },    { 8, 21 },    { 9, 147 },   { 10, 55 },   { 11, 43 },   { 12, 2083 }, { 13, 2001 },
    { 14, 1841 }, { 15, 1563 }, { 16, 1347 }, { 17, 1100 }, { 18, 999 },  { 19, 823 },  { 20, 555 },
    { 21, 481 },  { 22, 339 },  { 23, 239 },  { 24, 116 },  { 25, 83 },   { 26, 13 },
};

constexpr BloomInstruction bloomInstructions[] {
    { 0, 0, 4, 1, 1.0 },                                             // 0
    { 0, 0, 3, 1, 1.0 },                                             // 1
    { 0, 0, 5, 1, 0.5 },     { 0, 0, 0, 1, 0.5 },                    // 2
    { 0, 0, 1, 1, -0.25 },   { 0, 0, 2, 1, 0.5 },                    // 4
    { 1, 1, 0, 0, 1.5 },     { 0, 0, 5, 1, 1.0 },    { 0, 0, 26, 13, 0.5 },     // 6
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 26, 13, 1.0 },  { 0, 0, 25, 83, 0.5 },    // 9
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 25, 83, 1.0 },  { 0, 0, 24, 116, 0.5 },   // 12
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 24, 116, 1.0 }, { 0, 0, 23, 239, 0.5 },   // 15
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 23, 239, 1.0 }, { 0, 0, 22, 339, 0.5 },   // 18
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 22, 339, 1.0 }, { 0, 0, 21, 481, 0.5 },   // 21
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 21, 481, 1.0 }, { 0, 0, 20, 555, 0.5 },   // 24
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 20, 555, 1.0 }, { 0, 0, 19, 823, 0.5 },   // 27
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 19, 823, 1.0 }, { 0, 0, 18, 999, 0.5 },   // 30
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 18, 999, 1.0 }, { 0, 0, 17, 1100, 0.5 },  // 33
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 17, 1100, 1.0 }, { 0, 0, 16, 1347, 0.5 }, // 36
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 16, 1347, 1.0 }, { 0, 0, 15, 1563, 0.5 }, // 39
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 15, 1563, 1.0 }, { 0, 0, 14, 1841, 0.5 }, // 42
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 14, 1841, 1.0 }, { 0, 0, 13, 2001, 0.5 }, // 45
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 13, 2001, 1.0 }, { 0, 0, 12, 2083, 0.5 }, // 48
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 12, 2083, 1.0 },                   // 51
    { 0, 0, 1, 0, 1.0 },     { 0, 0, 9, 147, 0.5 },                     // 53
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 9, 147, 1.0 },  { 0, 0, 11, 43, 0.5 },    // 55
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 11, 43, 1.0 },  { 0, 0, 10, 55, 0.5 },    // 58
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 10, 55, 1.0 },                     // 61
    { 0, 0, 1, 0, 1.0 },     { 0, 0, 6, 249, 0.5 },                     // 63
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 6, 249, 1.0 },  { 0, 0, 7, 48, 0.5 },     // 65
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 7, 48, 1.0 },   { 0, 0, 8, 21, 0.5 },     // 68
    { 1, 0, 0, 0, -0.5 },    { 0, 0, 8, 21, 1.0 },                      // 71
};

constexpr BloomGroup bloomGroups[] {
    { 4, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 1 },  { 1, 0, 0, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 1, 1 },  { 1, 0, 1, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 2, 2 },  { 3, 0, 5, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 4, 2 },  { 3, 0, 2, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 6, 3 },  { 3, 0, 26, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 9, 3 },  { 3, 0, 25, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 12, 3 }, { 3, 0, 24, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 15, 3 }, { 3, 0, 23, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 18, 3 }, { 3, 0, 22, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 21, 3 }, { 3, 0, 21, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 24, 3 }, { 3, 0, 20, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 27, 3 }, { 3, 0, 19, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 30, 3 }, { 3, 0, 18, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 33, 3 }, { 3, 0, 17, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 36, 3 }, { 3, 0, 16, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 39, 3 }, { 3, 0, 15, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 42, 3 }, { 3, 0, 14, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 45, 3 }, { 3, 0, 13, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 48, 3 }, { 3, 0, 12, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 51, 2 }, { 3, 0, 1, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 53, 2 }, { 3, 0, 9, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 55, 3 }, { 3, 0, 11, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 58, 3 }, { 3, 0, 10, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 61, 2 }, { 3, 0, 4, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 63, 2 }, { 3, 0, 6, 1, 0, 0, 0 },
    { 5, 0, 1, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 65, 3 }, { 3, 0, 7, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 68, 3 }, { 3, 0, 8, 1, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 71, 2 }, { 3, 0, 3, 1, 0, 0, 0 },
    { 6, 0, 0, 0, 0, 0, 0 },
};

// Counts match the arrays above: 59 groups, 73 instructions and 27 lines.
constexpr BloomProgramData bloomData { "BLOOM", bloomGroups, 59, bloomInstructions, 73, bloomLines, 27 };
// There is one stage with base gain 0.75, so the tagged accumulator term becomes 1.5 × loopGain /
// 0.75.
constexpr BloomDecayGroup bloomDecay[] { { 13594, 0.75, 1, 0, 0.5882064986708251 } };

// ---- The other five programs share the building blocks of "BLOOM": a write of the input, an
// allpass smear, delay loops whose gains follow the decay, taps summed into two allpass chains and
// outputs from registers.

template <typename Assembler, int stages>
constexpr void smearInput (Assembler& a, int inputLine, const int (&lines)[stages][2], int into)
{
    // The first stage reads the input line at delay 0 in place of a previous stage. Each following
    // entry becomes an allpass that reads the stage before it. The last group leaves -0.5 acc plus
    // the last line in the accumulator and writes it to into without negation. A chain of s stages
    // adds 2s + 2 groups and 3s + 1 instructions; for example, five stages add 12 groups and 16
    // instructions, which must be counted into the assembler's template arguments.
    a.mac ({ L (inputLine, 0, 1.0), L (lines[0][0], lines[0][1], 0.5) });
    a.writeAcc (lines[0][0], true);
    for (int k = 1; k < stages; ++k)
        a.allpass (lines[k - 1][0], lines[k - 1][1], lines[k][0], lines[k][1]);
    a.mac ({ A (-0.5), L (lines[stages - 1][0], lines[stages - 1][1], 1.0) });
    a.writeAcc (into);
}

// "SMALL": four two-line loops, each with two gains of its own decay group.
constexpr BloomLine smallLines[] {
    { 0, 1 },    { 1, 1 },    { 2, 1 },    { 3, 1 },    { 4, 1 },    { 5, 332 },  { 6, 634 },
    { 7, 1021 }, { 8, 971 },  { 9, 481 },  { 10, 712 }, { 11, 981 }, { 12, 1234 }, { 13, 631 },
    { 14, 676 }, { 15, 989 }, { 16, 1390 }, { 17, 512 }, { 18, 678 }, { 19, 1345 }, { 20, 868 },
    { 21, 146 }, { 22, 115 }, { 23, 84 },  { 24, 45 },  { 25, 19 },
};

constexpr auto smallProgram = []
{
    // The template arguments must equal the exact totals the statements below produce; otherwise
    // complete() fails and the throw makes the constexpr initialisation fail to compile.
    BloomProgramAssembler<59, 76> a;
    a.writeInput (0);
    a.mac ({ L (3, 1, 1.0) });
    a.registerFromAcc (0, true);
    a.mac ({ L (4, 1, 1.0) });
    a.registerFromAcc (1, true);
    const int smear[][2] { { 25, 19 }, { 24, 45 }, { 23, 84 }, { 22, 115 }, { 21, 146 } };
    smearInput (a, 0, smear, 1);
    // Each row is {first line, read delay, second line, read delay}; the delays equal the lengths
    // in smallLines, and each pair sums to its decay group's loopLength (1345 + 868 = 2213).
    const int loops[4][4] { { 19, 1345, 20, 868 }, { 16, 1390, 15, 989 }, { 12, 1234, 11, 981 }, { 7, 1021, 8, 971 } };
    for (int k = 0; k < 4; ++k)
    {
        a.mac ({ L (1, 0, 1.0), L (loops[k][2], loops[k][3], 0.5, k + 1) });
        a.writeAcc (loops[k][0]);
        a.mac ({ L (loops[k][0], loops[k][1], 0.5, k + 1) });
        a.writeAcc (loops[k][2]);
    }
    a.mac ({ L (19, 430, 0.3), L (16, 1100, -0.3), L (12, 227, 0.3), L (7, 851, -0.3), L (20, 611, 0.25),
             L (15, 77, -0.25), L (11, 540, 0.25), L (8, 303, -0.25), L (19, 1201, 0.2), L (12, 960, -0.2) });
    a.writeAcc (2);
    a.mac ({ L (2, 0, 1.0), L (5, 332, 0.5) });
    a.writeAcc (5, true);
    a.allpass (5, 332, 6, 634);
    a.allpass (6, 634, 9, 481);
    a.allpass (9, 481, 10, 712);
    a.mac ({ A (-0.5), L (10, 712, 1.0) });
    a.writeAcc (3, true);
    a.leftOutput (1);
    a.mac ({ L (16, 512, 0.3), L (19, 987, -0.3), L (7, 330, 0.3), L (12, 1002, -0.3), L (15, 602, 0.25),
             L (20, 140, -0.25), L (8, 777, 0.25), L (11, 45, -0.25), L (16, 1333, 0.2), L (7, 88, -0.2) });
    // The second tap sum goes to register 2 rather than a line, and the next group picks it up in
    // the same pass with R(2).
    a.registerFromAcc (2);
    a.mac ({ R (2, 1.0), L (13, 631, 0.5) });
    a.writeAcc (13, true);
    a.allpass (13, 631, 14, 676);
    a.allpass (14, 676, 17, 512);
    a.allpass (17, 512, 18, 678);
    a.mac ({ A (-0.5), L (18, 678, 1.0) });
    a.writeAcc (4, true);
    a.rightOutput (0);
    if (! a.complete())
        throw "SMALL";
    return a;
}();

// "MEDIUM": two four-line loops, four gains each.
constexpr BloomLine mediumLines[] {
    { 0, 1 },    { 1, 1 },    { 2, 1 },    { 3, 932 },  { 4, 634 },  { 5, 781 },  { 6, 512 },  { 7, 1010 },
    { 8, 971 },  { 9, 881 },  { 10, 873 }, { 11, 831 }, { 12, 756 }, { 13, 512 }, { 14, 678 }, { 15, 746 },
    { 16, 956 }, { 17, 812 }, { 18, 968 }, { 19, 176 }, { 20, 125 }, { 21, 84 },  { 22, 45 },  { 23, 19 },
};

constexpr auto mediumProgram = []
{
    // This has 55 groups and 68 instructions: 2 + 12 for the smear, 2 × 8 for the loops and 25 for
    // the two output chains.
    BloomProgramAssembler<55, 68> a;
    a.writeInput (0);
    const int smear[][2] { { 23, 19 }, { 22, 45 }, { 21, 84 }, { 20, 125 }, { 19, 176 } };
    smearInput (a, 0, smear, 1);
    // Each row holds four {line, delay} pairs, and the closing read d[6], d[7] feeds back into
    // d[0]. Each row's four delays sum to its decay group's loopLength: 932 + 781 + 1010 + 759 =
    // 3482.
    const int loops[2][8] { { 3, 932, 5, 781, 7, 1010, 9, 759 }, { 8, 971, 10, 873, 16, 956, 18, 935 } };
    for (int k = 0; k < 2; ++k)
    {
        const auto& d = loops[k];
        // All four reads of a loop carry tag k + 1 with gains 0.625, 0.75, 0.625 and 0.75, whose
        // product 0.2197265625 is the group's base gain over its four stages.
        a.mac ({ L (1, 0, 1.0), L (d[6], d[7], 0.625, k + 1) });
        a.writeAcc (d[0]);
        a.mac ({ L (d[0], d[1], 0.75, k + 1) });
        a.writeAcc (d[2]);
        a.mac ({ L (d[2], d[3], 0.625, k + 1) });
        a.writeAcc (d[4]);
        a.mac ({ L (d[4], d[5], 0.75, k + 1) });
        a.writeAcc (d[6]);
    }
    a.mac ({ L (3, 400, 0.35), L (7, 700, -0.35), L (8, 250, 0.3), L (16, 800, -0.3), L (5, 600, 0.25),
             L (10, 333, -0.25), L (9, 700, 0.2), L (18, 120, -0.2) });
    // The tap sum is held in register 2 and consumed at once by the chain's first stage.
    a.registerFromAcc (2);
    a.mac ({ R (2, 1.0), L (4, 634, 0.5) });
    a.writeAcc (4, true);
    a.allpass (4, 634, 6, 512);
    a.allpass (6, 512, 11, 831);
    a.allpass (11, 831, 12, 756);
    a.mac ({ A (-0.5), L (12, 756, 1.0) });
    // The chain's result goes negated into register 0, which the next group sends to the left
    // output within this pass.
    a.registerFromAcc (0, true);
    a.leftOutput (0);
    a.mac ({ L (8, 610, 0.35), L (16, 150, -0.35), L (3, 820, 0.3), L (7, 95, -0.3), L (10, 700, 0.25),
             L (5, 280, -0.25), L (18, 900, 0.2), L (9, 410, -0.2) });
    a.registerFromAcc (3);
    a.mac ({ R (3, 1.0), L (13, 512, 0.5) });
    a.writeAcc (13, true);
    a.allpass (13, 512, 14, 678);
    a.allpass (14, 678, 15, 746);
    a.allpass (15, 746, 17, 812);
    a.mac ({ A (-0.5), L (17, 812, 1.0) });
    // As on the left, the right output takes the chain's result from this pass through register 1.
    a.registerFromAcc (1, true);
    a.rightOutput (1);
    if (! a.complete())
        throw "MEDIUM";
    return a;
}();

// "LARGE": one three-line loop with three gains.
constexpr BloomLine largeLines[] {
    { 0, 1 },    { 1, 1 },     { 2, 1 },    { 3, 1112 }, { 4, 3357 }, { 5, 1271 }, { 6, 2610 }, { 7, 1092 },
    { 8, 2224 }, { 9, 154 },   { 10, 234 }, { 11, 1035 }, { 12, 668 }, { 13, 431 }, { 14, 321 },
};

constexpr auto largeProgram = []
{
    // This has 37 groups and 42 instructions; the smear has four stages here.
    BloomProgramAssembler<37, 42> a;
    a.writeInput (0);
    const int smear[][2] { { 9, 154 }, { 10, 234 }, { 13, 431 }, { 14, 321 } };
    smearInput (a, 0, smear, 1);
    // The three loop gains 0.625, 0.75 and 0.8 multiply to the group's base gain of 0.375, and the
    // delays 2224 + 3357 + 2610 sum to its loopLength of 8191.
    a.mac ({ L (1, 0, 1.0), L (8, 2224, 0.625, 1) });
    a.writeAcc (4);
    // Registers 2 and 3 capture loop words as they are written, and the output chains use them
    // below as the R(2) and R(3) terms.
    a.registerFromAcc (2);
    a.mac ({ L (4, 3357, 0.75, 1) });
    a.writeAcc (6);
    a.registerFromAcc (3);
    a.mac ({ L (6, 2610, 0.8, 1) });
    a.writeAcc (8);
    a.mac ({ L (4, 500, 0.3), L (6, 1300, 0.3), L (8, 700, 0.3) });
    a.writeAcc (2);
    a.mac ({ L (2, 1, 1.0), L (4, 1800, 0.4), L (8, 1400, -0.4), R (2, 0.2), L (3, 1112, 0.5) });
    a.writeAcc (3, true);
    a.allpass (3, 1112, 5, 1271);
    a.mac ({ A (-0.5), L (5, 1271, 1.0) });
    a.registerFromAcc (0, true);
    a.leftOutput (0);
    a.mac ({ L (6, 2000, 0.4), L (4, 1000, -0.4), R (3, 0.2), L (7, 1092, 0.5) });
    a.writeAcc (7, true);
    a.allpass (7, 1092, 11, 1035);
    a.allpass (11, 1035, 12, 668);
    a.mac ({ A (-0.5), L (12, 668, 1.0) });
    a.registerFromAcc (1, true);
    a.rightOutput (1);
    if (! a.complete())
        throw "LARGE";
    return a;
}();

// "XLARGE": one three-line loop with two gains and long output chains.
constexpr BloomLine extraLargeLines[] {
    { 0, 1 },    { 1, 1 },    { 2, 2212 }, { 3, 2157 }, { 4, 2371 }, { 5, 2110 }, { 6, 1992 }, { 7, 1625 },
    { 8, 1620 }, { 9, 127 },  { 10, 78 },  { 11, 56 },  { 12, 23 },  { 13, 968 }, { 14, 431 }, { 15, 321 },
};

constexpr auto extraLargeProgram = []
{
    // This has 39 groups and 47 instructions.
    BloomProgramAssembler<39, 47> a;
    a.writeInput (0);
    const int smear[][2] { { 12, 23 }, { 11, 56 }, { 10, 78 }, { 9, 127 } };
    smearInput (a, 0, smear, 1);
    // Only the first two loop reads carry tag 1, each at 0.9375, so the group has two stages with
    // base gain 0.9375² = 0.87890625. The third read passes at 1.0, and the delays sum to 1522 +
    // 2212 + 2157 = 5891.
    a.mac ({ L (1, 0, 1.0), L (7, 1522, 0.9375, 1) });
    a.writeAcc (2);
    a.mac ({ L (2, 2212, 0.9375, 1) });
    a.writeAcc (3);
    a.mac ({ L (3, 2157, 1.0) });
    a.writeAcc (7);
    a.mac ({ L (2, 700, 0.3), L (3, 1500, 0.3), L (7, 400, 0.3) });
    // The shared tap sum in register 3 feeds both chains, with gain 1.0 on the left and -1.0 on
    // the right.
    a.registerFromAcc (3);
    a.mac ({ R (3, 1.0), L (2, 1900, 0.5), L (3, 600, -0.4), L (4, 2371, 0.5) });
    a.writeAcc (4, true);
    a.allpass (4, 2371, 6, 1992);
    a.allpass (6, 1992, 13, 968);
    a.mac ({ A (-0.5), L (13, 968, 1.0) });
    a.registerFromAcc (0, true);
    a.leftOutput (0);
    a.mac ({ R (3, -1.0), L (3, 1800, 0.5), L (7, 1200, 0.4), L (5, 2110, 0.5) });
    a.writeAcc (5, true);
    a.allpass (5, 2110, 8, 1620);
    a.allpass (8, 1620, 14, 431);
    a.allpass (14, 431, 15, 321);
    a.mac ({ A (-0.5), L (15, 321, 1.0) });
    a.registerFromAcc (1, true);
    a.rightOutput (1);
    if (! a.complete())
        throw "XLARGE";
    return a;
}();

// "REVERSE": a long line recirculated by the fixed feedback and read by taps whose gains rise with
// their delay, so that a sound swells until the line's end.
constexpr BloomLine reverseLines[] {
    { 0, 10 }, { 1, 2 }, { 2, 0 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 289 },
    { 7, 165 }, { 8, 62 }, { 9, 313 }, { 10, 231 }, { 11, 51 }, { 12, 11307 },
};

template <typename Assembler>
constexpr void risingTaps (Assembler& a, int count, int stagger)
{
    // Spread over the line with a small stagger per side, gains rising as a square, signs mixed;
    // the last term adds the input's short edge from line 2.
    BloomInstruction terms[40] {};
    // For count 35 and stagger 7, k = 0 gives delay 161 - 7 = 154 and gain +0.02008. k = 34 gives
    // delay 11145 + 0 and gain -0.12, since (238 + 7) % 5 = 0. The terms array holds up to 39 taps
    // plus the edge term.
    for (int k = 0; k < count; ++k)
    {
        const auto delay = (int) (11307.0 * (k + 0.5) / count) + stagger * ((k % 3) - 1);
        const auto rise = (double) (k + 1) / count;
        const auto sign = ((k * 7 + stagger) % 5) < 2 ? -1.0 : 1.0;
        terms[k] = L (12, delay, sign * (0.02 + 0.1 * rise * rise));
    }
    terms[count] = L (2, 0, 0.25);
    // This becomes a single group of count + 1 terms: 36 and 35 for the two calls below.
    a.mac (terms, count + 1);
}

constexpr auto reverseProgram = []
{
    // The 95 instructions are mostly the 36 + 35 rising taps.
    BloomProgramAssembler<29, 95> a;
    a.writeInput (0);
    a.writeInput (1);
    a.registerFromInput (3, true);
    a.mac ({ L (1, 2, 0.5), R (3, 0.5) });
    a.writeAcc (2);
    a.mac ({ L (0, 0, 1.0), L (12, 11307, 1.0, 255) });
    a.writeAcc (12);
    // The first tap set uses 35 taps with stagger 7, and the second below uses 34 taps with
    // stagger 11, so the two sides' delays and signs differ.
    risingTaps (a, 35, 7);
    a.registerFromAcc (0);
    a.mac ({ R (0, 1.0), L (6, 289, 0.5) });
    a.writeAcc (6, true);
    a.allpass (6, 289, 7, 165);
    a.allpass (7, 165, 8, 62);
    a.mac ({ A (-0.5), L (8, 62, 1.0) });
    a.writeAcc (3, true);
    a.leftOutput (-1, true);
    risingTaps (a, 34, 11);
    a.registerFromAcc (1);
    a.mac ({ R (1, 1.0), L (9, 313, 0.5) });
    a.writeAcc (9, true);
    a.allpass (9, 313, 10, 231);
    a.allpass (10, 231, 11, 51);
    a.mac ({ A (-0.5), L (11, 51, 1.0) });
    a.writeAcc (4, true);
    a.rightOutput (-1, true);
    if (! a.complete())
        throw "REVERSE";
    return a;
}();

// These record counts repeat the assembler template arguments and must change together with them.
constexpr BloomProgramData smallData { "SMALL", smallProgram.groups.data(), 59, smallProgram.instructions.data(), 76, smallLines, 26 };
constexpr BloomProgramData mediumData { "MEDIUM", mediumProgram.groups.data(), 55, mediumProgram.instructions.data(), 68, mediumLines, 24 };
constexpr BloomProgramData largeData { "LARGE", largeProgram.groups.data(), 37, largeProgram.instructions.data(), 42, largeLines, 15 };
constexpr BloomProgramData extraLargeData { "XLARGE", extraLargeProgram.groups.data(), 39, extraLargeProgram.instructions.data(), 47,
                                            extraLargeLines, 16 };
constexpr BloomProgramData reverseData { "REVERSE", reverseProgram.groups.data(), 29, reverseProgram.instructions.data(), 95, reverseLines, 13 };

// Each base gain is the product of its loop's tagged gains (0.5 × 0.5 = 0.25), and stages counts
// those gains. Scaling each gain by (loopGain / baseGain)^(1 / stages) therefore makes the loop's
// product equal loopGain.
constexpr BloomDecayGroup smallDecay[] { { 2213, 0.25, 2, 0, 0.6529344686792181 },
                                         { 2379, 0.25, 2, 0, 0.6073745183636442 },
                                         { 2215, 0.25, 2, 0, 0.6523449115968892 },
                                         { 1992, 0.25, 2, 0, 0.7253734835276655 } };
constexpr BloomDecayGroup mediumDecay[] { { 3482, 0.2197265625, 4, 0, 1.2096357284842265 },
                                          { 3735, 0.2197265625, 4, 0, 1.1276978866350942 } };
constexpr BloomDecayGroup largeDecay[] { { 8191, 0.375, 3, 0, 0.9984861017736295 } };
constexpr BloomDecayGroup extraLargeDecay[] { { 5891, 0.87890625, 2, 0, 1.1418933396806057 } };

// The order sets the index, so "BLOOM" is at 4, matching BloomPrograms::bloomIndex. REVERSE has no
// decay groups; its fixed feedback flag and length of 11307 drive the tag-255 gain instead.
constexpr BloomProgram programs[BloomPrograms::count] {
    { "SMALL", "Small", &smallData, smallDecay, 4, 0.3, 0, 0 },
    { "MEDIUM", "Medium", &mediumData, mediumDecay, 2, 0.8, 0, 0 },
    { "LARGE", "Large", &largeData, largeDecay, 1, 2.4, 0, 0 },
    { "XLARGE", "Extra large", &extraLargeData, extraLargeDecay, 1, 15.0, 0, 0 },
    { "BLOOM", "Bloom", &bloomData, bloomDecay, 1, 8.0, 0, 0 },
    { "REVERSE", "Reverse", &reverseData, nullptr, 0, 0.0, 1, 11307 },
};
} // namespace

const BloomProgram& BloomPrograms::get (int index) noexcept
{
    // An index outside 0..5 falls back to program 0, "SMALL".
    return programs[index >= 0 && index < count ? index : 0];
}
} // namespace twdsp
