#include "EditorTestHelpers.h"
#include "HostErrorHandling.h"

#include "editor/PresetSelector.h"
#include "processor/ParameterLayout.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using namespace virelo::test;

/** How long a step waits for what it needs before the test gives up: far longer than anything
    here takes on a busy machine. */
constexpr double deadlineMs = 10000.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** One step of a test on the message loop: it waits until it is ready, then acts. */
struct Step
{
    const char* awaited; // what the step waits for, as the failure names it
    std::function<bool()> isReady;
    std::function<void()> action;
};

/** Runs steps one after another on JUCE's message loop, looking every few milliseconds whether
    the next one is ready. What a step's action posts (a menu's result, a repaint) has been
    delivered before the next step first looks. A step that is not ready within the deadline
    fails the test and ends the run.

    JUCE ends its loop for good once asked to, so a process runs it once: each test that needs
    the loop runs in a process of its own, as CTest runs every test. */
class StepRunner : private juce::Timer
{
public:
    explicit StepRunner (std::vector<Step> stepsToRun) : steps (std::move (stepsToRun)) {}

    ~StepRunner() override { stopTimer(); }

    void run()
    {
        auto& messageManager = *juce::MessageManager::getInstance();

        if (messageManager.hasStopMessageBeenSent())
        {
            ADD_FAILURE() << "JUCE's message loop has already ended in this process; run this test in a process of its own";
            return;
        }

        if (steps.empty())
            return;

        startWaiting();
        startTimer (5);
        messageManager.runDispatchLoop();
    }

private:
    void startWaiting()
    {
        waitingSinceMs = nowMs();

        // A message posted now arrives after everything posted before it.
        auto settled = std::make_shared<bool> (false);
        previousStepSettled = settled;
        juce::MessageManager::callAsync ([settled] { *settled = true; });
    }

    void timerCallback() override
    {
        auto& step = steps[nextStep];

        if (! *previousStepSettled || ! step.isReady())
        {
            if (nowMs() - waitingSinceMs > deadlineMs)
            {
                ADD_FAILURE() << "gave up after " << deadlineMs / 1000.0 << " s of waiting for " << step.awaited;
                finish();
            }

            return;
        }

        step.action();

        if (++nextStep == steps.size())
            finish();
        else
            startWaiting();
    }

    void finish()
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    std::vector<Step> steps;
    size_t nextStep = 0;
    double waitingSinceMs = 0.0;
    std::shared_ptr<bool> previousStepSettled;
};

/** Puts the mouse pointer over a point of a window's component and tells the window's peer, as
    the window system would with a mouse move. (The move the pointer's warp makes the X server
    send does not reliably arrive under a virtual display.) */
