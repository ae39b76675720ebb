#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace vellaris::editor
{
/** Lets the page finish, when the editor closes, what it has begun: the editor asks the page, and
    the page answers once it has handled everything that came before the question, so every event
    it sent until then (the save of a preset whose Enter came just before the closing, say) is
    carried out before the browser goes. The wait is short and bounded. Message thread only. */
class PageClosing
{
public:
    /** The question to the page, and its answer. */
    static inline const juce::Identifier askEvent { "editorClosing" };
    static inline const juce::Identifier answerEvent { "pageReadyToClose" };
    static constexpr double longestWaitMs = 250.0;

    /** The page has booted and listens. */
    void pageStarted() noexcept { started = true; }
    void pageAnswered() noexcept { answered = true; }

    /** Asks the page (`ask` emits the question) and handles messages until it answers, for at most
        longestWaitMs. Does nothing when the page never started, or where messages cannot be
        handled from here: off the message thread, or in an application whose own message loop
        may be running further up the stack. */
    void finish (const std::function<void()>& ask);

private:
    bool started = false, answered = false;
};
} // namespace vellaris::editor
