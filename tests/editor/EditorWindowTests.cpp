#include "EditorTestHelpers.h"
#include "HostErrorHandling.h"

#include "editor/PresetSelector.h"
#include "processor/ParameterLayout.h"

#include <functional>
#include <vector>

namespace
{

using namespace virelo::test;

/** Runs steps one after another on JUCE's message loop, each a little after the one before,
    so that what a step starts (a menu opening, a result arriving) has happened when the next
    one runs. JUCE ends its loop for good once asked to, so a test process runs it once: all
    work that needs the loop lives in the single test below. */
void runSteps (std::vector<std::function<void()>> steps)
{
    auto remaining = std::make_shared<std::vector<std::function<void()>>> (std::move (steps));
    auto next = std::make_shared<std::function<void()>>();

    *next = [remaining, next]
    {
        if (remaining->empty())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            *next = nullptr; // breaks the cycle between the step runner and itself
            return;
        }

        auto step = std::move (remaining->front());
        remaining->erase (remaining->begin());
        step();

        juce::Timer::callAfterDelay (100, *next);
    };

    juce::Timer::callAfterDelay (100, *next);
    juce::MessageManager::getInstance()->runDispatchLoop();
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

TEST (EditorWindow, PresetMenuResultsReachOnlyAnOpenEditor)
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

    juce::ValueTree stateBeforeMenu;

    runSteps ({
        [&]
        {
            // As a click on it would, this gives the window the input focus: JUCE's menus close
            // themselves while the application is not active.
            EXPECT_TRUE (editor->isShowing());
            selector->grabKeyboardFocus();
        },
        [&]
        {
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
