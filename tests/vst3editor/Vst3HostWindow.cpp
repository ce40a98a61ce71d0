/*
 * Opens an X display and maps a top-level window of the given size for a plug-in view to embed
 * into, and destroys both on destruction. As the view's IPlugFrame it returns itself for frame
 * queries and passes IRunLoop queries to the shared run loop. It records each resizeView request,
 * resizes the X window and then tells the view, and can list the sizes of the child windows under
 * its window.
 */
#include "Vst3HostWindow.h"

#include <X11/Xlib.h>

namespace virelo::test
{

using namespace Steinberg;

Vst3HostWindow::Vst3HostWindow (int width, int height, Vst3RunLoop& hostRunLoop)
    : runLoop (hostRunLoop),
      display (XOpenDisplay (nullptr))
{
    // With no display, window stays 0, so getWindowId reports 0 and the destructor skips cleanup.
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned int) width,
                                  (unsigned int) height, 0, 0, 0);
    XMapWindow (display, window);
    // XSync flushes the create and map requests so the window exists on the server before its ID
    // is handed out.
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

    // The plug-in gets the run loop object itself, not this frame, when it asks for IRunLoop.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        return runLoop.queryInterface (iid, object);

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

std::vector<ViewRect> Vst3HostWindow::getEmbeddedWindowSizes() const
{
    std::vector<ViewRect> sizes;

    if (display == nullptr)
        return sizes;

    // Flushing first lets child windows the plug-in has just created or resized show up in the
    // query.
    XSync (display, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return sizes;

    for (unsigned int i = 0; i < numChildren; ++i)
    {
        XWindowAttributes attributes {};

        // A child whose attributes cannot be read is skipped; a 400x300 child gives ViewRect (0,
        // 0, 400, 300).
        if (XGetWindowAttributes (display, children[i], &attributes) != 0)
            sizes.emplace_back (0, 0, attributes.width, attributes.height);
    }

    if (children != nullptr)
        XFree (children);

    return sizes;
}

} // namespace virelo::test
