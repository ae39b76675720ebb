/*
 * The plug-in's editor hosts a SafeWebBrowser and links each parameter ID to the page through a
 * WebSliderRelay. It keeps the window at an aspect ratio set by the design height, and drives
 * everything from a 16 ms timer. Each tick snaps a host's resize to a preferred width, and opens
 * the browser once the editor is on screen. It also tells the processor whether the page shows,
 * and has PageStatePusher send what changed. PagePresets and the pusher reach the page through
 * emitToPage, which drops events while there is no browser.
 */
#include "VellarisEditor.h"

#include "BrowserOptions.h"
#include "EditorLog.h"
#include "EditorSize.h"
#include "InitialisationData.h"
#include "WindowHelpers.h"
#include "common/ParameterIds.h"
#include "presets/UserPresetFiles.h"
#include "processor/VellarisProcessor.h"

#include <utility>

using namespace vellaris::editor;

//==============================================================================
VellarisEditor::AspectConstrainer::AspectConstrainer (int newDesignHeight)
{
    // Zero onscreen amounts: the constrainer does not pull the window back onto the screen.
    setMinimumOnscreenAmounts (0, 0, 0, 0);
    applyDesignHeight (newDesignHeight);
}

void VellarisEditor::AspectConstrainer::applyDesignHeight (int newDesignHeight)
{
    designHeight = newDesignHeight;
    // Aspect ratio and height limits both follow the design height, so changing it changes both at
    // once.
    setFixedAspectRatio (aspectRatioFor (designHeight));
    setSizeLimits (minimumWidth, minimumHeightFor (designHeight), maximumWidth, maximumHeightFor (designHeight));
}

void VellarisEditor::AspectConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                     const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                     bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The base class first applies the limits and aspect ratio; the result is then snapped to a
    // preferred width for the design height.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    bounds = snapToPreferredWidth (bounds, designHeight);
}

//==============================================================================
VellarisEditor::VellarisEditor (VellarisProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      presetManager (owner.getParameterTree()),
      pagePresets (owner, presetManager, userPresetList, UserPresetFiles(),
                   [this] (const juce::Identifier& event, const juce::var& value) { emitToPage (event, value); }),
      pageStatePusher (owner, [this] { return pagePresets.getCurrentPresetIndex(); })
{
    setWantsKeyboardFocus (false);

    // No browser exists yet, so any event the scan sends is dropped by emitToPage.
    pagePresets.scanUserPresets();

    const auto& ids = vellaris::params::getParameterIdList();
    // Relays are built in ID order, so relays[i] belongs to ids[i] below. An ID missing from the
    // tree gets a relay but no attachment.
    relays.reserve (ids.size());
    for (const auto& id : ids)
        relays.push_back (std::make_unique<juce::WebSliderRelay> (id));

    auto& tree = processor.getParameterTree();
    for (size_t i = 0; i < ids.size(); ++i)
        if (auto* parameter = tree.getParameter (ids[i]))
            attachments.push_back (std::make_unique<juce::WebSliderParameterAttachment> (*parameter, *relays[i], nullptr));

    startTimer (16);

    const auto designHeight = designHeightForLowerPanel (processor.lowerPanel.load());
    constrainer = std::make_unique<AspectConstrainer> (designHeight);
    setConstrainer (constrainer.get());
    setResizable (true, true);

    // JUCE's own corner resizes; this one on top of it, drawing nothing, also takes the
    // double-click that returns the window to its design size.
    struct InvisibleCorner : public juce::ResizableCornerComponent
    {
        InvisibleCorner (VellarisEditor& e, juce::ComponentBoundsConstrainer* c)
            : juce::ResizableCornerComponent (&e, c), editor (&e)
        {
        }
        ~InvisibleCorner() override = default;
        void mouseDoubleClick (const juce::MouseEvent&) override { editor->resetWindowSize(); }
        void paint (juce::Graphics&) override {}

        VellarisEditor* editor;
    };
    corner = std::make_unique<InvisibleCorner> (*this, constrainer.get());
    // JUCE keeps its corner always on top; this one must be in front of it to get the double-click.
    corner->setAlwaysOnTop (true);
    addAndMakeVisible (*corner);

    // setSize calls resized, which sets sizeFromHost; it is cleared right after, so the first tick
    // does not snap the editor's own size.
    const auto size = initialSize (processor.editorWidth.load(), designHeight);
    setSize (size.getWidth(), size.getHeight());
    sizeFromHost = false;

    logEditorOpened (processor.getDiagnostics(), *this);
}

VellarisEditor::~VellarisEditor()
{
    stopTimer();
    pageClosing.finish ([this] { emitToPage (PageClosing::askEvent, juce::var (new juce::DynamicObject())); });
    // Cleared so the processor no longer sees the page as showing once the editor is gone.
    processor.editorShowing = false;
    logEditorClosed (processor.getDiagnostics());
}

//==============================================================================
void VellarisEditor::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());

    if (corner != nullptr)
    {
        corner->setBounds (getWidth() - cornerSize, getHeight() - cornerSize, cornerSize, cornerSize);
        corner->toFront (false);
    }

    processor.editorWidth = getWidth();
    processor.editorHeight = getHeight();
    // Every resize marks the size as the host's; the editor's own setSize calls clear the flag
    // right after.
    sizeFromHost = true;
}

