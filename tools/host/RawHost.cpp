// vellaris-raw-host: the plug-in in the plainest kind of VST3 host. It gives the plug-in no run
// loop, so the plug-in's JUCE runs its own message thread, as in hosts that scan plug-ins or
// build editors they never show; JUCE's own host (vellaris-host) gives it one. It opens the
// editor in an X window, closes it after a random time, optionally releases the plug-in, and
// repeats; it prints how long each closing took and the process's open descriptors. It can also
// do to the editor's browser what a failing system does: end it or stop it. With --rate it plays
// audio instead, set up at any sample rate a careless host could send; with --rates it sets one
// instance up at several rates in turn and reads the latency it reports at each.
#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#undef INIT_CLASS_IID

#include <X11/Xlib.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// Printed for --help and -h, and after a bad command line.
constexpr auto usage = R"(Usage: vellaris-raw-host BUNDLE [options]

Loads a VST3 bundle without giving it a run loop, opens its editor in an X window (needs an X
display), closes it after a random time and repeats; or, with --rate, plays audio through it.

Options:
  --cycles N         how often the editor opens and closes (default 1)
  --open-ms MIN,MAX  how long the editor stays open, a random time in this range (default 1000)
  --seed S           the random times' seed (default 1)
  --release-each     release the plug-in after every closing and load a fresh one
  --resize-before-close MS
                     make the window larger MS milliseconds before closing it, as a user
                     dragging its edge does
  --signal-browser SIGNAL@MS
                     send SIGNAL (SEGV, KILL, STOP or a number) to the process of the editor's
                     browser MS milliseconds after the editor opens (0: as soon as it runs); a
                     stopped browser is left stopped
  --rate HZ          play audio instead (needs no X display): set up processing at HZ (any
                     number, "nan" too), then activate and process whatever the answer, as a
                     careless host does; noise on both inputs, then silence, in blocks of 512
  --samples N        with --rate: samples of noise, and as many of silence after (default 4800)
  --rates HZ,HZ,...  instead (needs no X display): in one instance, for each rate in turn, set up
                     processing (in real-time mode, blocks of 512), activate whatever the answer,
                     play one block with an impulse at its start and deactivate
  --memory-limit MB  limit the process's address space to MB megabytes before the bundle loads

Output: "cycle N: open A ms, close B ms" per cycle, then ", release C ms" with --release-each
and ", browser signalled" (or "not signalled") with --signal-browser; at the end "descriptors
after the first cycle", "descriptors after the last cycle" (the process's open file
descriptors) and "longest close ms". Exit code 0 when every cycle ran, 1 when the bundle or its
editor could not be loaded, 2 on a bad command line. With --rate: "setupProcessing: accepted"
(or "refused", or another result code), "played: S samples, latency L, dry lag D, dry gain G, tail
T dBFS, peak P dBFS, non-finite K" (L: the latency the plug-in reports after playing; D: the
delay at which the output follows the input best; G: the share of the input found there; T: the
output after the noise and that delay, the wet tail), "reported tail: N samples" (what the
plug-in tells the host to play on after its input) and "peak resident MB: M". With --rates, a
line per rate: "rate R: setupProcessing accepted (or refused), latency after setup A, on
activation B, after a block C, dry impulse at D" (A, B, C: what getLatencySamples answers right
after setupProcessing, right after setActive and after the first block; D: the first sample of
that block that is not silent, where the dry part of the impulse lands).
)";

/** A reference-counted object for the one interface the host hands the plug-in. */
template <typename Interface>
class HostObject : public Interface
{
public:
    virtual ~HostObject() = default;

    // Answers only for FUnknown and the one Interface, adding a reference the caller must release.
    // Any other ID gets kNoInterface and a null pointer.
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, Interface::iid))
        {
            this->addRef();
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // The decremented count is kept in a local, because no member may be read after delete
        // this.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at 1 for the creator, so whoever news an object releases it once, and the release
    // that reaches zero deletes it.
    std::atomic<uint32> references { 1 };
};

class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "vellaris-raw-host";
        // Each byte is widened into the 128-character buffer, and the loop stops after copying the
        // terminating zero.
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (Vst::TChar) text[i]) == 0)
                break;
        return kResultOk;
    }
    // This host makes no objects for the plug-in; the out pointer is cleared so the caller sees
    // null.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

