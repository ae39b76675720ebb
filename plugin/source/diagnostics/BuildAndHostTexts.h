#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** ", vendor "Tarnwick", codes Trnw / Vlr5, channel stable". */
juce::String describePluginBuild();

/** "Release, x64, JUCE v8.0.6, GCC 12.2.0": configuration, architecture, JUCE and the compiler. */
juce::String describeCompiler();

/** "x64" on the 64-bit Intel architecture this is built for. */
juce::String architectureName();

/** The plug-in file (the shared library holding this code), its size and modification time,
    with the home folder written "~". */
juce::String describeBinary();

/** ", process "name"": the executable of the process that loaded the plug-in. Linux
    executables carry no version resource, so no version follows. */
juce::String describeHostProcess();

/** The path with a leading home folder (compared ignoring case, ending at a folder boundary)
    replaced by "~"; unchanged otherwise or when the home folder is unknown. */
juce::String anonymisePath (const juce::String& path, const juce::String& homeFolder);
juce::String anonymisePath (const juce::String& path);
}
