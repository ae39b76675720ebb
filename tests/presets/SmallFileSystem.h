#pragma once

// A preset folder on a file system of its own that even root cannot write to: mounted read-only,
// or a few kilobytes that are full. Mounting needs root (CAP_SYS_ADMIN); elsewhere the tests that
// use it are skipped. The mount lives in a mount namespace of this thread's own, so a test that
// dies leaves nothing mounted behind.
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>

namespace testsupport
{
class SmallFileSystem
{
public:
    enum class Kind
    {
        readOnly,
        full
    };

    /** Mounts an empty file system at a new folder, lets `prepare` put files in it, then makes it
        read-only or fills it. */
    SmallFileSystem (Kind kind, const std::function<void (const juce::File&)>& prepare = {})
    {
        if (! privateMounts())
        {
            problem = "cannot make a mount namespace: " + juce::String (std::strerror (errno));
            return;
        }

        root.createDirectory();

        if (::mount ("tmpfs", path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        {
            problem = "cannot mount: " + juce::String (std::strerror (errno));
            return;
        }

        mounted = true;

        if (prepare)
            prepare (root);

        if (kind == Kind::readOnly && ::mount (nullptr, path(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            problem = "cannot make it read-only: " + juce::String (std::strerror (errno));

        if (kind == Kind::full)
            fill();
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (path(), MNT_DETACH);

        root.deleteRecursively();
    }

    /** Why the file system is not there; empty when it is. */
    const juce::String& whyMissing() const noexcept { return problem; }

    const juce::File& folder() const noexcept { return root; }

private:
    /** Mounts made from now on are this thread's alone. */
    static bool privateMounts()
    {
        static const bool done = ::unshare (CLONE_NEWNS) == 0 && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    const char* path() const { return root.getFullPathName().toRawUTF8(); }

    void fill()
    {
        juce::FileOutputStream filler (root.getChildFile ("filler"));
        const juce::MemoryBlock page (4096, true);

        for (int i = 0; i < 64 && filler.write (page.getData(), page.getSize()); ++i)
            filler.flush();
    }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vellaris-small-fs-" + juce::Uuid().toString());
    bool mounted = false;
    juce::String problem;
};
} // namespace testsupport