/** The window the editor is embedded in; it takes whatever size the editor asks for. */
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    PlugFrame (Display* d, ::Window w) : display (d), window (w) {}

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;
        // Sizes are clamped to at least 1, since X refuses zero-sized windows. The request is
        // flushed at once because it comes from the plug-in's thread, not from the loop in
        // serveWindow.
        XResizeWindow (display, window, (unsigned) std::max (1, size->getWidth()), (unsigned) std::max (1, size->getHeight()));
        XFlush (display);
        return kResultTrue;
    }

private:
    Display* display;
    ::Window window;
};

// The returned interface carries the reference queryInterface added, so the caller must release
// it. A null object or a failed query gives null.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

int openDescriptors()
{
    // Entries other than . and .. are counted. A process with descriptors 0, 1 and 2 also sees the
    // directory stream's own 3, counts four and reports three.
    int count = 0;
    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (const auto* entry = readdir (folder))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir (folder);
        --count; // the one opendir holds
    }
    return count;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** The bundle's library, its entry called and its factory asked for. */
class Module
{
public:
    explicit Module (const std::string& bundle)
    {
        // The stem is the bundle's last path component without .vst3. For /plugins/Name.vst3 it is
        // Name, so the library is /plugins/Name.vst3/Contents/x86_64-linux/Name.so.
        const auto stem = bundle.substr (bundle.find_last_of ('/') + 1, bundle.rfind (".vst3") - bundle.find_last_of ('/') - 1);
        const auto library = bundle + "/Contents/x86_64-linux/" + stem + ".so";
        // RTLD_LOCAL keeps the library's symbols out of the global namespace; RTLD_LAZY resolves
        // functions on first call.
        handle = dlopen (library.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
        {
            std::fprintf (stderr, "vellaris-raw-host: %s\n", dlerror());
            return;
        }

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        // The factory is fetched only when ModuleEntry exists and returns true. Otherwise it stays
        // null, which main reports as a load failure with exit code 1.
        if (entry != nullptr && entry (handle) && getFactory != nullptr)
            factory = getFactory();
    }

    ~Module()
    {
        // The factory reference is released first, and ModuleExit is called after it.
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
        // The library stays mapped, as hosts keep it: threads of the libraries it loaded may
        // still be winding down.
    }

    IPluginFactory* factory = nullptr;

private:
    void* handle = nullptr;
};

/** One instance: component and controller, initialised and connected to each other directly. */
class Instance
{
public:
    Instance (IPluginFactory& factory, HostApplication& host)
    {
        // Takes the first class whose category is the audio effect class; the loop ends as soon as
        // a component has been created.
        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }
        // Each failure returns early and leaves the later members null. getController then gives
        // null, which the editor loop reports as no editor, and the destructor skips whatever was
        // never made.
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;

        // The controller is a separate class that the component names by ID, created from the same
        // factory.
        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (&host) != kResultOk)
            return;

        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        // Connected in both directions, as a host does for a component and controller of separate
        // classes.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    /** Released as hosts do: disconnected, terminated, the component first, the controller last. */
    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // The connection points hold the references queryFrom added; these are released before
        // either object is terminated.
        for (FUnknown* point : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint })
            if (point != nullptr)
                point->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
    }

    Vst::IEditController* getController() const { return controller; }
    Vst::IComponent* getComponent() const { return component; }

private:
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

/** The processes whose parent is `parent`, from /proc. */
std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> children;
    if (auto* folder = opendir ("/proc"))
    {
        while (const auto* entry = readdir (folder))
        {
            // Only numeric entries are processes; atoi gives 0 for names such as self, and those
            // entries are skipped.
            const auto id = (pid_t) std::atoi (entry->d_name);
            if (id <= 0)
                continue;
            std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
            const std::string text { std::istreambuf_iterator<char> (stat), std::istreambuf_iterator<char>() };
            // The command name in parentheses may itself hold spaces or parentheses, so parsing
            // starts after the last ')'. The state character is skipped and the next number is the
            // parent: "1234 (a b) S 99 ..." gives 99.
            const auto afterName = text.rfind (')');
            int parentOfEntry = 0;
            if (afterName != std::string::npos && std::sscanf (text.c_str() + afterName + 1, " %*c %d", &parentOfEntry) == 1
                && parentOfEntry == parent)
                children.push_back (id);
        }
        closedir (folder);
    }
    return children;
}