void moveMouseTo (juce::Component& window, juce::Point<int> position)
{
    juce::Desktop::setMousePosition (window.localPointToGlobal (position));

    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(),
                                juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

juce::Component* componentUnderMouse()
{
    return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
}

/** The popup menu that is open, as the only modal component. */
juce::Component* openMenu()
{
    auto& modalManager = *juce::ModalComponentManager::getInstance();
    return modalManager.getNumModalComponents() == 1 ? modalManager.getModalComponent (0) : nullptr;
}

/** Highlights the menu's item at an index with the arrow keys, then chooses it with Return. */
void chooseMenuItem (int index)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << juce::ModalComponentManager::getInstance()->getNumModalComponents();

    for (int i = 0; i <= index; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

/** The editor opened in a window of its own on the display, as a host shows it. */
class EditorWindow : public EditorTest
{
protected:
    void SetUp() override
    {
        installHostErrorHandling();

        // A window without a title bar: JUCE closes any open menu when a window with one is
        // moved or restacked, and the window system reports the window's own showing and
        // raising (after each menu) whenever it gets to it, which may be after the next menu
        // has opened.
        editor->addToDesktop (0);
        editor->setVisible (true);

        const auto selectors = childrenOfType<Editor::PresetSelector>();
        const auto tooltipWindows = childrenOfType<juce::TooltipWindow>();
        ASSERT_FALSE (selectors.empty());
        ASSERT_FALSE (tooltipWindows.empty());

        selector = selectors.front();
        tooltipWindow = tooltipWindows.front();
        tapButton = &child ("Tap delay time");
    }

    void TearDown() override
    {
        closeEditor();
        EXPECT_EQ (desktop.getNumComponents(), componentsBefore);
    }

    /** As a click on it would, this gives the window the input focus, and waits for the window
        system to confirm it before acting: JUCE's menus close themselves while the application
        is not active, and tips show only while it is. */
    Step focusTheWindowThen (std::function<void()> action)
    {
        return { "the window to have the keyboard focus",
                 [this]
                 {
                     if (! selector->hasKeyboardFocus (false))
                         selector->grabKeyboardFocus();

                     return selector->hasKeyboardFocus (false) && juce::Process::isForegroundProcess();
                 },
                 std::move (action) };
    }

    // Counted before the editor, which the fixture has already made, goes on the desktop.
    juce::Desktop& desktop = juce::Desktop::getInstance();
    const int componentsBefore = desktop.getNumComponents();

    Editor::PresetSelector* selector = nullptr;
    juce::Component* tooltipWindow = nullptr;
    juce::Component* tapButton = nullptr;
};

} // namespace

TEST_F (EditorWindow, ShowsATipOnceThePointerHasRestedOnAControlForItsDelay)
{
    // On the background nothing has a tip.
    const juce::Point<int> background { 150, 450 };
    double movedOntoTheButtonMs = 0.0;

    StepRunner ({
        focusTheWindowThen ([&] { moveMouseTo (*editor, background); }),
        {
            "the pointer to rest on the background with no tip showing",
            [&] { return componentUnderMouse() == editor->getComponentAt (background) && ! tooltipWindow->isVisible(); },
            [&]
            {
                movedOntoTheButtonMs = nowMs();
                moveMouseTo (*editor, tapButton->getBounds().getCentre());
            },
        },
        {
            "the tip to show",
            [&]
            {
                // A late move from the window system may take the pointer back to the
                // background; it goes back onto the button.
                if (componentUnderMouse() != tapButton)
                    moveMouseTo (*editor, tapButton->getBounds().getCentre());

                return tooltipWindow->isVisible();
            },
            [&]
            {
                // The tip waits 650 ms from the first look of JUCE's tooltip window that finds
                // the mouse on the button, which comes after the first move onto it; how much
                // later, and how late after its delay the tip shows, depends on how busy the
                // machine is. The limit leaves a few milliseconds for the clocks' resolution.
                EXPECT_GE (nowMs() - movedOntoTheButtonMs, 630.0);

                juce::StringArray lines;

                for (const auto& text : paintTexts (*tooltipWindow))
                    lines.add (text.text);

                EXPECT_EQ (lines.joinIntoString (" "), "Tap twice to set a free-running delay time");
            },
        },
    }).run();
}

TEST_F (EditorWindow, PresetMenuResultsReachOnlyAnOpenEditor)
{
    juce::ValueTree stateBeforeMenu;

    StepRunner ({
        focusTheWindowThen ([&]
        {
            // An edit made since the preset was applied, which applying it again would undo.
            processor.parameters.getParameter (ids::mix)->setValueNotifyingHost (0.9f);
            stateBeforeMenu = processor.parameters.copyState();
            selector->onOpenMenu();
        }),
        {
            "the preset menu to open",
            [] { return openMenu() != nullptr; },
            [] { juce::PopupMenu::dismissAllActiveMenus(); },
        },
        {
            "the dismissed menu to close",
            [] { return openMenu() == nullptr; },
            [&]
            {
                // Dismissed: nothing changed.
                EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (stateBeforeMenu));
                EXPECT_EQ (processor.getCurrentProgram(), 0);
                EXPECT_TRUE (showsPresetName (*selector, "Studio Default"));

                selector->onOpenMenu();
            },
        },
        {
            "the preset menu to open again",
            [] { return openMenu() != nullptr; },
            [] { chooseMenuItem (2); },
        },
        {
            "the menu to close with its choice",
            [] { return openMenu() == nullptr; },
            [&]
            {
                // "Tape Slap" was chosen and applied.
                EXPECT_EQ (processor.getCurrentProgram(), 2);
                EXPECT_EQ (processor.parameters.getRawParameterValue (ids::sync)->load(), 0.0f);
                EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ids::delayMs)->load(), 110.0f);
                EXPECT_TRUE (showsPresetName (*selector, "Tape Slap"));

                selector->onOpenMenu();
            },
        },
        {
            "the preset menu to open a third time",
            [] { return openMenu() != nullptr; },
            [&]
            {
                // "Clean Quarter" is chosen, and the host closes the editor before the menu's
                // result arrives: the result must not reach the deleted editor.
                chooseMenuItem (1);
                closeEditor();
            },
        },
        {
            "the menu to close",
            [] { return openMenu() == nullptr; },
            [&]
            {
                EXPECT_EQ (processor.getCurrentProgram(), 2);
                EXPECT_EQ (processor.getActiveEditor(), nullptr);
            },
        },
    }).run();

    EXPECT_EQ (editor, nullptr);
}
