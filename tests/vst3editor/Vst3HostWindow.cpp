#include "Vst3HostWindow.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <poll.h>

namespace virelo::test
{

using namespace Steinberg;

Vst3HostWindow::Vst3HostWindow (int width, int height)
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned int) width,
                                  (unsigned int) height, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
}

Vst3HostWindow::~Vst3HostWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

tresult PLUGIN_API Vst3HostWindow::queryInterface (const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *object = static_cast<IPlugFrame*> (this);
        addRef();
        return kResultOk;
    }

    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *object = static_cast<Linux::IRunLoop*> (this);
        addRef();
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3HostWindow::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    // As a host does: the window takes the size, then the view is told.
    resizeRequests.push_back (*newSize);
    XResizeWindow (display, window, (unsigned int) newSize->getWidth(), (unsigned int) newSize->getHeight());
    XSync (display, False);
    return view->onSize (newSize);
}

tresult PLUGIN_API Vst3HostWindow::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    eventHandlers.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostWindow::unregisterEventHandler (Linux::IEventHandler* handler)
{
    eventHandlers.erase (std::remove_if (eventHandlers.begin(), eventHandlers.end(),
                                         [handler] (const EventHandler& h) { return h.handler == handler; }),
                         eventHandlers.end());
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostWindow::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const auto interval = std::chrono::milliseconds (milliseconds);
    timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostWindow::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(),
                                  [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

bool Vst3HostWindow::isRegistered (const EventHandler& registration) const
{
    return std::any_of (eventHandlers.begin(), eventHandlers.end(), [&registration] (const EventHandler& h)
    {
        return h.handler == registration.handler && h.fd == registration.fd;
    });
}

void Vst3HostWindow::run (std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;

    while (Clock::now() < end)
    {
        // A callback may register or unregister handlers, so each round works on a copy and
        // skips what has gone meanwhile.
        const auto handlers = eventHandlers;
        std::vector<pollfd> fds;

        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });

        poll (fds.data(), (nfds_t) fds.size(), 5);

        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (handlers[i]))
                handlers[i].handler->onFDIsSet (handlers[i].fd);

        const auto now = Clock::now();

        for (auto& timer : timers)
        {
            if (timer.due <= now)
            {
                timer.due = now + timer.interval;
                timer.handler->onTimer();
                break; // onTimer may change the list; the others fire next round
            }
        }
    }
}

std::vector<ViewRect> Vst3HostWindow::getEmbeddedWindowSizes() const
{
    std::vector<ViewRect> sizes;

    if (display == nullptr)
        return sizes;

    XSync (display, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return sizes;

    for (unsigned int i = 0; i < numChildren; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0)
            sizes.emplace_back (0, 0, attributes.width, attributes.height);
    }

    if (children != nullptr)
        XFree (children);

    return sizes;
}

} // namespace virelo::test
