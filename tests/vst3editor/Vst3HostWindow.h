#pragma once

#include "Vst3RunLoop.h"

#include <pluginterfaces/gui/iplugview.h>

#include <vector>

using Display = struct _XDisplay;

namespace virelo::test
{

/** What a Linux VST3 host gives a plug-in's view: a real X window to embed into and the frame
    (IPlugFrame) through which the view asks to be resized, which also offers the host's event
    loop. */
class Vst3HostWindow : public Steinberg::IPlugFrame
{
public:
    Vst3HostWindow (int width, int height, Vst3RunLoop& hostRunLoop);
    ~Vst3HostWindow();

    Vst3HostWindow (const Vst3HostWindow&) = delete;
    Vst3HostWindow& operator= (const Vst3HostWindow&) = delete;

    /** The X window ID to pass to IPlugView::attached, or 0 when no display could be opened. */
    unsigned long getWindowId() const noexcept { return window; }

    /** The sizes of the X windows the plug-in has made inside the host window. */
    std::vector<Steinberg::ViewRect> getEmbeddedWindowSizes() const;

    /** Sizes the view asked for through resizeView, in order. */
    std::vector<Steinberg::ViewRect> resizeRequests;

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

private:
    Vst3RunLoop& runLoop;
    Display* display = nullptr;
    unsigned long window = 0;
    Steinberg::uint32 refCount = 1;
};

} // namespace virelo::test
