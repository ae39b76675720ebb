#include "EditorActions.h"

#include <algorithm>

namespace vellaris::host
{
namespace
{
    using Kind = EditorAction::Kind;

    struct ActionFlag
    {
        const char* flag;
        Kind kind;
        int numbers; // comma-separated numbers the value holds; -1: the value is text
    };

    constexpr ActionFlag actionFlags[] {
        { "--move", Kind::move, 2 },         { "--down", Kind::down, 2 },         { "--up", Kind::up, 2 },
        { "--drag", Kind::drag, 4 },         { "--click", Kind::click, 2 },       { "--wheel", Kind::wheel, 3 },
        { "--double-click", Kind::doubleClick, 3 }, { "--busy-double-click", Kind::busyDoubleClick, 3 },
        { "--keys", Kind::keys, -1 },        { "--key", Kind::key, -1 },          { "--key-down", Kind::keyDown, -1 },
        { "--key-up", Kind::keyUp, -1 },     { "--key-pace", Kind::keyPace, 2 },  { "--watch", Kind::watch, 4 },
        { "--timed-keys", Kind::timedKeys, -1 },
        { "--wait-ms", Kind::wait, 1 },      { "--screenshot", Kind::screenshot, -1 },
        { "--settle", Kind::settle, 1 },
        { "--resize", Kind::resize, 1 },    { "--cpu", Kind::cpu, 1 },           { "--close", Kind::close, 1 },
    };

    /** Actions whose numbers are all durations or sizes, none of which may be negative. */
    bool takesOnlyAmounts (Kind kind)
    {
        switch (kind)
        {
            case Kind::wait: case Kind::settle: case Kind::resize: case Kind::cpu: case Kind::close: case Kind::keyPace:
                return true;
            default:
                return false;
        }
    }

    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("-+0123456789.") || trimmed.lastIndexOfChar ('-') > 0)
            return std::nullopt;
        return trimmed.getDoubleValue();
    }
} // namespace

std::optional<EditorAction> parseEditorAction (const juce::String& flag, const juce::String& value, juce::String& error)
{
    for (const auto& candidate : actionFlags)
    {
        if (flag != candidate.flag)
            continue;

        EditorAction action { candidate.kind, {}, {} };
        if (candidate.numbers < 0)
        {
            if (value.isEmpty())
                error = flag + " needs a value";
            action.text = value;
            return action;
        }

        const auto fields = juce::StringArray::fromTokens (value, ",", {});
        for (const auto& field : fields)
            if (const auto number = parseNumber (field))
                action.numbers.push_back (*number);

        if ((int) action.numbers.size() != candidate.numbers || fields.size() != candidate.numbers)
            error = flag + " takes " + juce::String (candidate.numbers) + " comma-separated number(s), not \"" + value + "\"";
        else if (takesOnlyAmounts (candidate.kind) && std::any_of (action.numbers.begin(), action.numbers.end(), [] (double n) { return n < 0; }))
            error = flag + " takes numbers of 0 or more";
        else if (candidate.kind == Kind::keyPace && action.numbers[1] < action.numbers[0])
            error = flag + " takes the shortest pause first";
        else if ((candidate.kind == Kind::doubleClick || candidate.kind == Kind::busyDoubleClick) && action.numbers[2] < 0)
            error = flag + " takes a pause of 0 or more";
        else if (candidate.kind == Kind::watch && (action.numbers[2] <= 0 || action.numbers[3] <= 0))
            error = flag + " takes an area with a width and a height";
        return action;
    }
    return std::nullopt;
}
} // namespace vellaris::host
