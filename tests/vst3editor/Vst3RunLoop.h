#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <functional>
#include <vector>

namespace virelo::test
{

/** A Linux VST3 host's event loop (Linux::IRunLoop), which services the file descriptors and
    timers a plug-in registers. A host offers it through the context it gives the plug-in's
    factory and through the frame of each view, so that the plug-in's messages run on the
    host's UI thread. The loop runs only while run() is called, on the calling thread, as a
    host's UI thread would run it. It is not reference counted: it must outlive the module. */
class Vst3RunLoop : public Steinberg::Linux::IRunLoop
{
public:
    Vst3RunLoop() = default;
    virtual ~Vst3RunLoop() = default;

    Vst3RunLoop (const Vst3RunLoop&) = delete;
    Vst3RunLoop& operator= (const Vst3RunLoop&) = delete;

    /** Services registered file descriptors and timers until the condition holds, looking
        after each round, or until the deadline has passed; tells whether the condition held. */
    bool runUntil (const std::function<bool()>& condition,
                   std::chrono::milliseconds deadline = std::chrono::seconds (10));

    /** The number of handlers and timers the plug-in has registered and not yet unregistered. */
    size_t getNumRegistrations() const noexcept { return eventHandlers.size() + timers.size(); }

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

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

    /** Waits a few milliseconds for a registered file descriptor, then calls the handlers of
        those that are ready and at most one timer that is due. */
    void runOneRound();

    std::vector<EventHandler> eventHandlers;
    std::vector<Timer> timers;
};

} // namespace virelo::test
