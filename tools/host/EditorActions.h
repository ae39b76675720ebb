#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vellaris::host
{
/** One step of a scripted editor session. Positions are in the page's design coordinates (the
    window at width 1000); they are multiplied by the window's width / 1000 when the step runs. */
struct EditorAction
{
    enum class Kind
    {
        move,       // --move x,y
        down,       // --down x,y: the left button pressed there
        up,         // --up x,y: released there
        drag,       // --drag x0,y0,x1,y1: pressed, moved in small steps, released
        click,      // --click x,y
        doubleClick, // --double-click x,y,gap: two clicks, the second pressed gap ms after the first release; then waits for the --watch area to change
        busyDoubleClick, // --busy-double-click x,y,gap: the same, with the host handling nothing between the clicks
        wheel,      // --wheel x,y,steps: negative up, positive down, one event each
        keys,       // --keys TEXT: printable ASCII typed
        keyPace,    // --key-pace min,max: the typed keys from here on are min to max ms apart
        watch,      // --watch x,y,w,h: the area --timed-keys and --double-click watch
        timedKeys,  // --timed-keys TEXT: typed, each key timed until the watched area shows it
        key,        // --key NAME: an X keysym pressed and released ("Return", "Escape")
        keyDown,    // --key-down NAME: held, for modifiers ("Shift_L")
        keyUp,      // --key-up NAME
        wait,       // --wait-ms N
        settle,     // --settle N: until the window looks the same N milliseconds apart (10 s at most)
        screenshot, // --screenshot FILE: the window as PNG
        resize,     // --resize WIDTH: the host asks for this width at the window's aspect
        cpu,        // --cpu SECONDS: lets the time pass and prints the CPU used meanwhile
        close       // --close N: the window closes N ms later with nothing handled meanwhile; ends the actions
    };

    Kind kind;
    std::vector<double> numbers;
    juce::String text;  // for --screenshot, the file's full path
    juce::String given; // the flag and its value as typed, to name the action in messages
};

/** The widest window the host asks for (--width, --resize). */
constexpr int maximumWindowWidth = 10000;

bool isEditorActionFlag (const juce::String& flag);

/** The action a command-line flag names, or nothing when the flag is not an action; `error` says
    what is wrong with a value of an action flag. */
std::optional<EditorAction> parseEditorAction (const juce::String& flag, const juce::String& value, juce::String& error);
} // namespace vellaris::host
