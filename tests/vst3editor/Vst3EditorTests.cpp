#include "Vst3HostWindow.h"

#include "editor/HostErrorHandling.h"
#include "helpers/Vst3Host.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>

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
using namespace std::chrono_literals;

constexpr auto scenarioTestName = "Vst3Editor.OpensResizesAndClosesSeveralTimes";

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

/** The whole output and the exit status of a command. */
std::pair<std::string, int> runCommand (const std::string& command)
{
    std::string output;
    auto* pipe = popen ((command + " 2>&1").c_str(), "r");

    if (pipe == nullptr)
        return { "could not start " + command, -1 };

    std::array<char, 4096> buffer {};

    while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
        output += buffer.data();

    const auto status = pclose (pipe);
    return { output, WIFEXITED (status) ? WEXITSTATUS (status) : -1 };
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
        runLoop.run (300ms);

        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_TRUE (hasSize (size, 1280, 797));
        EXPECT_TRUE (showsOneWindowOfSize (host, 1280, 797));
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
            runLoop.run (100ms);

            // Whatever the rounding, the view then takes exactly the size it allowed.
            ASSERT_EQ (view->getSize (&size), kResultTrue);
            EXPECT_TRUE (hasSize (size, proposed.getWidth(), proposed.getHeight()));
            EXPECT_TRUE (showsOneWindowOfSize (host, proposed.getWidth(), proposed.getHeight()));
        }

        EXPECT_EQ (view->removed(), kResultTrue);
        EXPECT_EQ (view->setFrame (nullptr), kResultTrue);
        EXPECT_EQ (view->release(), 0u);

        runLoop.run (100ms);
        EXPECT_TRUE (host.getEmbeddedWindowSizes().empty());

        // Each opening leaves nothing registered with the host's loop behind it.
        if (! registrationsAfterClosing.has_value())
            registrationsAfterClosing = runLoop.getNumRegistrations();

        EXPECT_EQ (runLoop.getNumRegistrations(), *registrationsAfterClosing);
    }

    instance.reset();
    runLoop.run (100ms);
    EXPECT_EQ (runLoop.getNumRegistrations(), 0u);
}

TEST (Vst3Editor, RaisesNoJuceAssertionAndLeavesNothingForItsLeakDetector)
{
    // The test build logs JUCE's assertion failures and keeps its leak detector on, which
    // reports when the module's statics are destroyed: at unloading or at the end of the
    // process. So the scenario runs in a process of its own, and the whole of that process's
    // output is read.
    const auto self = std::filesystem::read_symlink ("/proc/self/exe").string();
    const auto [output, exitCode] = runCommand ("'" + self + "' --gtest_filter=" + scenarioTestName);

    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
    EXPECT_EQ (output.find ("Leaked objects"), std::string::npos) << output;
}
