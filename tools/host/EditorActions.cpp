#include "EditorActions.h"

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
        { "--keys", Kind::keys, -1 },        { "--key", Kind::key, -1 },          { "--key-down", Kind::keyDown, -1 },
        { "--key-up", Kind::keyUp, -1 },     { "--wait-ms", Kind::wait, 1 },      { "--screenshot", Kind::screenshot, -1 },
        { "--settle", Kind::settle, 1 },
        { "--resize", Kind::resize, 1 },    { "--cpu", Kind::cpu, 1 },
    };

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
        else if ((candidate.kind == Kind::wait || candidate.kind == Kind::settle || candidate.kind == Kind::resize || candidate.kind == Kind::cpu) && action.numbers[0] < 0)
            error = flag + " takes a number of 0 or more";
        return action;
    }
    return std::nullopt;
}
} // namespace vellaris::host
