#include "EditorCheck.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace vellaris::host
{
namespace
{
    /** A part of the screen, read back from the X server: the browser draws into a window of
        another process, so only the screen shows what the page looks like. */
    std::optional<juce::Image> grabScreen (juce::Rectangle<int> area)
    {
        std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);
        if (display == nullptr || area.isEmpty())
            return std::nullopt;

        auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return std::nullopt;

        juce::Image grabbed (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                grabbed.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (image);
        return grabbed;
    }

    std::optional<juce::Colour> screenColourAt (juce::Point<int> point)
    {
        const auto image = grabScreen ({ point.x, point.y, 1, 1 });
        return image ? std::optional<juce::Colour> (image->getPixelAt (0, 0)) : std::nullopt;
    }

    /** Pixels within a few steps of a colour in each channel: text drawn in it, for example. */
    int countPixelsNear (const juce::Image& image, juce::Colour colour)
    {
        const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 24; };
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (near (pixel.getRed(), colour.getRed()) && near (pixel.getGreen(), colour.getGreen())
                    && near (pixel.getBlue(), colour.getBlue()))
                    ++count;
            }
        return count;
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
    {
        out << "page shown after: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms\n";
        waitFor (0.3, [] { return false; });
        if (const auto page = grabScreen (editor->getScreenBounds()))
            out << "page text pixels: " << countPixelsNear (*page, options.textColour) << "\n";
    }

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
