#include "EditorTestHelpers.h"
#include "HostErrorHandling.h"

#include "editor/PresetSelector.h"
#include "processor/ParameterLayout.h"

#include <functional>
#include <utility>
#include <vector>

namespace
{

using namespace virelo::test;

/** One step of a test on the message loop, run a while after the step before it. */
struct Step
{
    // Not explicit, so that a lambda alone makes a step that runs 100 ms after the one before.
    template <typename Action>
    Step (Action&& actionToRun, int millisecondsAfterPrevious = 100)
        : action (std::forward<Action> (actionToRun)), delayMs (millisecondsAfterPrevious)
    {
    }

    std::function<void()> action;
    int delayMs;
};

/** Runs steps one after another on JUCE's message loop, each a little after the one before,
    so that what a step starts (a menu opening, a result arriving) has happened when the next
    one runs. JUCE ends its loop for good once asked to, so a test process runs it once: all
    work that needs the loop lives in the single test below. */
void runSteps (std::vector<Step> steps)
{
    auto remaining = std::make_shared<std::vector<Step>> (std::move (steps));
    auto next = std::make_shared<std::function<void()>>();

    *next = [remaining, next]
    {
        auto step = std::move (remaining->front());
        remaining->erase (remaining->begin());
        step.action();

        if (remaining->empty())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            *next = nullptr; // breaks the cycle between the step runner and itself
            return;
        }

        juce::Timer::callAfterDelay (remaining->front().delayMs, *next);
    };

    juce::Timer::callAfterDelay (remaining->front().delayMs, *next);
    juce::MessageManager::getInstance()->runDispatchLoop();
}

/** Notes how long after the mouse comes over a control a tooltip window first shows itself,
    and the tip it shows, looking every few milliseconds on the message thread, where the
    window's own timer runs. */
class TipWatch : private juce::Timer
{
public:
    TipWatch (juce::Component& tooltipWindowToWatch, juce::Component& controlToHover)
        : tooltipWindow (tooltipWindowToWatch), control (controlToHover)
    {
    }

    void start() { startTimer (5); }

    double shownAfterMs = -1.0;
    juce::String tip;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (hoverStartMs < 0.0)
        {
            if (control.isMouseOver())
                hoverStartMs = now;

            return;
        }

        if (! tooltipWindow.isVisible())
            return;

        shownAfterMs = now - hoverStartMs;
        stopTimer();

        juce::StringArray lines;

        for (const auto& text : paintTexts (tooltipWindow))
            lines.add (text.text);

        tip = lines.joinIntoString (" ");
    }

    juce::Component& tooltipWindow;
    juce::Component& control;
    double hoverStartMs = -1.0;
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

} // namespace

TEST (EditorWindow, ShowsTipsAfterADelayAndPresetMenuResultsReachOnlyAnOpenEditor)
{
    installHostErrorHandling();

    auto& desktop = juce::Desktop::getInstance();
    const auto componentsBefore = desktop.getNumComponents();

    VireloDelayAudioProcessor processor;
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    Editor::PresetSelector* selector = nullptr;

    for (auto* component : editor->getChildren())
        if (auto* presetSelector = dynamic_cast<Editor::PresetSelector*> (component))
            selector = presetSelector;

    ASSERT_NE (selector, nullptr);

    juce::Component* tooltipWindow = nullptr;
    juce::Component* tapButton = nullptr;

    for (auto* component : editor->getChildren())
    {
        if (dynamic_cast<juce::TooltipWindow*> (component) != nullptr)
            tooltipWindow = component;
        else if (component->getName() == "Tap delay time")
            tapButton = component;
    }

    ASSERT_NE (tooltipWindow, nullptr);
    ASSERT_NE (tapButton, nullptr);

    TipWatch tipWatch (*tooltipWindow, *tapButton);
    juce::ValueTree stateBeforeMenu;

    runSteps ({
        [&]
        {
            // As a click on it would, this gives the window the input focus: JUCE's menus close
            // themselves while the application is not active, and tips show only while it is.
            EXPECT_TRUE (editor->isShowing());
            selector->grabKeyboardFocus();

            // The mouse rests on the background, where nothing has a tip, long enough for any
            // tip shown before to go.
            moveMouseTo (*editor, { 150, 450 });
        },
        {
            [&]
            {
                EXPECT_FALSE (tooltipWindow->isVisible());
                moveMouseTo (*editor, tapButton->getBounds().getCentre());
                tipWatch.start();
            },
            1000
        },
        {
            [&]
            {
                // JUCE's tooltip window looks at the mouse every 123 ms: it notices the mouse
                // up to one look after it arrives, and shows the tip at the first look after
                // the delay. (So 650 ms shows a tip at the same look as JUCE's default 700.)
                // The lower limit leaves a few milliseconds for the clocks' resolution.
                EXPECT_GE (tipWatch.shownAfterMs, 630.0);
                EXPECT_LE (tipWatch.shownAfterMs, 1500.0);
                EXPECT_EQ (tipWatch.tip, "Tap twice to set a free-running delay time");

                moveMouseTo (*editor, { 150, 450 });
            },
            2500
        },
        [&]
        {
            // An edit made since the preset was applied, which applying it again would undo.
            processor.parameters.getParameter (ids::mix)->setValueNotifyingHost (0.9f);
            stateBeforeMenu = processor.parameters.copyState();
            selector->onOpenMenu();
            EXPECT_NE (openMenu(), nullptr);
        },
        [&]
        {
            juce::PopupMenu::dismissAllActiveMenus();
        },
        [&]
        {
            // Dismissed: nothing changed.
            EXPECT_EQ (openMenu(), nullptr);
            EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (stateBeforeMenu));
            EXPECT_EQ (processor.getCurrentProgram(), 0);
            EXPECT_TRUE (showsPresetName (*selector, "Studio Default"));

            selector->onOpenMenu();
        },
        [&]
        {
            chooseMenuItem (2);
        },
        [&]
        {
            // "Tape Slap" was chosen and applied.
            EXPECT_EQ (processor.getCurrentProgram(), 2);
            EXPECT_EQ (processor.parameters.getRawParameterValue (ids::sync)->load(), 0.0f);
            EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ids::delayMs)->load(), 110.0f);
            EXPECT_TRUE (showsPresetName (*selector, "Tape Slap"));

            selector->onOpenMenu();
        },
        [&]
        {
            // "Clean Quarter" is chosen, and the host closes the editor before the menu's result
            // arrives: the result must not reach the deleted editor.
            chooseMenuItem (1);
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        },
        [&]
        {
            EXPECT_EQ (processor.getCurrentProgram(), 2);
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
        },
    });

    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (desktop.getNumComponents(), componentsBefore);
}
