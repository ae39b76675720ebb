#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{
/** A value the system keeps about itself: the first line of a small system file, trimmed;
    empty when it is missing or unreadable. */
juce::String readSystemValue (const juce::File& file);

/** A "KEY=value" entry of an os-release file, without its quotes; empty when absent. */
juce::String readOsReleaseValue (const juce::String& osReleaseText, const juce::String& key);

/** "Linux Debian GNU/Linux 12 (bookworm)": the system family, then the distribution's name. */
juce::String getOsName();

/** " (build 6.1.0-18-amd64), 64-bit": the running kernel's release. */
juce::String getOsBuild();

/** The maker and product names the firmware reports for the machine and its main board. */
struct MachineIdentity
{
    juce::String systemManufacturer, systemProduct, boardManufacturer, boardProduct;

    static MachineIdentity read (const juce::File& firmwareFolder = juce::File ("/sys/class/dmi/id"));
};

/** "Maker Product, board Maker Board"; "(not set)" when the firmware names no model. */
juce::String getMachineModel (const MachineIdentity& identity);

/** ", SSE4.1 AVX AVX2": the instruction sets this processor supports; empty when none. */
juce::String getCpuFeatures();

/** "GenuineIntel Intel(R) Core(TM) ...": vendor and brand as the processor names itself. */
juce::String describeCpuName();

/** The processor's clock as its time-stamp counter runs, in MHz. Blocks for 81 to about 500 ms. */
int measureCpuMegahertz();

/** "RAM: 15.6 GB". */
juce::String describeMemory();

/** Language and region codes of a locale name such as "de_AT.UTF-8@euro"; empty for "C" and "POSIX". */
struct LocaleCodes
{
    juce::String language, region;

    static LocaleCodes parse (const juce::String& localeName);
};

/** "Language: de / AT (display de-AT)". What JUCE reads from the process's C locale comes first;
    a host that never set that locale leaves it empty, so the user's locale from the environment
    (LC_ALL, LC_MESSAGES, LANG) fills in, and "en" / "US" where neither says anything. */
juce::String describeLanguage (const juce::String& juceLanguage, const juce::String& juceRegion,
                               const juce::String& juceDisplay, const juce::String& environmentLocale);
juce::String describeLanguage();

/** "Displays: n", then one line per display; the display holding most of the editor is marked
    while the editor is showing. */
juce::StringArray describeDisplays (const juce::Component* editor);

/** The lines of the COMPUTER section. Blocks while the processor clock is measured. */
juce::StringArray describeComputer (const juce::Component* editor);
}
