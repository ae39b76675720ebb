#pragma once

namespace vellaris
{
/** Told by the plug-in format wrapper about a host block longer than the host set up, which the
    wrapper cuts into pieces (or silences) before the processor sees it. Audio thread: neither
    allocates nor locks. */
class HostBlockObserver
{
public:
    virtual ~HostBlockObserver() = default;
    virtual void noteOversizeHostBlock (int numSamples) noexcept = 0;
};
} // namespace vellaris
