/*
 * Turns one command-line flag and its value into an EditorAction, using a table that gives each
 * flag its kind, its field names and a range per number. Flags without field names take their
 * value as text. Numeric values are split on commas, counted against the field names and checked
 * one by one against their ranges. Each problem is reported as a readable message. The action is
 * returned even when `error` is set, so callers must check the error.
 */
#include "EditorActions.h"

#include "common/OptionReader.h"

#include <array>
#include <cmath>

namespace vellaris::host
{
namespace
{
    using Kind = EditorAction::Kind;

    struct Range
    {
        double minimum, maximum;
        // When set, the number must have no fractional part.
        bool whole;
    };

    constexpr Range position { -10000.0, 10000.0, false }; // design coordinates, also off the window
    constexpr Range extent { 1.0, 10000.0, false };
    constexpr Range pauseMs { 0.0, 10000.0, false };
    constexpr Range waitMs { 0.0, 3600000.0, false };
    constexpr Range wheelSteps { -1000.0, 1000.0, true };
    constexpr Range width { 1.0, (double) maximumWindowWidth, true };
    constexpr Range cpuSeconds { 0.0, 3600.0, false };
    constexpr Range closeMs { 0.0, 60000.0, true };

    struct ActionFlag
    {
        const char* flag;
        Kind kind;
        const char* fields; // the value's comma-separated numbers by name; null: the value is text
        // Indexed by the field's position; only as many entries as the fields names are used, and
        // the rest stay zero.
        std::array<Range, 4> ranges;
    };

    constexpr ActionFlag actionFlags[] {
        { "--move", Kind::move, "X,Y", { position, position } },
        { "--down", Kind::down, "X,Y", { position, position } },
        { "--up", Kind::up, "X,Y", { position, position } },
        { "--click", Kind::click, "X,Y", { position, position } },
        { "--drag", Kind::drag, "X0,Y0,X1,Y1", { position, position, position, position } },
        { "--double-click", Kind::doubleClick, "X,Y,GAP", { position, position, pauseMs } },
        { "--busy-double-click", Kind::busyDoubleClick, "X,Y,GAP", { position, position, pauseMs } },
        { "--wheel", Kind::wheel, "X,Y,STEPS", { position, position, wheelSteps } },
        { "--keys", Kind::keys, nullptr, {} },
        { "--key-pace", Kind::keyPace, "MIN,MAX", { pauseMs, pauseMs } },
        { "--watch", Kind::watch, "X,Y,W,H", { position, position, extent, extent } },
        { "--timed-keys", Kind::timedKeys, nullptr, {} },
        { "--key", Kind::key, nullptr, {} },
        { "--key-down", Kind::keyDown, nullptr, {} },
        { "--key-up", Kind::keyUp, nullptr, {} },
        { "--wait-ms", Kind::wait, "N", { waitMs } },
        { "--settle", Kind::settle, "N", { pauseMs } },
        { "--screenshot", Kind::screenshot, nullptr, {} },
        { "--resize", Kind::resize, "WIDTH", { width } },
        { "--cpu", Kind::cpu, "SECONDS", { cpuSeconds } },
        { "--close", Kind::close, "N", { closeMs } },
    };

    const ActionFlag* actionFlagNamed (const juce::String& flag)
    {
        // Exact, case-sensitive match with a linear search over the table.
        for (const auto& candidate : actionFlags)
            if (flag == candidate.flag)
                return &candidate;
        return nullptr;
    }

    /** "10000" rather than "1e+04". */
    juce::String shown (double number)
    {
        // Whole numbers are printed through a 64-bit integer; for example, 3600000 stays
        // "3600000".
        return number == std::floor (number) ? juce::String ((juce::int64) number) : juce::String (number);
    }

    /** The numbers of an action's value, or why they are not what the flag takes. */
    juce::String readNumbers (const ActionFlag& action, const juce::String& value, std::vector<double>& numbers)
    {
        const auto names = juce::StringArray::fromTokens (action.fields, ",", {});
        juce::StringArray fields;
        fields.addTokens (value, ",", {});

        // For example, "--move 5" gives "--move takes X,Y (2 comma-separated numbers), not "5"".
        if (fields.size() != names.size())
            return juce::String (action.flag) + " takes " + action.fields + " (" + juce::String (names.size())
                 + " comma-separated number" + (names.size() > 1 ? "s" : "") + "), not \"" + value + "\"";

        for (int i = 0; i < fields.size(); ++i)
        {
            const auto& range = action.ranges[(size_t) i];
            const auto number = tools::parseDecimal (fields[i]);
            // Any field that parseDecimal rejects, that lies outside the range or that is
            // fractional where a whole number is needed fails here. For example, "--wheel 1,2,2.5"
            // gives "takes STEPS as a whole number from -1000 to 1000". Numbers read before the
            // failing field stay in `numbers`.
            if (! number || *number < range.minimum || *number > range.maximum || (range.whole && *number != std::floor (*number)))
                return juce::String (action.flag) + " takes " + names[i] + " as a " + (range.whole ? "whole " : "") + "number from "
                     + shown (range.minimum) + " to " + shown (range.maximum) + ", not \"" + fields[i].trim() + "\"";
            numbers.push_back (*number);
        }
        return {};
    }
} // namespace

bool isEditorActionFlag (const juce::String& flag)
{
    return actionFlagNamed (flag) != nullptr;
}

std::optional<EditorAction> parseEditorAction (const juce::String& flag, const juce::String& value, juce::String& error)
{
    const auto* candidate = actionFlagNamed (flag);
    if (candidate == nullptr)
        return std::nullopt;

    // The value is quoted when empty or spaced, so messages show, for example, --keys "a b".
    EditorAction action { candidate->kind, {}, {}, flag + " " + (value.containsChar (' ') || value.isEmpty() ? value.quoted() : value) };
    if (candidate->fields == nullptr)
    {
        // An empty value is reported, but the action is still returned. A non-empty text value
        // leaves `error` as passed in, so it should arrive empty.
        if (value.isEmpty())
            error = flag + " needs a value";
        // The screenshot path is resolved against the working directory at parse time, so a later
        // change of directory does not move it.
        action.text = candidate->kind == Kind::screenshot ? juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName()
                                                          : value;
        return action;
    }

    error = readNumbers (*candidate, value, action.numbers);
    // Checked only after both numbers have parsed; for example, "--key-pace 80,20" gives this
    // error.
    if (error.isEmpty() && candidate->kind == Kind::keyPace && action.numbers[1] < action.numbers[0])
        error = flag + " takes the shortest pause first";
    return action;
}
} // namespace vellaris::host