/** The editor's browser: JUCE starts a helper program, which runs the browser in a child. */
pid_t findBrowser()
{
    // Returns a child of a child of this process, the first found in /proc order. It gives 0 while
    // no such process exists, such as before the editor has started its helper.
    for (const auto helper : childrenOf (getpid()))
        for (const auto browser : childrenOf (helper))
            return browser;
    return 0;
}

/** Xlib's own handler ends the process on any error. Hosts install their own; so does this one,
    because without a window manager some window properties asked for do not exist. */
int ignoreXError (Display*, XErrorEvent*)
{
    // Returning 0 drops the error, and the process goes on.
    return 0;
}

/** A desktop's window manager has made the atoms of its protocols; JUCE asks for them only if
    they exist, and without them sets window properties that are errors. Such an error while the
    plug-in's message thread and this thread (which JUCE's VST3 wrapper runs the view's attached()
    on) both use its display deadlocked Xlib: made here, as a desktop has them. */
void makeWindowManagerAtoms (Display* display)
{
    // With only_if_exists False, each name is created on the server if it is missing.
    for (const auto* name : { "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE",
                              "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_USER_TIME", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                              "_NET_ACTIVE_WINDOW", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "WM_STATE", "WM_CHANGE_STATE", "WM_TAKE_FOCUS" })
        XInternAtom (display, name, False);
    // Waits until the server has made them all, before the bundle is loaded.
    XSync (display, False);
}

/** Lets the time pass on this thread as a host's user-interface thread does: serving its window.
    `poll` is asked every few milliseconds. */
void serveWindow (Display* display, double milliseconds, const std::function<void()>& poll = {})
{
    const auto start = std::chrono::steady_clock::now();
    while (millisecondsSince (start) < milliseconds)
    {
        // Every queued event is read and dropped, so none pile up. The host draws nothing itself.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
        if (poll)
            poll();
        // The 2 ms pause sets how often poll runs, so a timed signal lands within a few
        // milliseconds of its time.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

/** A signal for the browser, sent once its process runs and the time has come. */
struct BrowserSignal
{
    // 0 means no signal is sent; parse accepts only non-negative values.
    int signal = 0;
    int afterMs = 0;

    /** Sends it when due; true once sent. */
    bool sendIfDue (double openForMs) const
    {
        // Before afterMs nothing is looked up. After it, each call searches /proc again until a
        // browser exists and kill succeeds, so afterMs 0 sends as soon as the browser process
        // appears.
        if (openForMs < afterMs)
            return false;
        const auto browser = findBrowser();
        return browser > 0 && kill (browser, signal) == 0;
    }
};

// Three names are known; anything else goes through atoi. "9" gives 9, and an unknown name gives
// 0, which means no signal is sent.
int signalNamed (const std::string& name)
{
    for (const auto& [text, number] : { std::pair { "SEGV", SIGSEGV }, std::pair { "KILL", SIGKILL }, std::pair { "STOP", SIGSTOP } })
        if (name == text)
            return number;
    return std::atoi (name.c_str());
}

struct Options
{
    std::string bundle;
    int cycles = 1;
    int minOpenMs = 1000, maxOpenMs = 1000;
    unsigned seed = 1;
    bool releaseEach = false;
    // -1 means no resize. 0 resizes right before closing, without serving the window in between.
    int resizeBeforeCloseMs = -1;
    BrowserSignal browserSignal;
    bool play = false;
    double sampleRate = 0.0;
    std::vector<double> sampleRates;
    int samples = 4800;
    // 0 leaves the address space unlimited.
    long memoryLimitMb = 0;
};

bool parse (int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;
    // argv[1] is always the bundle, so options start at argv[2].
    options.bundle = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "--release-each")
        {
            options.releaseEach = true;
            continue;
        }
        // Every flag but --release-each takes a value, and a missing value fails the parse.
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (flag == "--cycles")
            options.cycles = std::atoi (value.c_str());
        else if (flag == "--rate")
        {
            options.play = true;
            options.sampleRate = std::strtod (value.c_str(), nullptr);
        }
        else if (flag == "--rates")
        {
            // The loop runs once past the last comma. "44100,48000" gives 44100, then start 6,
            // then 48000 with start 12, which ends it.
            for (size_t start = 0; start <= value.size();)
            {
                const auto comma = std::min (value.find (',', start), value.size());
                options.sampleRates.push_back (std::strtod (value.substr (start, comma - start).c_str(), nullptr));
                start = comma + 1;
            }
        }
        else if (flag == "--samples")
            options.samples = std::atoi (value.c_str());
        else if (flag == "--memory-limit")
            options.memoryLimitMb = std::atol (value.c_str());
        else if (flag == "--seed")
            options.seed = (unsigned) std::strtoul (value.c_str(), nullptr, 10);
        else if (flag == "--resize-before-close")
            options.resizeBeforeCloseMs = std::atoi (value.c_str());
        else if (flag == "--signal-browser" && value.find ('@') != std::string::npos)
            options.browserSignal = { signalNamed (value.substr (0, value.find ('@'))), std::atoi (value.c_str() + value.find ('@') + 1) };
        else if (flag == "--open-ms")
        {
            // "500" sets both ends to 500; "200,800" gives 200 to 800.
            options.minOpenMs = std::atoi (value.c_str());
            const auto comma = value.find (',');
            options.maxOpenMs = comma == std::string::npos ? options.minOpenMs : std::atoi (value.c_str() + comma + 1);
        }
        else
            return false;
    }
    // Values atoi cannot read come out as 0 and meet these bounds. For example, --cycles x gives 0
    // cycles, and the parse fails.
    return options.cycles >= 1 && options.minOpenMs >= 0 && options.maxOpenMs >= options.minOpenMs
           && options.browserSignal.signal >= 0 && options.browserSignal.afterMs >= 0 && options.samples >= 1
           && options.memoryLimitMb >= 0;
}

