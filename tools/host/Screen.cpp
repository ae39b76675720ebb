/*
 * Captures a rectangle of the X screen as a JUCE image, then offers plain checks on such pictures:
 * pixels within a colour tolerance, the sampled share that differs from a colour, exact equality,
 * and a hex name for a colour. It can also encode a picture as PNG and write it to a file, or
 * explain why no X display can be opened. The functions share no state. Each one that needs the X
 * server opens and closes its own connection.
 */
#include "Screen.h"

#include "common/OutputFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>

namespace vellaris::host
{
namespace
{
    bool isNear (juce::Colour pixel, juce::Colour colour)
    {
        // The tolerance is inclusive and ignores alpha: red 200 is near 176 (a difference of 24)
        // but not near 175.
        const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 24; };
        return near (pixel.getRed(), colour.getRed()) && near (pixel.getGreen(), colour.getGreen())
               && near (pixel.getBlue(), colour.getBlue());
    }
} // namespace

std::optional<juce::Image> grabScreen (juce::Rectangle<int> area)
{
    // The deleter closes the connection on every return path, including a failed XGetImage. A null
    // result is never passed to it.
    std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);
    // An empty area returns nothing without asking the server for an image.
    if (display == nullptr || area.isEmpty())
        return std::nullopt;

    // The coordinates are root-window coordinates, so the area is read from the screen as a whole
    // and not from any one window.
    auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), area.getX(), area.getY(),
                             (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    juce::Image grabbed (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        // The bitmap data is scoped to this block so that it is released before the image is
        // returned.
        const juce::Image::BitmapData pixels (grabbed, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                // The channels are taken from bits 16–23, 8–15 and 0–7 of the pixel value, so
                // 0x336699 becomes red 0x33, green 0x66 and blue 0x99.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                           (juce::uint8) (pixel & 0xff)));
            }
    }
    // The server image is freed only after every pixel has been copied into `grabbed`.
    XDestroyImage (image);
    return grabbed;
}

int countPixelsNear (const juce::Image& image, juce::Colour colour)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    // Every pixel is visited. The count is 0 for an empty image.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += isNear (pixels.getPixelColour (x, y), colour) ? 1 : 0;
    return count;
}

double fractionNotNear (const juce::Image& image, juce::Colour colour)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int sampled = 0, differing = 0;
    // A 10×10 image is sampled at x and y in {0, 4, 8}, which gives 9 samples.
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
        {
            ++sampled;
            differing += isNear (pixels.getPixelColour (x, y), colour) ? 0 : 1;
        }
    // An empty image has no samples and reports 0.0 instead of dividing by zero.
    return sampled > 0 ? (double) differing / sampled : 0.0;
}

juce::String hexOf (juce::Colour colour)
{
    // Passing false leaves out the alpha, so six hex digits follow the "#".
    return "#" + colour.toDisplayString (false);
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Pictures of different sizes are unequal without comparing any pixels.
    if (a.getBounds() != b.getBounds())
        return false;

    // The comparison is exact, alpha included, with none of the tolerance used by isNear.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::String writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream png;
    // The image is encoded in memory first, so a failed encoding touches no file.
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return "cannot write \"" + file.getFullPathName() + "\": the picture cannot be encoded as PNG";

    // The error from writeAll is returned as it is. When the write succeeds, the result of
    // completeTogether is returned instead.
    tools::OutputTarget target (tools::followLinks (file), "vellaris-host");
    if (const auto error = target.writeAll (png.getMemoryBlock()); error.isNotEmpty())
        return error;
    return tools::completeTogether ({ &target });
}

juce::String whyNoDisplay()
{
    const auto* name = std::getenv ("DISPLAY");
    // An empty DISPLAY is treated the same as an unset one.
    if (name == nullptr || *name == 0)
        return "there is no X display (DISPLAY is not set); run it under xvfb-run -a";

    // The connection is opened only to probe the display and is closed at once.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return "cannot open the X display \"" + juce::String (name) + "\"; run it under xvfb-run -a";

    XCloseDisplay (display);
    return {};
}
} // namespace vellaris::host
