#include "Vst3HostWindow.h"

#include "editor/HostErrorHandling.h"
#include "helpers/Vst3Host.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <optional>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)

namespace Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux
} // namespace Steinberg

namespace
{

using namespace Steinberg;
using virelo::test::Vst3Host;
using virelo::test::Vst3HostWindow;
using virelo::test::Vst3RunLoop;

testing::AssertionResult hasSize (const ViewRect& rect, int width, int height)
{
    if (rect.getWidth() == width && rect.getHeight() == height)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << rect.getWidth() << " x " << rect.getHeight() << " instead of "
                                       << width << " x " << height;
}

/** The editor's window inside the host window, once the plug-in has drawn it. */
testing::AssertionResult showsOneWindowOfSize (const Vst3HostWindow& host, int width, int height)
{
    const auto sizes = host.getEmbeddedWindowSizes();

    if (sizes.size() != 1)
        return testing::AssertionFailure() << sizes.size() << " embedded windows";

    return hasSize (sizes.front(), width, height);
}

/** Services the host's loop, as a host does while the plug-in draws, until the editor's window
    inside the host window has the size, or the loop's deadline has passed. */
testing::AssertionResult comesToShowOneWindowOfSize (Vst3RunLoop& runLoop, const Vst3HostWindow& host, int width, int height)
{
    auto shown = showsOneWindowOfSize (host, width, height);
    runLoop.runUntil ([&] { return static_cast<bool> (shown = showsOneWindowOfSize (host, width, height)); });
    return shown;
}

} // namespace

TEST (Vst3Editor, OpensResizesAndClosesSeveralTimes)
{
    virelo::test::installHostErrorHandling();

    // The host's UI thread, which runs its event loop, is this one; the host offers the loop
    // through its context as well as through each view's frame, as Linux hosts do.
    Vst3RunLoop runLoop;
    Vst3Host pluginHost (&runLoop);
    ASSERT_TRUE (pluginHost.isLoaded()) << pluginHost.getError();

    auto instance = pluginHost.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();

    std::optional<size_t> registrationsAfterClosing;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);

        Vst3HostWindow host (1280, 797, runLoop);
        ASSERT_NE (host.getWindowId(), 0u) << "no X display";

        auto* view = instance->getController().createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);

        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);
        EXPECT_EQ (instance->getController().createView (Vst::ViewType::kEditor), nullptr) << "one view at a time";

        ASSERT_EQ (view->setFrame (&host), kResultTrue);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (host.getWindowId()), kPlatformTypeX11EmbedWindowID), kResultTrue);
        ASSERT_TRUE (comesToShowOneWindowOfSize (runLoop, host, 1280, 797));

        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_TRUE (hasSize (size, 1280, 797));
        EXPECT_EQ (view->canResize(), kResultTrue);

        struct Resize { int width, height, allowedHeight, widthToNearest, widthRoundedUp; };

        // Sizes the host proposes, and what the view allows: within 1024 x 638 .. 1600 x 996
        // at the ratio 1280:797, to the pixel. Where the ratio asks for a fraction of a pixel,
        // JUCE's VST3 view rounds it by design: to the nearest pixel in JUCE 8, up in JUCE 7.
        // The two differ only below a half (1445.4 pixels at the height 900), where either is
        // accepted; at the least height, 638, the ratio asks for 1024.6, which both make 1025.
        const Resize resizes[] {
            { 1600, 996, 996, 1600, 1600 },
            { 1024, 638, 638, 1025, 1025 },
            { 2000, 1245, 996, 1600, 1600 },
            { 3000, 900, 900, 1445, 1446 },
            { 500, 311, 638, 1025, 1025 },
            { 1100, 2000, 685, 1100, 1100 },
            { 1280, 797, 797, 1280, 1280 },
        };

        for (const auto& resize : resizes)
        {
            SCOPED_TRACE (testing::Message() << "proposed " << resize.width << " x " << resize.height);

            ViewRect proposed (0, 0, resize.width, resize.height);
            ASSERT_EQ (view->checkSizeConstraint (&proposed), kResultTrue);

            EXPECT_EQ (proposed.getHeight(), resize.allowedHeight);
            EXPECT_TRUE (proposed.getWidth() == resize.widthToNearest || proposed.getWidth() == resize.widthRoundedUp)
                << proposed.getWidth();
            EXPECT_NEAR ((double) proposed.getWidth() / 1.606022596359253, (double) proposed.getHeight(), 1.0);

            ASSERT_EQ (view->onSize (&proposed), kResultTrue);

            // Whatever the rounding, the view then takes exactly the size it allowed.
            ASSERT_TRUE (comesToShowOneWindowOfSize (runLoop, host, proposed.getWidth(), proposed.getHeight()));
            ASSERT_EQ (view->getSize (&size), kResultTrue);
            EXPECT_TRUE (hasSize (size, proposed.getWidth(), proposed.getHeight()));
        }

        EXPECT_EQ (view->removed(), kResultTrue);
        EXPECT_EQ (view->setFrame (nullptr), kResultTrue);
        EXPECT_EQ (view->release(), 0u);

        EXPECT_TRUE (runLoop.runUntil ([&host] { return host.getEmbeddedWindowSizes().empty(); }))
            << host.getEmbeddedWindowSizes().size() << " embedded windows left";

        // Each opening leaves nothing registered with the host's loop behind it.
        if (! registrationsAfterClosing.has_value())
            registrationsAfterClosing = runLoop.getNumRegistrations();

        EXPECT_EQ (runLoop.getNumRegistrations(), *registrationsAfterClosing);
    }

    instance.reset();
    EXPECT_TRUE (runLoop.runUntil ([&runLoop] { return runLoop.getNumRegistrations() == 0; }))
        << runLoop.getNumRegistrations() << " registrations left";
}
