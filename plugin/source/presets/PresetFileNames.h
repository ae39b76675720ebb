#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

/** Control characters, and the controls that reorder the text around them (embeddings,
    overrides and isolates), with which one name could show as another. */
bool isControlCharacter (juce::juce_wchar c) noexcept;

/** Why the user preset list leaves out a file whose name ends in the preset extension: for what
    the file is, or for its name. */
enum class SkipReason
{
    notARegularFile,
    tooLarge,
    nameNotUtf8,
    nameWithControlCharacters,
    nameWithBackslash,
    emptyName
};

/** The reason in words for the log: "name is not UTF-8". */
const char* describeSkipReason (SkipReason reason) noexcept;

/** What a preset file name, as bytes and without its extension, gives: the preset's name, or
    why it cannot be one. */
struct PresetFileName
{
    juce::String name;
    std::optional<SkipReason> problem;

    static PresetFileName fromBytes (std::string_view nameBytes);
};

/** A file name's bytes as text for a log line, on one line and readable: control characters,
    backslashes and bytes that are no UTF-8 are written as escapes (\\n, \\x1B, \\u202E, \\xFF). */
juce::String printableFileName (std::string_view bytes);