// Maps setupProcessing's result to the word printed in the output lines.
const char* describeResult (tresult result)
{
    switch (result)
    {
        case kResultOk: return "accepted";
        case kResultFalse: return "refused";
        case kInvalidArgument: return "invalid argument";
        case kNotImplemented: return "not implemented";
        default: return "another result";
    }
}

double decibels (double gain)
{
    // A gain of 0.5 gives about -6.0. Zero or negative gains, which log10 cannot take, print as
    // -999.
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -999.0;
}

/** The component's audio processor, asked for stereo in and out; null (and said) when it has none. */
Vst::IAudioProcessor* stereoProcessorOf (Vst::IComponent* component)
{
    auto* processor = queryFrom<Vst::IAudioProcessor> (component);
    if (processor == nullptr)
    {
        std::fprintf (stderr, "vellaris-raw-host: no audio processor\n");
        return nullptr;
    }

    Vst::SpeakerArrangement input = Vst::SpeakerArr::kStereo, output = Vst::SpeakerArr::kStereo;
    // The plug-in's answer is not checked; processing goes on with two channels either way. The
    // returned processor carries queryFrom's reference, which the caller releases.
    processor->setBusArrangements (&input, 1, &output, 1);
    return processor;
}

/** Sets the plug-in up at the options' sample rate and plays noise, then silence, through it,
    whatever the plug-in answered: a host that ignores a refusal must still get sane audio. */
