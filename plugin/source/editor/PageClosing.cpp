#include "PageClosing.h"

namespace juce::detail
{
// JUCE's own Linux plug-in code handles a host's pending messages through this
// (juce_events/native/juce_Messaging_linux.cpp); it is not part of the public API.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace vellaris::editor
{
void PageClosing::finish (const std::function<void()>& ask)
{
    if (! started || juce::JUCEApplicationBase::isStandaloneApp()
        || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;

    answered = false;
    ask();

    // The page's events reach their listeners as messages on this thread, after the browser's
    // reader has taken them from its pipe.
    const auto end = juce::Time::getMillisecondCounterHiRes() + longestWaitMs;
    while (! answered && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace vellaris::editor
