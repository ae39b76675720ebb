#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::host
{
/** Pointer and keyboard input made by the X server's test extension, so that it reaches whichever
    window is under the pointer: the browser's, which lives in another process. Screen coordinates. */
class SyntheticInput
{
public:
    SyntheticInput();
    ~SyntheticInput();

    /** False when there is no display or it lacks the test extension. */
    bool isAvailable() const noexcept;

    void moveTo (int x, int y);
    void press (int button = 1);
    void release (int button = 1);
    /** Wheel steps at the pointer: negative up, positive down. */
    void wheel (int steps);
    /** Presses and releases an X key by its keysym name ("Return", "Escape", "Shift_L"). */
    bool key (const juce::String& keysymName, bool down);
    /** Types printable ASCII text, with Shift where a character needs it. */
    bool type (const juce::String& text);
    /** Presses and releases the key of one printable ASCII character, with Shift where it needs it. */
    bool typeCharacter (juce::juce_wchar character);

private:
    bool keyForKeysym (unsigned long keysym, bool down);
    void flush();

    struct DisplayHandle;
    std::unique_ptr<DisplayHandle> display;
};
} // namespace vellaris::host