bool playAudio (IPluginFactory& factory, HostApplication& host, const Options& options)
{
    constexpr int blockLength = 512;
    Instance instance (factory, host);
    auto* component = instance.getComponent();
    auto* processor = stereoProcessorOf (component);
    if (processor == nullptr)
        return false;

    // The rate is passed as given, so zero, negative or nan values reach the plug-in. The answer
    // is only printed.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockLength, options.sampleRate };
    std::printf ("setupProcessing: %s\n", describeResult (processor->setupProcessing (setup)));
    std::fflush (stdout);

    // Buses are activated and processing starts whatever setupProcessing answered.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    // With the default 4800 samples, 9600 are played: eighteen blocks of 512 and a last one of
    // 384.
    const int total = 2 * options.samples;
    // out is copied from in while in is still all zeros.
    std::vector<std::vector<float>> in (2, std::vector<float> ((size_t) total, 0.0f)), out = in;
    std::uint32_t seed = 7;
    for (auto& channel : in)
        for (int i = 0; i < options.samples; ++i)
        {
            // One seed runs through both channels, so the second channel continues the first one's
            // sequence. The fixed start of 7 makes every run play the same noise.
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 keeps 24 bits, 0 to 16777215. Divided by 8388608 and less 1, that is -1 to
            // just under 1, so the noise stays within ±0.25.
            channel[(size_t) i] = 0.25f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }

    bool processed = true;
    // Stops after the first block that does not return kResultOk; later parts of out stay zero.
    for (int offset = 0; offset < total && processed; offset += blockLength)
    {
        float* inPointers[] { in[0].data() + offset, in[1].data() + offset };
        float* outPointers[] { out[0].data() + offset, out[1].data() + offset };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.channelBuffers32 = outPointers;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        // The last block may be shorter than 512.
        data.numSamples = std::min (blockLength, total - offset);
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        processed = processor->process (data) == kResultOk;
    }

    // The dry signal comes out delayed by the plug-in's latency, which a host may only learn
    // later: it is found as the delay at which the output follows the input's start best.
    const auto followsInput = [&] (int lag, int length)
    {
        // The score is the input-output product divided by the input energy, so an output that is
        // the input delayed by lag and scaled by g scores g. Non-finite outputs add nothing while
        // their input's energy still counts, and pairs past the buffer end are dropped.
        double product = 0.0, energy = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < length && i + lag < total; ++i)
            {
                const double x = in[c][(size_t) i], y = out[c][(size_t) (i + lag)];
                product += std::isfinite (y) ? x * y : 0.0;
                energy += x * x;
            }
        return energy > 0.0 ? product / energy : 0.0;
    };

    int dryLag = 0;
    const int window = std::min (options.samples, 1024);
    double best = followsInput (0, window);
    // Only the first 1024 noise samples or fewer are compared, at lags below the noise length or
    // 32768. Only a strictly higher score replaces best, so ties keep the smaller lag.
    for (int lag = 1; lag < std::min (options.samples, 32768); ++lag)
        if (const double score = followsInput (lag, window); score > best)
        {
            best = score;
            dryLag = lag;
        }

    double tailEnergy = 0.0, peak = 0.0;
    int tailSamples = 0, nonFinite = 0;
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
        {
            const double y = out[c][(size_t) i];
            if (! std::isfinite (y))
            {
                ++nonFinite;
                continue;
            }
            peak = std::max (peak, std::abs (y));
            // The tail starts where the delayed noise has ended: 4800 samples of noise and a lag
            // of 100 give sample 4900 on.
            if (i >= options.samples + dryLag)
            {
                tailEnergy += y * y;
                ++tailSamples;
            }
        }

    // The tail's level is its root mean square; with no tail samples it is 0, printed as -999.
    const double tailLevel = tailSamples > 0 ? std::sqrt (tailEnergy / tailSamples) : 0.0;
    // Latency is read only after all blocks have run. Dry gain is scored over the whole noise
    // length at the lag found.
    std::printf ("played: %d samples%s, latency %d, dry lag %d, dry gain %.3f, tail %.1f dBFS, peak %.1f dBFS, "
                 "non-finite %d\n",
                 total, processed ? "" : " (a block was refused)", (int) processor->getLatencySamples(), dryLag,
                 followsInput (dryLag, options.samples), decibels (tailLevel), decibels (peak), nonFinite);
    std::printf ("reported tail: %u samples\n", (unsigned) processor->getTailSamples());

    processor->setProcessing (false);
    component->setActive (false);
    // Releases the reference stereoProcessorOf's query added; the instance itself is released when
    // it leaves scope.
    processor->release();
    return true;
}

/** One instance set up at each of the options' sample rates in turn, as a host that follows the
    user's rate does: what the plug-in reports as its latency at each step, and where an impulse's
    dry part comes out of the first block. */
