/*
 * Builds the text fragments for the plug-in build, the compiler and architecture, the binary on
 * disk and the host process; several start with ", " so callers can append them to other text.
 * Build facts come from the plug-in's configured macros and the preprocessor, run-time facts from
 * JUCE's special file locations. anonymisePath replaces a leading home folder with "~" in paths
 * that get written out.
 */
#include "BuildAndHostTexts.h"

namespace tw
{
namespace
{
    constexpr const char* releaseChannel = "stable";

    // Writes the code's four bytes as characters, most significant first; 0x41424344 gives "ABCD".
    juce::String fourCharacterCode (juce::uint32 code)
    {
        juce::String text;

        for (int shift = 24; shift >= 0; shift -= 8)
            text << juce::String::charToString ((juce::juce_wchar) ((code >> shift) & 0xff));

        return text;
    }

    // The version macros are string literals joined to the prefix at compile time; Clang is tested
    // first because it also defines __GNUC__.
    juce::String compilerName()
    {
       #if defined (__clang__)
        return "Clang " __clang_version__;
       #elif defined (__GNUC__)
        return "GCC " __VERSION__;
       #else
        return "unknown compiler";
       #endif
    }
}

juce::String describePluginBuild()
{
    return ", vendor \"" + juce::String (JucePlugin_Manufacturer) + "\", codes "
         + fourCharacterCode ((juce::uint32) JucePlugin_ManufacturerCode) + " / "
         + fourCharacterCode ((juce::uint32) JucePlugin_PluginCode) + ", channel " + releaseChannel;
}

juce::String architectureName()
{
   #if defined (__x86_64__) || defined (_M_X64)
    return "x64";
   #elif defined (__aarch64__)
    return "arm64";
   #else
    return "unknown architecture";
   #endif
}

juce::String describeCompiler()
{
   #if defined (NDEBUG)
    const juce::String configuration ("Release");
   #else
    const juce::String configuration ("Debug");
   #endif

    // trim removes any surrounding whitespace from the compiler's version string.
    return configuration + ", " + architectureName() + ", " + juce::SystemStats::getJUCEVersion() + ", "
         + juce::String (compilerName()).trim();
}

juce::String describeBinary()
{
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Size in binary megabytes, printed with one decimal: 3,670,016 bytes shows as 3.5.
    const auto megabytes = (double) file.getSize() / 1048576.0;

    return anonymisePath (file.getFullPathName()) + " (" + juce::String (megabytes, 1) + " MB, modified "
         + file.getLastModificationTime().formatted ("%Y-%m-%d %H:%M") + ")";
}

juce::String describeHostProcess()
{
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    return ", process \"" + host.getFileName() + "\"";
}

juce::String anonymisePath (const juce::String& path, const juce::String& homeFolder)
{
    // Trailing separators are removed so "/home/user/" and "/home/user" match the same paths.
    const auto home = homeFolder.trimCharactersAtEnd ("/\\");

    if (home.isEmpty() || ! path.startsWithIgnoreCase (home))
        return path;

    const auto rest = path.substring (home.length());

    // The match must end at a folder boundary: with home "/home/u", "/home/user/x" stays unchanged
    // while "/home/u/x" becomes "~/x".
    if (rest.isNotEmpty() && ! rest.startsWithChar ('/') && ! rest.startsWithChar ('\\'))
        return path;

    return "~" + rest;
}

juce::String anonymisePath (const juce::String& path)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // An unknown home folder is passed as an empty string, which leaves every path unchanged.
    return anonymisePath (path, home == juce::File() ? juce::String() : home.getFullPathName());
}
}
