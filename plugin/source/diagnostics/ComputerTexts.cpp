/*
 * Gathers the COMPUTER section's lines on Linux: operating system and kernel release, processor
 * name, threads, cores, measured clock and instruction sets, memory, the firmware's machine and
 * board names, language and displays. On x86 the processor's vendor, brand and clock come straight
 * from CPUID and the time-stamp counter; elsewhere they come from JUCE's SystemStats. The parsing
 * helpers take their text, folder or locale as arguments, apart from the functions that read the
 * live system. describeComputer calls the readers in a fixed order and blocks while the clock is
 * measured.
 */
#include "ComputerTexts.h"

#include <sys/utsname.h>

#if defined (__x86_64__) || defined (__i386__)
 #include <cpuid.h>
 #include <x86intrin.h>
 #define VELLARIS_X86_CPU 1
#else
 #define VELLARIS_X86_CPU 0
#endif

namespace tw
{
namespace
{
   #if VELLARIS_X86_CPU
    // Each 32-bit register holds four characters, lowest byte first, appended in the order given;
    // a zero byte ends the text when it is converted.
    juce::String registersAsText (std::initializer_list<unsigned int> registers)
    {
        std::string text;

        for (auto r : registers)
            for (int byte = 0; byte < 4; ++byte)
                text += (char) ((r >> (8 * byte)) & 0xff);

        return juce::String (text.c_str());
    }
   #endif

    juce::String cpuVendor()
    {
       #if VELLARIS_X86_CPU
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

        // CPUID leaf 0 returns the vendor string in EBX, EDX and ECX in that order; a zero return
        // means CPUID is unavailable, giving an empty vendor.
        if (__get_cpuid (0, &eax, &ebx, &ecx, &edx) != 0)
            return registersAsText ({ ebx, edx, ecx });

        return {};
       #else
        return juce::SystemStats::getCpuVendor();
       #endif
    }

    juce::String cpuBrand()
    {
       #if VELLARIS_X86_CPU
        // The brand string needs the extended leaves up to 0x80000004; a processor whose highest
        // extended leaf is lower yields an empty brand.
        if ((unsigned int) __get_cpuid_max (0x80000000, nullptr) < 0x80000004u)
            return {};

        juce::String brand;

        // Three leaves of sixteen bytes each form the 48-byte brand string, and trim removes its
        // padding.
        for (unsigned int leaf = 0x80000002; leaf <= 0x80000004; ++leaf)
        {
            unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
            __get_cpuid (leaf, &eax, &ebx, &ecx, &edx);
            brand << registersAsText ({ eax, ebx, ecx, edx });
        }

        return brand.trim();
       #else
        return juce::SystemStats::getCpuModel().trim();
       #endif
    }
}

juce::String readSystemValue (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::StringArray lines;
    // Only the first 4096 characters are split, which bounds the work if the file is unexpectedly
    // large.
    lines.addLines (file.loadFileAsString().substring (0, 4096));
    return lines[0].trim();
}

juce::String readOsReleaseValue (const juce::String& osReleaseText, const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines (osReleaseText);

    for (const auto& line : lines)
        if (line.trim().startsWith (key + "="))
            return line.trim().fromFirstOccurrenceOf ("=", false, false).trim().unquoted().trim();

    return {};
}

juce::String getOsName()
{
    const auto isLinux = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Linux) != 0;
    juce::String name (isLinux ? "Linux" : "Unknown OS");

    // A missing os-release file loads as empty text, which leaves only the family name.
    const auto distribution = readOsReleaseValue (juce::File ("/etc/os-release").loadFileAsString(), "PRETTY_NAME");

    if (distribution.isNotEmpty())
        name << " " << distribution;

    return name;
}

juce::String getOsBuild()
{
    juce::String build;
    struct utsname system {};

    // The build part is left out when uname fails or reports an empty release, while ", 64-bit" is
    // appended in every case.
    if (::uname (&system) == 0 && juce::String (system.release).trim().isNotEmpty())
        build << " (build " << juce::String (system.release).trim() << ")";

    return build + ", 64-bit";
}

MachineIdentity MachineIdentity::read (const juce::File& firmwareFolder)
{
    return { readSystemValue (firmwareFolder.getChildFile ("sys_vendor")),
             readSystemValue (firmwareFolder.getChildFile ("product_name")),
             readSystemValue (firmwareFolder.getChildFile ("board_vendor")),
             readSystemValue (firmwareFolder.getChildFile ("board_name")) };
}

juce::String getMachineModel (const MachineIdentity& identity)
{
    // Firmware placeholder text containing "To Be Filled" counts as no value for the system names;
    // the board names are used as reported.
    const auto unlessPlaceholder = [] (const juce::String& value)
    { return value.contains ("To Be Filled") ? juce::String() : value; };

    const auto model = (unlessPlaceholder (identity.systemManufacturer) + " "
                        + unlessPlaceholder (identity.systemProduct)).trim();
    const auto board = (identity.boardManufacturer + " " + identity.boardProduct).trim();

    // Empty maker and product give "(not set)"; maker "X", product "Y", an empty board maker and
    // board name "B" give "X Y, board B", because trim removes the stray space.
    return (model.isEmpty() ? juce::String ("(not set)") : model) + (board.isEmpty() ? "" : ", board " + board);
}

juce::String getCpuFeatures()
{
    juce::StringArray features;

    if (juce::SystemStats::hasSSE41())   features.add ("SSE4.1");
    if (juce::SystemStats::hasAVX())     features.add ("AVX");
    if (juce::SystemStats::hasAVX2())    features.add ("AVX2");
    if (juce::SystemStats::hasAVX512F()) features.add ("AVX-512");
    if (juce::SystemStats::hasNeon())    features.add ("NEON");

    return features.isEmpty() ? juce::String() : ", " + features.joinIntoString (" ");
}