bool walkRates (IPluginFactory& factory, HostApplication& host, const Options& options)
{
    constexpr int blockLength = 512;
    Instance instance (factory, host);
    auto* component = instance.getComponent();
    auto* processor = stereoProcessorOf (component);
    if (processor == nullptr)
        return false;

    // Buses are activated once, before the first rate.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    std::vector<std::vector<float>> audio (2, std::vector<float> (blockLength));
    for (const double rate : options.sampleRates)
    {
        // Every setupProcessing after the first comes after the previous rate's setActive(false).
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockLength, rate };
        const auto answer = processor->setupProcessing (setup);
        const auto afterSetup = (int) processor->getLatencySamples();
        component->setActive (true);
        const auto onActivation = (int) processor->getLatencySamples();
        processor->setProcessing (true);

        // Input and output share one buffer per channel, so the plug-in works in place. The
        // impulse of 1 at sample 0 puts the dry part at the first non-zero output sample.
        for (auto& channel : audio)
        {
            std::fill (channel.begin(), channel.end(), 0.0f);
            channel[0] = 1.0f;
        }
        float* pointers[] { audio[0].data(), audio[1].data() };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = outBus.channelBuffers32 = pointers;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockLength;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        const bool processed = processor->process (data) == kResultOk;
        const auto afterBlock = (int) processor->getLatencySamples();

        // -1 when the whole block comes out silent.
        int dryAt = -1;
        for (int i = 0; i < blockLength && dryAt < 0; ++i)
            if (audio[0][(size_t) i] != 0.0f || audio[1][(size_t) i] != 0.0f)
                dryAt = i;

        std::printf ("rate %g: setupProcessing %s, latency after setup %d, on activation %d, after a block %d, "
                     "dry impulse at %d%s\n",
                     rate, describeResult (answer), afterSetup, onActivation, afterBlock, dryAt,
                     processed ? "" : " (the block was refused)");
        std::fflush (stdout);

        processor->setProcessing (false);
        component->setActive (false);
    }

    processor->release();
    return true;
}

