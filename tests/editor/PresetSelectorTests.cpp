/*
 * Exercises the preset selector's clicks, keys, layout, repaints and drawing, and the items of the
 * factory preset menu. The fixture sizes a selector to 393 by 50 and counts calls to its three
 * callbacks. Tests connect the callbacks explicitly, so the unconnected case can be checked as
 * well. Children are reached by index in the order previous, next, menu button, and rendered
 * pixels are sampled with the shared test helpers.
 */
#include "EditorTestHelpers.h"

#include "editor/FactoryPresetMenu.h"
#include "editor/PresetSelector.h"

namespace
{

using namespace virelo::test;

/** A selector of the editor's size, 393 by 50, counting the intents it reports. */
class PresetSelectorTest : public EditorControlTest
{
protected:
    PresetSelectorTest()
    {
        selector.setSize (393, 50);
    }

    // Kept out of the constructor so that a test can click a selector whose callbacks were never
    // set.
    void connectCallbacks()
    {
        selector.onPrevious = [this] { ++previousCalls; };
        selector.onNext = [this] { ++nextCalls; };
        selector.onOpenMenu = [this] { ++menuCalls; };
    }

    // Ordered previous, next, menu, matching the expectedCalls arrays.
    std::array<int, 3> calls() const { return { previousCalls, nextCalls, menuCalls }; }

    /** The selector's children, in the order it adds them: previous, next, menu button. */
    juce::Button& child (int index) { return dynamic_cast<juce::Button&> (*selector.getChildComponent (index)); }

    // Bases are built before members, so the fixture's lookAndFeel exists when the selector takes
    // it.
    Editor::PresetSelector selector { lookAndFeel };
    int previousCalls = 0, nextCalls = 0, menuCalls = 0;
};

} // namespace

TEST_F (PresetSelectorTest, ClicksReportPreviousNextOrMenu)
{
    connectCallbacks();

    struct Case { int x; std::array<int, 3> expectedCalls; };

    // With 50 px step buttons at both ends of 393 px, x 0 to 49 is previous, 50 to 342 is the menu
    // and 343 to 392 is next. Each boundary is tried from both sides.
    const Case cases[] {
        { 10,  { 1, 0, 0 } },
        { 49,  { 1, 0, 0 } },
        { 50,  { 0, 0, 1 } },
        { 200, { 0, 0, 1 } },
        { 342, { 0, 0, 1 } },
        { 343, { 0, 1, 0 } },
        { 392, { 0, 1, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // The counters are reset so each case sees only its own click.
        previousCalls = nextCalls = menuCalls = 0;

        click (selector, { c.x, 25 });
        EXPECT_EQ (calls(), c.expectedCalls);
    }
}

TEST_F (PresetSelectorTest, ClicksWithoutCallbacksDoNothing)
{
    // The test passes if these clicks neither crash nor count anything.
    for (const auto x : { 10, 200, 380 })
        click (selector, { x, 25 });

    EXPECT_EQ (calls(), (std::array<int, 3> { 0, 0, 0 }));
}

TEST_F (PresetSelectorTest, ReturnOrSpaceOpensTheMenu)
{
    struct Case { juce::KeyPress key; bool handled; int menuCalls; };

    const auto shift = juce::ModifierKeys::shiftModifier;

    // Only unmodified Return and Space open the menu; Shift+Return, arrows and letters are
    // reported as unhandled.
    const Case cases[] {
        { juce::KeyPress (juce::KeyPress::returnKey),           true,  1 },
        { juce::KeyPress (juce::KeyPress::spaceKey),            true,  1 },
        { juce::KeyPress (juce::KeyPress::returnKey, shift, 0), false, 0 },
        { juce::KeyPress (juce::KeyPress::leftKey),             false, 0 },
        { juce::KeyPress ('p'),                                 false, 0 },
    };

    // The second pass clears onOpenMenu: Return and Space are still reported as handled but call
    // nothing.
    for (const bool connected : { true, false })
    {
        if (connected)
            connectCallbacks();
        else
            selector.onOpenMenu = nullptr;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.key.getTextDescription() + (connected ? "" : " without callback"));
            menuCalls = 0;

            EXPECT_EQ (selector.keyPressed (c.key), c.handled);
            EXPECT_EQ (menuCalls, connected ? c.menuCalls : 0);
        }
    }
}

