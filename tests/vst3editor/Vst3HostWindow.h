#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <vector>

using Display = struct _XDisplay;

namespace virelo::test
{

/** What a Linux VST3 host gives a plug-in's view: a real X window to embed into, the frame
    (IPlugFrame) through which the view asks to be resized, and the host's event loop
    (Linux::IRunLoop), which services the file descriptors and timers the plug-in registers.
    The loop runs only while run() is called, on the calling thread, as a host's UI thread
    would run it. */
class Vst3HostWindow : public Steinberg::IPlugFrame,
                       public Steinberg::Linux::IRunLoop
{
public:
    Vst3HostWindow (int width, int height);
    ~Vst3HostWindow();

    Vst3HostWindow (const Vst3HostWindow&) = delete;
    Vst3HostWindow& operator= (const Vst3HostWindow&) = delete;

    /** The X window ID to pass to IPlugView::attached, or 0 when no display could be opened. */
    unsigned long getWindowId() const noexcept { return window; }

    /** Services registered file descriptors and timers for about this long. */
    void run (std::chrono::milliseconds duration);

    /** The sizes of the X windows the plug-in has made inside the host window. */
    std::vector<Steinberg::ViewRect> getEmbeddedWindowSizes() const;

    /** The number of handlers and timers the plug-in has registered and not yet unregistered. */
    size_t getNumRegistrations() const noexcept { return eventHandlers.size() + timers.size(); }

    /** Sizes the view asked for through resizeView, in order. */
    std::vector<Steinberg::ViewRect> resizeRequests;

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

private:
    struct EventHandler
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    bool isRegistered (const EventHandler& registration) const;

    Display* display = nullptr;
    unsigned long window = 0;
    Steinberg::uint32 refCount = 1;
    std::vector<EventHandler> eventHandlers;
    std::vector<Timer> timers;
};

} // namespace virelo::test
