/*
 * Reads command-line arguments one at a time. advance takes the next one and splits "--name=value"
 * into the option and an attached value. value, number and wholeNumber take that attached value or
 * else the following argument, while noValue and once check an option's form. fail keeps only the
 * first message in `error`, so parsing can carry on after a failure and still report the earliest
 * one.
 */
#include "OptionReader.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <utility>

namespace vellaris::tools
{
OptionReader::OptionReader (juce::StringArray argumentsToRead) : arguments (std::move (argumentsToRead)) {}

juce::String OptionReader::advance()
{
    const auto argument = arguments[next++];
    attachedValue.reset();
    // A lone "-" counts as an operand, not an option.
    currentIsOperand = ! argument.startsWith ("-") || argument == "-";

    // Only long options take "=value": "--rate=48000" gives "--rate" and "48000", and "--rate="
    // gives an empty value that is still present. "-r=3" stays whole.
    if (! currentIsOperand && argument.startsWith ("--") && argument.contains ("="))
    {
        attachedValue = argument.fromFirstOccurrenceOf ("=", false, false);
        current = argument.upToFirstOccurrenceOf ("=", false, false);
    }
    else
    {
        current = argument;
    }
    return current;
}

std::optional<juce::String> OptionReader::value()
{
    if (attachedValue)
        return std::exchange (attachedValue, std::nullopt);

    if (atEnd())
    {
        fail (current + " needs a value");
        return std::nullopt;
    }
    // The next argument is taken even if it starts with "-", so "--gain -3" gives "-3".
    return arguments[next++];
}

std::optional<double> OptionReader::number (double minimum, double maximum)
{
    const auto text = value();
    if (! text)
        return std::nullopt;

    const auto parsed = parseDecimal (*text);
    if (! parsed || *parsed < minimum || *parsed > maximum)
    {
        fail (current + " takes a number from " + juce::String (minimum) + " to " + juce::String (maximum) + ", not \""
              + *text + "\"");
        return std::nullopt;
    }
    return parsed;
}

std::optional<int> OptionReader::wholeNumber (int minimum, int maximum)
{
    const auto text = value();
    if (! text)
        return std::nullopt;

    const auto parsed = parseDecimal (*text);
    // "2.5" fails the floor test; "3.0" and "3e2" pass as 3 and 300.
    if (! parsed || *parsed != std::floor (*parsed) || *parsed < minimum || *parsed > maximum)
    {
        fail (current + " takes a whole number from " + juce::String (minimum) + " to " + juce::String (maximum)
              + ", not \"" + *text + "\"");
        return std::nullopt;
    }
    return (int) *parsed;
}

bool OptionReader::noValue()
{
    if (attachedValue)
        fail (current + " takes no value");

    return ! attachedValue.has_value();
}

bool OptionReader::once (const juce::String& name)
{
    if (! seen.contains (name))
    {
        seen.add (name);
        return true;
    }

    // Tells a repeat of the same spelling apart from a different option that sets the same name.
    fail (current == name ? name + " is given twice; it takes one value" : current + " repeats " + name + ", which takes one value");
    return false;
}

void OptionReader::fail (const juce::String& message)
{
    if (error.isEmpty())
        error = message;
}

void OptionReader::failUnknown()
{
    fail (currentIsOperand ? "unexpected argument \"" + current + "\" (see --help)"
                           : "unknown option \"" + current + "\" (see --help)");
}

std::optional<double> parseDecimal (const juce::String& text)
{
    // Must match whole: it accepts "1.", ".5" and "2e3", and turns away "0x10", "inf", "nan" and
    // "1,5", which strtod alone would read at least in part.
    static const std::regex decimal (R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    const auto utf8 = text.trim().toStdString();

    if (! std::regex_match (utf8, decimal))
        return std::nullopt;

    const double parsed = std::strtod (utf8.c_str(), nullptr);

    // Overflow such as "1e999" gives infinity, which is turned away here.
    if (! std::isfinite (parsed))
        return std::nullopt;

    return parsed;
}

int reportFailure (const char* program, const juce::String& message, int exitCode)
{
    std::cerr << program << ": " << message << std::endl;
    return exitCode;
}
} // namespace vellaris::tools
