/*
 * Formats a processor's parameters for the command line and suggests IDs close to a mistyped one.
 * Every function walks the processor's ranged parameters in the processor's own order. Numbers are
 * shown in the parameter's own units, and the editor's unit is added in parentheses where
 * displayUnitOf gives one whose scale differs. listParameters builds one row per parameter from
 * defaultText, unitText and rangeText, then pads the columns. nearestParameterIds scores each ID
 * by edit distance, or by containment, and keeps the closest.
 */
#include "ParameterList.h"

#include <algorithm>
#include <vector>

namespace vellaris::render
{
namespace
{
    /** "0.35", "20000", "-60": up to four decimals (or as many as asked), no trailing zeros. */
    juce::String compactNumber (double value, int decimals = 4)
    {
        // The value is first written with a fixed number of decimals, then trailing zeros are
        // trimmed. For example, 20000 becomes "20000.0000" and then "20000." and finally "20000";
        // the '.' stops the zero trim, so whole digits survive.
        auto text = juce::String (value, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        // A small negative value such as -0.00001 rounds to "-0.0000" and trims to "-0", which is
        // shown as "0".
        return text == "-0" ? juce::String ("0") : text;
    }

    /** " (65 %)", " (0 to 100 %)": values in the unit the editor shows, where it differs from the
        parameter's own; empty where it does not. */
    juce::String inEditorUnit (const std::optional<DisplayUnit>& unit, std::initializer_list<double> values)
    {
        // There is nothing to add without a unit, or when the unit is the parameter's own scale,
        // since the own-unit numbers already say it.
        if (! unit || unit->ownScale)
            return {};

        juce::StringArray numbers;
        for (const auto value : values)
            numbers.add (compactNumber (unit->numberOf (value), 1));
        return " (" + numbers.joinIntoString (" to ") + " " + unit->symbol + ")";
    }

    juce::String defaultText (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter)
    {
        const auto normalised = parameter.getDefaultValue();

        // Choices and switches show their default as the parameter's own text rather than as an
        // index.
        if (! parameter.getAllValueStrings().isEmpty())
            return parameter.getText (normalised, 64);

        const auto value = parameter.convertFrom0to1 (normalised);
        return compactNumber (value) + inEditorUnit (displayUnitOf (processor, parameter.getParameterID()), { value });
    }

    juce::String unitText (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter)
    {
        const auto unit = displayUnitOf (processor, parameter.getParameterID());
        // The editor's unit symbol takes priority; the parameter's label is only used when no
        // display unit is known.
        return unit ? unit->symbol : parameter.getLabel().trim();
    }

    int editDistance (const juce::String& a, const juce::String& b)
    {
        // This is a single-row Levenshtein distance: row[j] holds the distance from a's first i
        // characters to b's first j. An empty b gives a's length. For example, "mx" against "mix"
        // gives 1.
        std::vector<int> row ((size_t) b.length() + 1);
        for (size_t j = 0; j < row.size(); ++j)
            row[j] = (int) j;

        for (int i = 1; i <= a.length(); ++i)
        {
            // diagonal keeps the previous row's row[j-1] before it is overwritten, which is needed
            // for the substitution cost.
            int diagonal = row[0];
            row[0] = i;

            for (int j = 1; j <= b.length(); ++j)
            {
                const int above = row[(size_t) j];
                row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row.back();
    }

    std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> parameters;
        // Parameters that are not ranged are skipped, and the rest keep the processor's order,
        // which decides both the listing order and ties in nearestParameterIds.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);
        return parameters;
    }
} // namespace

juce::String rangeText (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter)
{
    // Choices list their value texts instead of a numeric range.
    if (const auto values = parameter.getAllValueStrings(); ! values.isEmpty())
        return values.joinIntoString (", ");

    const auto& range = parameter.getNormalisableRange();
    const auto unit = displayUnitOf (processor, parameter.getParameterID());
    const auto own = compactNumber (range.start) + " to " + compactNumber (range.end);
    // A unit on the parameter's own scale only needs its symbol, for example "20 to 1000 Hz".
    if (unit && unit->ownScale)
        return own + " " + unit->symbol;
    return own + inEditorUnit (unit, { range.start, range.end });
}

juce::String rangeInUnitText (const DisplayUnit& unit, const juce::NormalisableRange<float>& range)
{
    const auto [lowest, highest] = unit.rangeOf (range);
    // Conditions are appended only when the unit depends on other parameters.
    return compactNumber (lowest, 1) + " to " + compactNumber (highest, 1) + " " + unit.symbol
         + (unit.conditions.isEmpty() ? juce::String() : " " + unit.conditions);
}

juce::String listParameters (juce::AudioProcessor& processor)
{
    struct Row
    {
        juce::String id, name, defaultValue, unit, range;
    };

    // The header row is included when measuring widths, so each column is at least as wide as its
    // heading.
    std::vector<Row> rows { { "ID", "NAME", "DEFAULT", "UNIT", "RANGE" } };
    for (auto* parameter : rangedParameters (processor))
        rows.push_back ({ parameter->getParameterID(), parameter->getName (64), defaultText (processor, *parameter),
                          unitText (processor, *parameter), rangeText (processor, *parameter) });

    int idWidth = 0, nameWidth = 0, defaultWidth = 0, unitWidth = 0;
    for (const auto& row : rows)
    {
        idWidth = std::max (idWidth, row.id.length());
        nameWidth = std::max (nameWidth, row.name.length());
        defaultWidth = std::max (defaultWidth, row.defaultValue.length());
        unitWidth = std::max (unitWidth, row.unit.length());
    }

    juce::String list;
    // Every column except the last is padded to its widest entry plus two spaces; the range column
    // is left ragged.
    for (const auto& row : rows)
        list << row.id.paddedRight (' ', idWidth + 2) << row.name.paddedRight (' ', nameWidth + 2)
             << row.defaultValue.paddedRight (' ', defaultWidth + 2) << row.unit.paddedRight (' ', unitWidth + 2)
             << row.range << "\n";
    return list;
}

juce::StringArray nearestParameterIds (juce::AudioProcessor& processor, const juce::String& unknownId, int count)
{
    const auto wanted = unknownId.toLowerCase();
    std::vector<std::pair<int, juce::String>> candidates;

    for (auto* parameter : rangedParameters (processor))
    {
        const auto id = parameter->getParameterID();
        // A wanted text of three or more characters found inside an ID counts as distance 0, so
        // such IDs sort first. Shorter texts always use edit distance, against the lower-cased ID.
        const auto distance = wanted.length() >= 3 && id.containsIgnoreCase (wanted) ? 0 : editDistance (wanted, id.toLowerCase());

        // Close enough that the ID is recognisable: a third of the letters changed at most.
        if (distance <= std::max (2, wanted.length() / 3))
            candidates.emplace_back (distance, id);
    }

    // The sort is stable, so candidates at equal distance keep the processor's parameter order.
    std::stable_sort (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray nearest;
    // Only the first count candidates are taken; a count of zero or less returns nothing.
    for (const auto& candidate : candidates)
        if (nearest.size() < count)
            nearest.add (candidate.second);
    return nearest;
}
} // namespace vellaris::render
