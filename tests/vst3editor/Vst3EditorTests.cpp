#include "Vst3HostWindow.h"

#include "editor/HostErrorHandling.h"
#include "helpers/Vst3Host.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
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

    Vst3Host pluginHost;
    ASSERT_TRUE (pluginHost.isLoaded()) << pluginHost.getError();

    const auto instance = pluginHost.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);

        Vst3HostWindow host (1280, 797);
        ASSERT_NE (host.getWindowId(), 0u) << "no X display";

        auto* view = instance->getController().createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);

        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);
        EXPECT_EQ (instance->getController().createView (Vst::ViewType::kEditor), nullptr) << "one view at a time";

        ASSERT_EQ (view->setFrame (&host), kResultTrue);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (host.getWindowId()), kPlatformTypeX11EmbedWindowID), kResultTrue);
        host.run (300ms);

        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_TRUE (hasSize (size, 1280, 797));
        EXPECT_TRUE (showsOneWindowOfSize (host, 1280, 797));
        EXPECT_EQ (view->canResize(), kResultTrue);

        struct Resize { int width, height, allowedWidth, allowedHeight; };

        // Sizes the host proposes, and what the view allows: within 1024 x 638 .. 1600 x 996
        // at the ratio 1280:797, to the pixel. At the least height, 638, the ratio asks for
        // 1024.6 pixels, which JUCE's VST3 view rounds up to 1025.
        const Resize resizes[] {
            { 1600, 996, 1600, 996 },
            { 1024, 638, 1025, 638 },
            { 2000, 1245, 1600, 996 },
            { 3000, 900, 1446, 900 },
            { 500, 311, 1025, 638 },
            { 1100, 2000, 1100, 685 },
            { 1280, 797, 1280, 797 },
        };

        for (const auto& resize : resizes)
        {
            SCOPED_TRACE (testing::Message() << "proposed " << resize.width << " x " << resize.height);

            ViewRect proposed (0, 0, resize.width, resize.height);
            ASSERT_EQ (view->checkSizeConstraint (&proposed), kResultTrue);
            EXPECT_TRUE (hasSize (proposed, resize.allowedWidth, resize.allowedHeight));
            EXPECT_NEAR ((double) proposed.getWidth() / 1.606022596359253, (double) proposed.getHeight(), 1.0);

            ASSERT_EQ (view->onSize (&proposed), kResultTrue);
            host.run (100ms);

            ASSERT_EQ (view->getSize (&size), kResultTrue);
            EXPECT_TRUE (hasSize (size, resize.allowedWidth, resize.allowedHeight));
            EXPECT_TRUE (showsOneWindowOfSize (host, resize.allowedWidth, resize.allowedHeight));
        }

        EXPECT_EQ (view->removed(), kResultTrue);
        EXPECT_EQ (view->setFrame (nullptr), kResultTrue);
        EXPECT_EQ (view->release(), 0u);

        host.run (100ms);
        EXPECT_TRUE (host.getEmbeddedWindowSizes().empty());
        EXPECT_EQ (host.getNumRegistrations(), 0u);
    }
}

TEST (Vst3Editor, LeavesNothingForJucesLeakDetector)
{
    // The test build keeps JUCE's leak detector on and logs its findings, which it makes when
    // the module's statics are destroyed: at unloading or at the end of the process. So the
    // scenario runs in a process of its own, and the whole of that process's output is read.
    const auto self = std::filesystem::read_symlink ("/proc/self/exe").string();
    const auto [output, exitCode] = runCommand ("'" + self + "' --gtest_filter=" + scenarioTestName);

    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ (output.find ("juce_LeakedObjectDetector"), std::string::npos) << output;
    EXPECT_EQ (output.find ("Leaked objects"), std::string::npos) << output;
}