/** The most memory the process has held at once. */
long peakResidentMegabytes()
{
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives whole megabytes, rounded
    // down.
    rusage resources {};
    getrusage (RUSAGE_SELF, &resources);
    return resources.ru_maxrss / 1024;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    // Help is checked before parse, which would otherwise take -h as the bundle.
    if (argc >= 2 && (std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0))
    {
        std::fputs (usage, stdout);
        return 0;
    }
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "vellaris-raw-host: bad command line\n\n%s", usage);
        return 2;
    }

    if (options.memoryLimitMb > 0)
    {
        // MB shifted left by 20 is bytes: 512 gives 536870912. The soft and hard limits are the
        // same, and both are set before the bundle loads, so the plug-in's allocations fall under
        // them.
        const rlimit limit { (rlim_t) options.memoryLimitMb << 20, (rlim_t) options.memoryLimitMb << 20 };
        setrlimit (RLIMIT_AS, &limit);
    }

    // --rates takes precedence over --rate. Neither audio mode opens an X display.
    if (! options.sampleRates.empty())
    {
        Module module (options.bundle);
        if (module.factory == nullptr)
            return 1;
        // The host object starts with one reference, which main drops after the run.
        auto* host = new HostApplication();
        const bool walked = walkRates (*module.factory, *host, options);
        host->release();
        return walked ? 0 : 1;
    }

    if (options.play)
    {
        Module module (options.bundle);
        if (module.factory == nullptr)
            return 1;
        auto* host = new HostApplication();
        const bool played = playAudio (*module.factory, *host, options);
        host->release();
        std::printf ("peak resident MB: %ld\n", peakResidentMegabytes());
        return played ? 0 : 1;
    }

    // The plug-in frame's resize requests arrive on the plug-in's message thread.
    XInitThreads();
    // Installed before the display opens, so no error reaches Xlib's default handler.
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "vellaris-raw-host: no X display\n");
        return 1;
    }
    // The atoms exist before the bundle loads.
    makeWindowManagerAtoms (display);

    Module module (options.bundle);
    if (module.factory == nullptr)
        return 1;

    auto* host = new HostApplication();
    std::mt19937 random (options.seed);
    std::uniform_int_distribution<int> openTime (options.minOpenMs, options.maxOpenMs);
    // The first instance is made before the loop. With --release-each it is dropped after each
    // cycle and made anew at the top of the next.
    auto instance = std::make_unique<Instance> (*module.factory, *host);
    int descriptorsAfterFirst = 0, descriptorsAfterLast = 0;
    double longestClose = 0.0;
    bool passed = true;

    for (int cycle = 1; cycle <= options.cycles && passed; ++cycle)
    {
        if (instance == nullptr)
            instance = std::make_unique<Instance> (*module.factory, *host);

        auto* controller = instance->getController();
        // A missing controller leaves the view null; it is reported as no editor, and the loop
        // ends.
        auto* view = controller != nullptr ? controller->createView (Vst::ViewType::kEditor) : nullptr;
        if (view == nullptr)
        {
            std::fprintf (stderr, "vellaris-raw-host: no editor\n");
            passed = false;
            break;
        }

        ViewRect size;
        view->getSize (&size);
        // The window takes the editor's reported size, at least 1 by 1, at 40,40 on the root
        // window.
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, (unsigned) std::max (1, size.getWidth()),
                                                 (unsigned) std::max (1, size.getHeight()), 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);

        // The frame is set before attached, so resize requests made while attaching already find
        // the window.
        auto* frame = new PlugFrame (display, window);
        view->setFrame (frame);
        // A refused window still runs the whole cycle, with its open time, closing and output
        // line; the loop ends after it.
        const auto openMs = openTime (random);
        if (view->attached ((void*) (uintptr_t) window, kPlatformTypeX11EmbedWindowID) != kResultOk)
        {
            std::fprintf (stderr, "vellaris-raw-host: the editor refuses the window\n");
            passed = false;
        }
        const auto opened = std::chrono::steady_clock::now();
        // With no signal asked for, signalled starts true and sendIfDue is never called. Otherwise
        // it is tried on every poll until one attempt succeeds.
        bool signalled = options.browserSignal.signal == 0;
        serveWindow (display, openMs, [&] { signalled = signalled || options.browserSignal.sendIfDue (millisecondsSince (opened)); });

        if (options.resizeBeforeCloseMs >= 0)
        {
            // The window grows by 250 by 122 pixels and the view is told the new size directly.
            // The window is then served for the given time.
            ViewRect larger (0, 0, size.getWidth() + 250, size.getHeight() + 122);
            XResizeWindow (display, window, (unsigned) larger.getWidth(), (unsigned) larger.getHeight());
            XSync (display, False);
            view->onSize (&larger);
            serveWindow (display, options.resizeBeforeCloseMs);
        }
        // The close time covers removed, clearing the frame and releasing the view. Releasing the
        // frame and destroying the window fall outside it.
        const auto closing = std::chrono::steady_clock::now();
        view->removed();
        view->setFrame (nullptr);
        view->release();
        const auto closeMs = millisecondsSince (closing);
        // The creator's reference to the frame is dropped only after setFrame(nullptr) has taken
        // the view's use of it away.
        frame->release();
        XDestroyWindow (display, window);
        XSync (display, False);
        longestClose = std::max (longestClose, closeMs);

        std::printf ("cycle %d: open %d ms, close %.0f ms", cycle, openMs, closeMs);
        if (options.browserSignal.signal != 0)
            std::printf (signalled ? ", browser signalled" : ", browser not signalled");
        if (options.releaseEach)
        {
            const auto releasing = std::chrono::steady_clock::now();
            // Runs the instance's destructor, so the printed time covers disconnecting,
            // terminating and releasing both parts.
            instance = nullptr;
            std::printf (", release %.0f ms", millisecondsSince (releasing));
        }
        std::printf ("\n");
        std::fflush (stdout);

        // With a single cycle, both counts are taken at the same moment.
        if (cycle == 1)
            descriptorsAfterFirst = openDescriptors();
        if (cycle == options.cycles)
            descriptorsAfterLast = openDescriptors();
    }

    // The instance is released before the host application it was initialised with, and the
    // display is closed last.
    instance = nullptr;
    host->release();
    std::printf ("descriptors after the first cycle: %d\n", descriptorsAfterFirst);
    std::printf ("descriptors after the last cycle: %d\n", descriptorsAfterLast);
    std::printf ("longest close ms: %.0f\n", longestClose);
    XCloseDisplay (display);
    return passed ? 0 : 1;
}