juce::String describeCpuName()
{
    return cpuVendor() + " " + cpuBrand();
}

int measureCpuMegahertz()
{
   #if VELLARIS_X86_CPU
    // The measurement runs for at least shortestMs; after that it returns once two successive
    // estimates agree above 100 MHz, or once more than longestMs has passed.
    constexpr juce::uint32 shortestMs = 81, longestMs = 500;
    const auto startTicks = __rdtsc();
    const auto startMs = juce::Time::getMillisecondCounter();
    juce::int64 previous = -1, estimate = 0;

    for (;;)
    {
        auto elapsedMs = juce::Time::getMillisecondCounter() - startMs;

        if (elapsedMs < shortestMs)
        {
            juce::Thread::sleep ((int) (shortestMs - elapsedMs));
            continue;
        }

        // Counter ticks per millisecond divided by 1000 give MHz: 243,000,000 ticks over 81 ms is
        // 3,000,000 per ms, which is 3000 MHz. Integer division lets close readings compare equal.
        estimate = (juce::int64) ((__rdtsc() - startTicks) / elapsedMs / 1000);

        if (elapsedMs > longestMs || (estimate == previous && estimate > 100))
            return (int) estimate;

        previous = estimate;
    }
   #else
    return juce::SystemStats::getCpuSpeedInMegahertz();
   #endif
}

juce::String describeMemory()
{
    // One megabyte is added before dividing by 1024 and the result is printed with one decimal;
    // 16,000 MB gives 16,001 / 1024, about 15.6 GB.
    const auto gigabytes = (juce::SystemStats::getMemorySizeInMegabytes() + 1) / 1024.0;
    return "RAM: " + juce::String (gigabytes, 1) + " GB";
}

LocaleCodes LocaleCodes::parse (const juce::String& localeName)
{
    // The encoding after "." and the modifier after "@" are dropped: "de_AT.UTF-8@euro" gives
    // language "de" and region "AT", and "de" alone gives an empty region.
    const auto name = localeName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false).trim();

    if (name.isEmpty() || name == "C" || name == "POSIX")
        return {};

    return { name.upToFirstOccurrenceOf ("_", false, false), name.fromFirstOccurrenceOf ("_", false, false) };
}

juce::String describeLanguage (const juce::String& juceLanguage, const juce::String& juceRegion,
                               const juce::String& juceDisplay, const juce::String& environmentLocale)
{
    const auto fromEnvironment = LocaleCodes::parse (environmentLocale);
    const auto firstOf = [] (std::initializer_list<juce::String> values)
    {
        for (const auto& v : values)
            if (v.trim().isNotEmpty())
                return v.trim();

        return juce::String();
    };

    // Each field falls back in order to JUCE's value, then the environment's, then a fixed
    // default; blank values count as missing.
    const auto language = firstOf ({ juceLanguage, fromEnvironment.language, "en" });
    const auto region = firstOf ({ juceRegion, fromEnvironment.region, "US" });
    auto display = juceDisplay.trim();

    // The display code is built only from the environment, never from the defaults, so it can stay
    // empty.
    if (display.isEmpty() && fromEnvironment.language.isNotEmpty())
        display = fromEnvironment.language + (fromEnvironment.region.isEmpty() ? "" : "-" + fromEnvironment.region);

    return "Language: " + language + " / " + region + " (display " + display + ")";
}

juce::String describeLanguage()
{
    juce::String environmentLocale;

    // The first non-empty value among LC_ALL, LC_MESSAGES and LANG wins, following the usual POSIX
    // precedence.
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (environmentLocale.isEmpty())
            environmentLocale = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();

    return describeLanguage (juce::SystemStats::getUserLanguage(), juce::SystemStats::getUserRegion(),
                             juce::SystemStats::getDisplayLanguage(), environmentLocale);
}

juce::StringArray describeDisplays (const juce::Component* editor)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* windowDisplay = nullptr;

    // A hidden editor has no screen position to match, so in that case no display is marked.
    if (editor != nullptr && editor->isShowing())
        windowDisplay = displays.getDisplayForRect (editor->getScreenBounds());

    juce::StringArray lines { "Displays: " + juce::String (displays.displays.size()) };
    int number = 0;

    for (const auto& display : displays.displays)
        lines.add ("  #" + juce::String (++number) + " " + juce::String (display.userArea.getWidth()) + " x "
                   + juce::String (display.userArea.getHeight()) + " points at "
                   + juce::String (juce::roundToInt (display.scale * 100.0)) + " %, "
                   + juce::String (juce::roundToInt (display.dpi)) + " dpi"
                   + (display.isMain ? ", main" : "") + (&display == windowDisplay ? ", this window" : ""));

    return lines;
}

juce::StringArray describeComputer (const juce::Component* editor)
{
    juce::StringArray lines;
    lines.add ("OS: " + getOsName() + getOsBuild());
    // measureCpuMegahertz blocks for at least 81 ms here, so this line is slow to build.
    lines.add ("CPU: " + describeCpuName() + ", " + juce::String (juce::SystemStats::getNumCpus()) + " threads / "
               + juce::String (juce::SystemStats::getNumPhysicalCpus()) + " cores, "
               + juce::String (measureCpuMegahertz()) + " MHz" + getCpuFeatures());
    lines.add (describeMemory());
    lines.add ("Model: " + getMachineModel (MachineIdentity::read()));
    lines.add (describeLanguage());
    lines.addArray (describeDisplays (editor));
    return lines;
}
}
