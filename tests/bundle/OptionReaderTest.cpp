// The option reading all the command-line tools share.
#include "common/OptionReader.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
    /** Reads every argument as the tools do: options with one value, except --flag and --pair
        (two values); --one (also -1) at most once; operands as they are. "name=value" per item,
        or the error. */
    juce::String readAll (const juce::StringArray& arguments)
    {
        // The reader walks the argument list itself; each call below consumes the values it reads,
        // so the order of calls decides which argument is taken as a value.
        tools::OptionReader reader (arguments);
        juce::StringArray items;

        // The loop stops at the first failure, so a failing list yields only the error text and
        // never a partial list of items.
        while (! reader.atEnd() && ! reader.failed())
        {
            const auto name = reader.advance();

            // A lone "-" is an operand, as the third case shows, and is not read as an option.
            if (reader.isOperand())
                items.add ("operand " + name);
            else if (name == "--flag")
                items.add (reader.noValue() ? name : juce::String());
            else if (name == "--pair")
            {
                // Both values are read before the item is built; "--pair=3", "4" shows an inline
                // value counts as the first, and a missing second one fails the reader, so the "?"
                // item is never returned.
                const auto first = reader.value(), second = reader.value();
                items.add (name + "=" + first.value_or ("?") + "," + second.value_or ("?"));
            }
            else if (name == "--one" || name == "-1")
            {
                // Both spellings are registered under "--one", so "-1" after "--one" counts as a
                // repeat; the last two cases show the message differs for a repeat under the same
                // spelling and under the alias.
                reader.once ("--one");
                items.add ("--one=" + reader.value().value_or ("?"));
            }
            else if (name == "--count")
                items.add (name + "=" + juce::String (reader.wholeNumber (1, 8).value_or (-1)));
            else if (const auto value = reader.value())
                items.add (name + "=" + *value);
        }
        // The error field is read only when failed() is true.
        return reader.failed() ? "error: " + reader.error : items.joinIntoString (" ");
    }
} // namespace

TEST (OptionReader, ReadsTheOneGrammarEveryToolTakes)
{
    // Each pair is an argument list and the exact text readAll must return for it.
    const std::pair<juce::StringArray, juce::String> cases[] {
        { { "--level", "-6", "--output", "-" }, "--level=-6 --output=-" },
        { { "--level=-6", "--set=mix=0.5" }, "--level=-6 --set=mix=0.5" },
        { { "file.wav", "--flag", "-" }, "operand file.wav --flag operand -" },
        { { "--pair", "1", "2", "--pair=3", "4" }, "--pair=1,2 --pair=3,4" },
        { { "--count", "8", "--count=1" }, "--count=8 --count=1" },
        { { "--output" }, "error: --output needs a value" },
        { { "--pair", "1" }, "error: --pair needs a value" },
        { { "--flag=yes" }, "error: --flag takes no value" },
        { { "--count", "2.5" }, "error: --count takes a whole number from 1 to 8, not \"2.5\"" },
        { { "--count", "0x4" }, "error: --count takes a whole number from 1 to 8, not \"0x4\"" },
        { { "--count", "9" }, "error: --count takes a whole number from 1 to 8, not \"9\"" },
        { { "--one", "a", "--count", "2" }, "--one=a --count=2" },
        { { "--one=a", "--one", "b" }, "error: --one is given twice; it takes one value" },
        { { "--one", "a", "-1", "b" }, "error: -1 repeats --one, which takes one value" },
    };

    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ (readAll (arguments), expected) << arguments.joinIntoString (" ");
}
} // namespace vellaris::testing