void VellarisEditor::parentHierarchyChanged()
{
    pageKeyboard.listenToWindow();
}

int VellarisEditor::getControlParameterIndex (juce::Component&)
{
    // An armed control index takes precedence over the one the receiver reports.
    return armedControlIndex >= 0 ? armedControlIndex : controlParameterIndexReceiver.getControlParameterIndex();
}

void VellarisEditor::setDesignHeight (int designHeight)
{
    // Nothing changes without a constrainer or when the height is already in use.
    if (constrainer == nullptr || constrainer->designHeight == designHeight)
        return;

    constrainer->applyDesignHeight (designHeight);

    const tw::ScopedWindowDpiAwareness awareness (*this);
    // The width stays, and the height is recomputed for the new design height.
    setSize (getWidth(), heightForWidth (getWidth(), designHeight));
    sizeFromHost = false;
}

void VellarisEditor::resetWindowSize()
{
    // Without a constrainer, the design height without the panel is the target.
    const auto designHeight = constrainer != nullptr ? constrainer->designHeight : designHeightWithoutPanel;
    if (getWidth() == designWidth && getHeight() == designHeight)
        return;

    const tw::ScopedWindowDpiAwareness awareness (*this);
    setSize (designWidth, designHeight);
    sizeFromHost = false;
}

void VellarisEditor::pageStarted()
{
    if (browser != nullptr)
        browser->pageStarted();
}

void VellarisEditor::snapSizeFromHost()
{
    // std::exchange reads and clears the flag in one step, so each host resize is snapped at most
    // once.
    if (! std::exchange (sizeFromHost, false) || constrainer == nullptr)
        return;

    // Changed after the host's resize has finished, so that JUCE's wrapper passes the new size
    // on to the host.
    const auto snapped = snapToPreferredWidth (getLocalBounds(), constrainer->designHeight);
    // A size already at a preferred width is left alone, so the host is not sent a resize it did
    // not need.
    if (snapped == getLocalBounds())
        return;

    const tw::ScopedWindowDpiAwareness awareness (*this);
    setSize (snapped.getWidth(), snapped.getHeight());
    sizeFromHost = false;
}

void VellarisEditor::emitToPage (const juce::Identifier& event, const juce::var& payload)
{
    if (browser != nullptr)
        browser->emitToPage (event, payload);
}

void VellarisEditor::openBrowser()
{
    // The browser's lines on why the page is not shown go to the processor's diagnostics log.
    browser = std::make_unique<tw::SafeWebBrowser> (buildBrowserOptions (*this),
                                                     [this] (const juce::String& line) { processor.getDiagnostics().log (line); });
    // Below the resize corners, which stay on top.
    addAndMakeVisible (*browser);
    browser->setBounds (getLocalBounds());
    // The page loads from the resource provider's root, which SafeWebBrowser's address check
    // allows.
    browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    pageKeyboard.listenToWindow();
}

void VellarisEditor::timerCallback()
{
    snapSizeFromHost();

    // JUCE's VST3 wrapper builds a whole editor for every view a host makes, also for views made
    // only to ask whether there is an editor. The browser, whose start launches WebKit's
    // processes, waits until the editor is on screen.
    if (browser == nullptr && isShowing())
        openBrowser();

    // The browser must exist for the page to count as showing, so the processor sees false until
    // it opens.
    const auto showing = browser != nullptr && tw::isShowingAndNotMinimised (*this);
    processor.editorShowing = showing;
    // Keyboard and state pushing need the browser, so they wait for it.
    if (browser == nullptr)
        return;

    pageKeyboard.tick (juce::Time::getMillisecondCounter());

    // Adapts the browser to PageEventSink, so the pusher sends through the same emitToPage as
    // every other event.
    struct BrowserSink : PageEventSink
    {
        explicit BrowserSink (tw::SafeWebBrowser& b) : browser (b) {}
        void emitToPage (const juce::Identifier& eventId, const juce::var& payload) override
        {
            browser.emitToPage (eventId, payload);
        }
        tw::SafeWebBrowser& browser;
    };

    BrowserSink sink (*browser);
    // Uses the same showing value the processor was just given, so both agree within this tick.
    pageStatePusher.tick (showing, juce::Time::getMillisecondCounter(), sink);
}

