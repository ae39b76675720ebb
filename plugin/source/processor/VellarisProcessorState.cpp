// Saving and restoring the host's state block.
#include "VellarisProcessor.h"

#include <bit>

void VellarisProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter tree and the plain fields from captureStateFields go into one block.
    vellaris::state::writeStateBlock (parameterTree, captureStateFields(), destData);
}

void VellarisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto log = [this] (const juce::String& line) { diagnostics.log (line); };

    // Fields are applied only when restoreStateBlock yields them; its messages go to the
    // diagnostics log.
    if (const auto fields = vellaris::state::restoreStateBlock (data, sizeInBytes, parameterTree, log))
        applyRestoredState (*fields);
}

vellaris::state::StateFields VellarisProcessor::captureStateFields() const
{
    vellaris::state::StateFields f;
    f.hissEnabled = hissEnabled;
    f.presetIndex = presetIndex;
    f.userPreset = getUserPresetName();
    f.autoGainEnabled = autoGainEnabled;
    f.ascendDescendLinked = ascendDescendLinked;
    f.editorWidth = editorWidth;
    f.editorHeight = editorHeight;
    f.lowerPanel = lowerPanel;
    f.modView = modView;
    f.linkMask = linkMask;
    f.surroundPair = surroundPair;
    f.monitorMute = monitor.monitorMute;
    f.monitorSolo = monitor.monitorSolo;
    return f;
}

void VellarisProcessor::applyRestoredState (const vellaris::state::StateFields& f)
{
    hissEnabled = f.hissEnabled;
    presetIndex = f.presetIndex;
    setUserPresetName (f.userPreset);
    autoGainEnabled = f.autoGainEnabled;
    ascendDescendLinked = f.ascendDescendLinked;
    editorWidth = f.editorWidth;
    editorHeight = f.editorHeight;
    lowerPanel = f.lowerPanel;
    modView = f.modView;
    surroundPair = f.surroundPair;

    monitor.monitorSolo = f.monitorSolo;
    monitor.monitorMute = f.monitorMute;
    // Bumping the counter after both masks are written tells readers that the monitor changed.
    ++monitor.monitorChangeCount;

    // countr_zero gives the lowest set bit, so mask 0b0110 makes pair 1 the leader, and an empty
    // mask keeps the previous leader. Unlike changeLinkMask, this copies no settings.
    if (f.linkMask != 0)
        linkLeader = std::countr_zero (f.linkMask);
    linkMask = f.linkMask;
    ++linkChangeCount;
    ++uiStateChangeCount;

    // The routing code is recomputed from the restored state, and a reset is asked for through the
    // flag.
    updateRoutingCode();
    resetRequested = true;
}
