#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vellaris::tools
{
/** Reads a command line option by option, in the order given, the same way in every tool:
    `--name VALUE` or `--name=VALUE`, a value may start with '-' (`--level -6`, `--output -`),
    and anything that does not start with '-' (or is "-" alone) is an operand. The first problem
    found is kept in `error`, worded for the user. */
class OptionReader
{
public:
    explicit OptionReader (juce::StringArray arguments);

    bool atEnd() const noexcept { return next >= arguments.size(); }

    /** Moves to the next argument and returns it: an option's name without its "=VALUE", or an
        operand as it is. */
    juce::String advance();

    /** True when the argument advance() returned is an operand, not an option. */
    bool isOperand() const noexcept { return currentIsOperand; }

    /** The current option's value: the text after '=' or the next argument; called again, the
        next argument (`--peak-in LOW HIGH`). */
    std::optional<juce::String> value();

    /** The current option's value as a plain decimal number from `minimum` to `maximum`. */
    std::optional<double> number (double minimum, double maximum);

    /** The current option's value as a whole number from `minimum` to `maximum`. */
    std::optional<int> wholeNumber (int minimum, int maximum);

    /** Fails unless the current option came without "=VALUE"; for options that take none. */
    bool noValue();

    /** Fails when the current option, by its long name `name` (whichever spelling was typed),
        came before: a second value of an option that takes one would quietly replace the first. */
    bool once (const juce::String& name);

    /** Records a problem with the current option (the first one recorded is kept). */
    void fail (const juce::String& message);

    /** "unknown option "--x" (see --help)" or "unexpected argument "x" (see --help)". */
    void failUnknown();

    bool failed() const noexcept { return error.isNotEmpty(); }

    juce::String error;

private:
    juce::StringArray arguments;
    int next = 0;
    juce::String current;
    std::optional<juce::String> attachedValue;
    bool currentIsOperand = false;
    juce::StringArray seen;
};

/** A whole-string decimal number (blanks around it allowed), finite, or nothing: no hexadecimal,
    "inf" or "nan" as strtod would take. */
std::optional<double> parseDecimal (const juce::String& text);

/** Prints "program: message" to standard error and returns `exitCode`. */
int reportFailure (const char* program, const juce::String& message, int exitCode);

/** The exit codes every tool uses. */
enum ExitCode
{
    exitDone = 0,
    exitFileError = 1,
    exitUsageError = 2
};

/** "vellaris-render (VELLARIS) 1.5.0", for --version. */
inline juce::String versionLine (const char* program)
{
    return juce::String (program) + " (VELLARIS) " + VELLARIS_VERSION_TEXT;
}
} // namespace vellaris::tools