TEST_F (PresetSelectorTest, LaysOutFixedStepButtonsAroundTheMenuButton)
{
    struct Case { int width; juce::Rectangle<int> next; juce::Rectangle<int> menu; };

    // The next button sits 50 px from the right edge and the menu fills the gap, never narrower
    // than zero. At width 80 the next button starts at 30 and overlaps the previous one.
    for (const auto& c : { Case { 393, { 343, 0, 50, 50 }, { 50, 0, 293, 50 } },
                           Case { 100, { 50, 0, 50, 50 },  { 50, 0, 0, 50 } },
                           Case { 80,  { 30, 0, 50, 50 },  { 50, 0, 0, 50 } } })
    {
        selector.setSize (c.width, 50);
        EXPECT_EQ (child (0).getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
        EXPECT_EQ (child (1).getBounds(), c.next);
        EXPECT_EQ (child (2).getBounds(), c.menu);
    }
}

TEST_F (PresetSelectorTest, RepaintsWhenTheNameChangesOnly)
{
    selector.setVisible (true);
    RepaintRecorder repaints (selector);

    struct Case { const char* name; int expectedRepaints; };

    // Setting the same name a second time must not repaint; a different name repaints once.
    for (const auto& c : { Case { "Tape Slap", 1 }, Case { "Tape Slap", 0 }, Case { "Lo-Fi Drift", 1 } })
    {
        SCOPED_TRACE (c.name);
        repaints.clear();
        selector.setPresetName (c.name);
        EXPECT_EQ (repaints.numWholeRepaints, c.expectedRepaints);
    }
}

TEST_F (PresetSelectorTest, MenuButtonDrawsNothingOfItsOwn)
{
    selector.setPresetName ("Tape Slap");
    auto& menuButton = child (2);

    menuButton.setState (juce::Button::buttonNormal);
    const auto idle = renderComponent (selector);

    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        menuButton.setState (state);
        const auto image = renderComponent (selector);
        bool identical = true;

        // Only columns 50 to 342, the menu button's area, are compared, so the step buttons are
        // left out.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 50; x < 343; ++x)
                identical = identical && image.getPixelAt (x, y) == idle.getPixelAt (x, y);

        EXPECT_TRUE (identical) << "state " << (int) state;

        // Rendered on its own, the menu button must leave its corner and its middle fully
        // transparent, with tolerance 0.
        juce::Image buttonAlone (juce::Image::ARGB, menuButton.getWidth(), menuButton.getHeight(), true,
                                 juce::SoftwareImageType());
        {
            juce::Graphics g (buttonAlone);
            menuButton.paintEntireComponent (g, false);
        }
        EXPECT_TRUE (coloursMatch (buttonAlone.getPixelAt (0, 0), juce::Colours::transparentBlack, 0));
        EXPECT_TRUE (coloursMatch (buttonAlone.getPixelAt (100, 25), juce::Colours::transparentBlack, 0));
    }
}

TEST_F (PresetSelectorTest, StepButtonsShowHoverPressAndDisabledChevrons)
{
    auto& previous = child (0);
    constexpr float scale = 4.0f;

    // The wash is the hover or press tint over the whole button. Disabling the button fades only
    // the chevron, to 35 percent.
    struct Case { juce::Button::ButtonState state; bool enabled; juce::Colour wash; float chevronAlpha; };

    // The chevron's tip lies 2 px left of the previous button's centre (25, 25).
    const Case cases[] {
        { juce::Button::buttonNormal, true,  juce::Colours::transparentBlack,     1.0f },
        { juce::Button::buttonOver,   true,  juce::Colours::white.withAlpha (0.06f), 1.0f },
        { juce::Button::buttonDown,   true,  juce::Colours::white.withAlpha (0.10f), 1.0f },
        { juce::Button::buttonNormal, false, juce::Colours::transparentBlack,     0.35f },
    };

    for (const auto& c : cases)
    {
        // Adds 10 for the disabled case so it is told apart from the enabled normal one.
        SCOPED_TRACE ((int) c.state + (c.enabled ? 0 : 10));

        previous.setEnabled (c.enabled);
        previous.setState (c.state);
        const auto image = renderComponent (previous, scale);

        // Point (5, 40) is away from the chevron and shows the wash alone.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 5.0f, 40.0f, scale), c.wash));
        // 23.1 px lies just right of the chevron tip at 23.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 23.1f, 25.0f, scale),
                                   c.wash.overlaidWith (palette::surface.withMultipliedAlpha (c.chevronAlpha))));
    }
}

TEST (FactoryPresetMenu, ListsEveryPresetWithItsIdAndTicksTheCurrentOne)
{
    const juce::StringArray names { "Studio Default", "Clean Quarter", "Tape Slap", "Lo-Fi Drift", "Ping-Pong Wash" };

    // 2, 0 and 4 each tick one item; -1 and 5 are outside the list and tick none.
    for (const auto current : { 2, 0, 4, -1, 5 })
    {
        SCOPED_TRACE (current);

        auto menu = virelo::ui::createFactoryPresetMenu (names, current);
        juce::PopupMenu::MenuItemIterator items (menu);
        int count = 0;

        while (items.next())
        {
            const auto& item = items.getItem();
            // Item IDs are the preset index plus one.
            EXPECT_EQ (item.itemID, count + 1);
            EXPECT_EQ (item.text, names[count]);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_EQ (item.isTicked, count == current);
            ++count;
        }

        EXPECT_EQ (count, 5);
    }

    // Checks separately that exactly one item is ticked, Tape Slap.
    auto tapeSlap = virelo::ui::createFactoryPresetMenu (names, 2);
    juce::PopupMenu::MenuItemIterator items (tapeSlap);
    juce::StringArray ticked;

    while (items.next())
        if (items.getItem().isTicked)
            ticked.add (items.getItem().text);

    EXPECT_EQ (ticked, juce::StringArray ("Tape Slap"));
}
