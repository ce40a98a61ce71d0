/*
 * A single-threaded event loop that a test drives through runUntil, which repeats rounds until its
 * condition holds or its deadline passes. The plug-in adds registrations to two vectors, one for
 * descriptor handlers and one for timers, and removes them by handler pointer. Each round polls
 * the registered descriptors for up to 5 ms and calls the handlers whose descriptors are readable,
 * hung up or in error. It then fires at most one timer that is due.
 */
#include "Vst3RunLoop.h"

#include <algorithm>
#include <poll.h>

namespace virelo::test
{

using namespace Steinberg;

namespace
{
    /** Removes every registration that the handler made. */
    template <typename Registration, typename Handler>
    void removeRegistrationsOf (std::vector<Registration>& registrations, const Handler* handler)
    {
        // Erase-remove drops every entry for this handler, whatever its descriptor; an unknown
        // handler leaves the vector unchanged and still returns kResultTrue.
        registrations.erase (std::remove_if (registrations.begin(), registrations.end(),
                                             [handler] (const Registration& r) { return r.handler == handler; }),
                             registrations.end());
    }
} // namespace

tresult PLUGIN_API Vst3RunLoop::queryInterface (const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *object = static_cast<Linux::IRunLoop*> (this);
        addRef();
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // Duplicates are kept, so registering the same handler and fd twice calls the handler twice in
    // a round where that fd is ready.
    eventHandlers.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API Vst3RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    removeRegistrationsOf (eventHandlers, handler);
    return kResultTrue;
}

tresult PLUGIN_API Vst3RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const auto interval = std::chrono::milliseconds (milliseconds);
    // The first firing comes one full interval after registration, not at once.
    timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
    return kResultTrue;
}

tresult PLUGIN_API Vst3RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    removeRegistrationsOf (timers, handler);
    return kResultTrue;
}

bool Vst3RunLoop::isRegistered (const EventHandler& registration) const
{
    return std::any_of (eventHandlers.begin(), eventHandlers.end(), [&registration] (const EventHandler& h)
    {
        // Matching both fields means a handler that is unregistered during the round, or
        // re-registered on another fd, is not called for the old descriptor.
        return h.handler == registration.handler && h.fd == registration.fd;
    });
}

bool Vst3RunLoop::runUntil (const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    while (! condition())
    {
        // The condition is tested before the clock, so a condition that already holds returns true
        // even with a zero deadline.
        if (std::chrono::steady_clock::now() > end)
            return false;

        runOneRound();
    }

    return true;
}

void Vst3RunLoop::runOneRound()
{
    // A callback may register or unregister handlers, so the round works on a copy and skips
    // what has gone meanwhile.
    const auto handlers = eventHandlers;
    std::vector<pollfd> fds;

    for (const auto& h : handlers)
        fds.push_back ({ h.fd, POLLIN, 0 });

    // With no descriptors, poll just sleeps for the timeout, so timers are still serviced; its
    // return value is ignored and revents decides.
    poll (fds.data(), (nfds_t) fds.size(), 5);

    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (handlers[i]))
            handlers[i].handler->onFDIsSet (handlers[i].fd);

    const auto now = std::chrono::steady_clock::now();

    for (auto& timer : timers)
    {
        if (timer.due <= now)
        {
            // Rescheduling from now lets a late timer drift rather than catch up: a 100 ms timer
            // due at T and serviced at T+7 next falls due at T+107.
            timer.due = now + timer.interval;
            timer.handler->onTimer();
            break; // onTimer may change the list; the others fire next round
        }
    }
}

} // namespace virelo::test
