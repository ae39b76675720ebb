#include "EditorCheck.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace vellaris::host
{
namespace
{
    /** The colour at a point of the screen, read back from the X server: the browser draws into a
        window of another process, so only the screen shows what the page looks like. */
    std::optional<juce::Colour> screenColourAt (juce::Point<int> point)
    {
        std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);
        if (display == nullptr)
            return std::nullopt;

        auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), point.x, point.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return std::nullopt;

        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
    }

    /** Xlib's own handler ends the process on any error. Hosts install their own; so does this one,
        because without a window manager some window properties asked for do not exist. */
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    juce::String hexOf (juce::Colour colour)
    {
        return "#" + colour.toDisplayString (false);
    }

    class EditorWindow : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (juce::AudioProcessorEditor* editor)
            : juce::DocumentWindow ("vellaris-host", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (false);
            setContentOwned (editor, true);
            setTopLeftPosition (40, 40);
            addToDesktop();
            setVisible (true);
        }
    };

    bool waitFor (double seconds, const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (condition())
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
        return condition();
    }
} // namespace

bool checkEditor (juce::AudioPluginInstance& instance, const EditorCheckOptions& options, std::ostream& out)
{
    out << "editor: " << (instance.hasEditor() ? "yes" : "no") << "\n";
    auto* editor = instance.hasEditor() ? instance.createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        return false;

    out << "editor size: " << editor->getWidth() << " x " << editor->getHeight() << "\n";

    XSetErrorHandler (ignoreXError);
    auto window = std::make_unique<EditorWindow> (editor);

    std::optional<juce::Colour> seen;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool shown = waitFor (options.seconds, [&] {
        seen = screenColourAt (editor->getScreenPosition() + juce::Point<int> { 8, 8 });
        return seen == options.pageColour;
    });
    out << "page colour: " << (seen ? hexOf (*seen) : juce::String ("unreadable")) << "\n";
    if (shown)
        out << "page shown after: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms\n";

    for (const auto width : options.resizeWidths)
    {
        const auto height = juce::roundToInt (width * (double) editor->getHeight() / editor->getWidth());
        editor->setBoundsConstrained (editor->getBounds().withSize (width, height));
        waitFor (0.2, [] { return false; });
        out << "resized to " << width << ": " << editor->getWidth() << " x " << editor->getHeight() << "\n";
    }

    window = nullptr; // deletes the editor with it, as a host closing the window does
    return shown;
}
} // namespace vellaris::host
