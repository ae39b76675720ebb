#pragma once

#include "Clipboard.h"
#include "PageClosing.h"
#include "PageKeyboard.h"
#include "PagePresets.h"
#include "PageStatePusher.h"
#include "SafeWebBrowser.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class VellarisProcessor;

/** The plug-in's window: the page in an embedded browser, kept at the page's aspect ratio and
    snapped to a few preferred widths. Message thread only. */
class VellarisEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VellarisEditor (VellarisProcessor&);
    ~VellarisEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;
    int getControlParameterIndex (juce::Component&) override;

    /** Switches between the page's heights without and with a lower panel (488 or 800). */
    void setDesignHeight (int designHeight);

    /** Back to the design size at scale 1. */
    void resetWindowSize();

    /** The page has started: it has built its face. */
    void pageStarted();

    /** The size rules: JUCE's limits and aspect ratio, then the snap to the preferred widths. */
    class AspectConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit AspectConstrainer (int designHeight);
        ~AspectConstrainer() override = default;

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

        /** Takes the design height with its aspect ratio and size limits. */
        void applyDesignHeight (int newDesignHeight);

        int designHeight = 0;
    };

    std::vector<std::unique_ptr<juce::WebSliderRelay>>& getRelays() noexcept { return relays; }
    juce::WebControlParameterIndexReceiver& getControlParameterIndexReceiver() noexcept { return controlParameterIndexReceiver; }
    /** The page's browser; none until the editor first shows. */
    tw::SafeWebBrowser* getBrowser() noexcept { return browser.get(); }
    AspectConstrainer* getAspectConstrainer() noexcept { return constrainer.get(); }
    size_t getNumAttachments() const noexcept { return attachments.size(); }
    VellarisProcessor& getProcessor() noexcept { return processor; }
    vellaris::editor::PagePresets& getPagePresets() noexcept { return pagePresets; }
    vellaris::editor::PageKeyboard& getPageKeyboard() noexcept { return pageKeyboard; }
    vellaris::editor::PageClosing& getPageClosing() noexcept { return pageClosing; }

    /** The parameter index answered for every control while a synthesised click runs; -1 otherwise. */
    int getArmedControlIndex() const noexcept { return armedControlIndex; }
    void setArmedControlIndex (int index) noexcept { armedControlIndex = index; }

    /** Every 16 ms: snaps a size the host gave to the preferred widths, starts the browser once the
        editor first shows, keeps the keyboard with the page while it wants it, keeps the
        processor's editorShowing current and pushes meters and changed state to the page. */
    void timerCallback() override;

    const juce::StringArray& getUserPresetList() const noexcept { return userPresetList; }
    const PresetManager& getPresetManager() const noexcept { return presetManager; }

    /** Where the problem report goes: the system clipboard unless a test puts its own. */
    std::shared_ptr<vellaris::editor::Clipboard> getClipboard() const { return clipboard; }
    void setClipboard (std::shared_ptr<vellaris::editor::Clipboard> newClipboard) { clipboard = std::move (newClipboard); }

private:
    void openBrowser();
    void emitToPage (const juce::Identifier& event, const juce::var& payload);
    void snapSizeFromHost();

    VellarisProcessor& processor;
    PresetManager presetManager;
    juce::StringArray userPresetList;
    vellaris::editor::PagePresets pagePresets;
    vellaris::editor::PageStatePusher pageStatePusher;
    std::vector<std::unique_ptr<juce::WebSliderRelay>> relays;
    juce::WebControlParameterIndexReceiver controlParameterIndexReceiver;
    int armedControlIndex = -1;
    std::shared_ptr<vellaris::editor::Clipboard> clipboard = vellaris::editor::makeSystemClipboard();
    // Declared in this order so that they go in the reverse one: the attachments before the
    // browser, the browser before the relays its options were built from.
    std::unique_ptr<tw::SafeWebBrowser> browser;
    vellaris::editor::PageKeyboard pageKeyboard { *this, [this] { return browser.get(); },
                                                  [this] (const juce::Identifier& e, const juce::var& p) { emitToPage (e, p); } };
    vellaris::editor::PageClosing pageClosing;
    // A size the editor did not give itself: the host's, which JUCE's wrapper checks only against
    // the limits and the aspect ratio.
    bool sizeFromHost = false;
    std::unique_ptr<AspectConstrainer> constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> corner;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellarisEditor)
};
