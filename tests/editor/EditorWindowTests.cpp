#include "EditorTestHelpers.h"
#include "HostErrorHandling.h"

#include "editor/FactoryPresetMenu.h"
#include "editor/PresetSelector.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <vector>

namespace
{

/** Runs JUCE's message loop until stop() is called from one of its callbacks. JUCE ends
    its loop for good once asked to, so a test process runs it once: all work that needs
    the loop lives in the single test below. */
void runMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void stopMessageLoop()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

} // namespace

TEST (EditorWindow, OpensOnTheDesktopShowsThePresetMenuAndCloses)
{
    virelo::test::installHostErrorHandling();

    auto& desktop = juce::Desktop::getInstance();
    const auto componentsBefore = desktop.getNumComponents();

    VireloDelayAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 797);

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    // A preset selector in the editor, so that the menu opens attached to a window.
    VireloDelayAudioProcessorEditor::VireloLookAndFeel lookAndFeel;
    VireloDelayAudioProcessorEditor::PresetSelector selector (lookAndFeel);
    selector.setBounds (444, 19, 393, 50);
    editor->addAndMakeVisible (selector);

    std::vector<int> menuResults;
    bool menuWasOpen = false;

    juce::Timer::callAfterDelay (100, [&]
    {
        EXPECT_TRUE (editor->isShowing());
        EXPECT_NE (editor->getPeer(), nullptr);

        virelo::ui::showFactoryPresetMenu (selector, processor.getFactoryPresetNames(), 0,
                                           [&] (int result) { menuResults.push_back (result); });

        // The menu is up as a modal window, and the call has returned without a result.
        menuWasOpen = juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1;
        EXPECT_TRUE (menuResults.empty());

        juce::Timer::callAfterDelay (100, [&]
        {
            juce::PopupMenu::dismissAllActiveMenus();
            juce::Timer::callAfterDelay (100, [] { stopMessageLoop(); });
        });
    });

    runMessageLoop();

    EXPECT_TRUE (menuWasOpen);
    EXPECT_EQ (menuResults, std::vector<int> { 0 }); // dismissed: one call with 0

    editor->removeChildComponent (&selector);
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (desktop.getNumComponents(), componentsBefore);
}
