/*
 * Checks how the delay editor is built. This covers each listed knob's name, tooltip, accent, drag
 * sensitivity, double-click default and attachment to its parameter, plus the titles, tooltips and
 * accessibility of the other controls. It also covers how the tap and copy buttons are drawn, the
 * open size, refresh timer and resize limits, and whether closing destroys every component without
 * a logged JUCE assertion. Controls are found by component name. Knobs flagged as in the panel are
 * searched among the advanced panel's children, the rest among the editor's.
 */
#include "EditorTestHelpers.h"

#include "editor/AdvancedPanel.h"
#include "editor/LevelMeter.h"
#include "editor/TimeReadout.h"
#include "processor/ParameterLayout.h"

#include <functional>
#include <vector>

namespace
{

using namespace virelo::test;

using EditorConstructionTest = EditorTest;
using Rect = juce::Rectangle<int>;

} // namespace

// Range and default are checked against the parameter's own conversion from 0 to 1, so a changed
// parameter range needs no edit to the table.
TEST_F (EditorConstructionTest, KnobsAreNamedAndSetUpFromTheirParameters)
{
    // hero marks the large time knobs; inPanel marks the knobs that sit in the advanced panel
    // rather than directly in the editor.
    struct Knob { const char* name; const char* parameterID; const char* tooltip; juce::Colour accent; bool hero, inPanel; };

    const Knob knobs[] {
        { "Feedback",             ids::feedback,        "Amount of delayed signal returned to the delay input",      palette::accentOrange, false, false },
        { "Delay time",           ids::delayMs,         "Free-running delay time in milliseconds",                   palette::accentOrange, true,  false },
        { "Delay division",       ids::division,        "Tempo-synchronised rhythmic delay division",                palette::accentOrange, true,  false },
        { "Right delay time",     ids::rightDelayMs,    "Independent right-channel delay time in Dual mode",         palette::accentBlue,   true,  false },
        { "Right delay division", ids::rightDivision,   "Independent right-channel rhythmic division in Dual mode",  palette::accentBlue,   true,  false },
        { "Dry wet mix",          ids::mix,             "Blend between the dry and delayed signals",                 palette::accentBlue,   false, false },
        { "High-pass filter",     ids::highPass,        "Remove low frequencies from delay repeats",                 palette::accentBlue,   false, false },
        { "Low-pass filter",      ids::lowPass,         "Remove high frequencies from delay repeats",                palette::accentBlue,   false, false },
        { "Modulation rate",      ids::modRate,         "Delay-time modulation speed",                               palette::accentBlue,   false, false },
        { "Modulation depth",     ids::modDepth,        "Delay-time modulation amount",                              palette::accentBlue,   false, false },
        { "Ducking",              ids::duck,            "Reduce repeats while the input signal is present",          palette::accentBlue,   false, false },
        { "Character amount",     ids::characterAmount, "Intensity of Tape saturation or LoFi degradation",          palette::accentOrange, false, false },
        { "Stereo width",         ids::width,           "Width of the delayed stereo signal",                        palette::accentBlue,   false, true },
        { "Output gain",          ids::outputGain,      "Final output trim in decibels",                             palette::accentBlue,   false, true },
    };

    auto& panel = child ("Advanced delay controls");

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.name);

        // Searching only the direct children of the chosen parent also checks where each knob is
        // placed.
        auto* parent = knob.inPanel ? &panel : static_cast<juce::Component*> (editor.get());
        juce::Slider* slider = nullptr;

        // The last child with the name is kept. A match that is not a Slider leaves nullptr and
        // fails the assertion below.
        for (auto* component : parent->getChildren())
            if (component->getName() == knob.name)
                slider = dynamic_cast<juce::Slider*> (component);

        ASSERT_NE (slider, nullptr);

        const auto& parameter = *processor.parameters.getParameter (knob.parameterID);

        EXPECT_EQ (slider->getTitle(), knob.name);
        EXPECT_EQ (slider->getTooltip(), knob.tooltip);
        // The properties hold hero as a bool and accent as an ARGB value, compared as int64 after
        // casting both sides.
        EXPECT_EQ ((bool) slider->getProperties()["hero"], knob.hero);
        EXPECT_EQ ((juce::int64) slider->getProperties()["accent"], (juce::int64) knob.accent.getARGB());
        // A hero knob needs 360 pixels of drag for its full range, against 220 for the others.
        EXPECT_EQ (slider->getMouseDragSensitivity(), knob.hero ? 360 : 220);
        // Every knob must use the same look and feel object as Feedback, compared by address.
        EXPECT_EQ (&slider->getLookAndFeel(), &child ("Feedback").getLookAndFeel());

        // Double-click (or Alt-click) returns the knob to the parameter's default.
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        // The parameter's default is normalised, so it is converted to the plain value the slider
        // works in.
        EXPECT_FLOAT_EQ ((float) slider->getDoubleClickReturnValue(), parameter.convertFrom0to1 (parameter.getDefaultValue()));

        // Attached: the knob shows the parameter, over the parameter's range.
        EXPECT_FLOAT_EQ ((float) slider->getMinimum(), parameter.convertFrom0to1 (0.0f));
        EXPECT_FLOAT_EQ ((float) slider->getMaximum(), parameter.convertFrom0to1 (1.0f));
        EXPECT_FLOAT_EQ ((float) slider->getValue(), rawValue (knob.parameterID));
    }
}

// Covers controls other than knobs, including the buttons inside the preset selector.
TEST_F (EditorConstructionTest, OtherControlsCarryTheirTitlesAndTooltips)
{
    // Looks only among the preset selector's direct children. With no match it records a failure
    // and returns the editor, so the table can still be built and the other controls checked.
    const auto inPresetSelector = [this] (const char* name) -> juce::Component&
    {
        for (auto* component : child ("Factory preset selector").getChildren())
            if (component->getName() == name)
                return *component;

        ADD_FAILURE() << "the preset selector has no child named " << name;
        return *editor;
    };

    // A component that is not a TooltipClient counts as having an empty tooltip.
    const auto tooltipOf = [] (juce::Component& component)
    {
        auto* client = dynamic_cast<juce::TooltipClient*> (&component);
        return client != nullptr ? client->getTooltip() : juce::String();
    };

    struct Control { juce::Component& component; const char* title; const char* tooltip; };

    // An empty tooltip in this table means the control must show none. The title can differ from
    // the name used to find the control, as for Bypass and the preset menu button.
    const Control controls[] {
        { child ("Bypass"),                  "Bypass delay processing",  "Bypass the delay while preserving a click-free transition" },
        { child ("Tempo sync"),              "Tempo sync",               "Lock delay time to the host tempo" },
        { child ("Advanced controls"),       "Advanced controls",        "Show stereo width, output level, and tempo sync controls" },
        { child ("Tap delay time"),          "Tap delay time",           "Tap twice to set a free-running delay time" },
        { child ("Copy A/B state"),          "Copy A/B state",           "Copy the active comparison state into the other slot" },
        { child ("A/B comparison state"),    "A/B comparison state",     "" },
        { child ("Character mode"),          "Character mode",           "" },
        { child ("Delay routing"),           "Delay routing",            "" },
        { child ("Advanced delay controls"), "Advanced delay controls",  "" },
        { child ("Factory preset selector"), "Factory preset selector",  "" },
        { inPresetSelector ("Previous preset"),  "Previous preset",          "Load previous factory preset" },
        { inPresetSelector ("Next preset"),      "Next preset",              "Load next factory preset" },
        { inPresetSelector ("Open preset menu"), "Open factory preset menu", "Choose a factory preset" },
    };

    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.title);

        EXPECT_TRUE (control.component.isAccessible());
        EXPECT_EQ (control.component.getTitle(), control.title);
        EXPECT_EQ (tooltipOf (control.component), control.tooltip);
    }

    // The meters and the time read-outs are left out of accessibility and show no tip.
    std::vector<juce::Component*> displays;

    for (auto* meter : childrenOfType<Editor::LevelMeter>())
        displays.push_back (meter);

    for (auto* readout : childrenOfType<Editor::TimeReadout>())
        displays.push_back (readout);

    // Exactly four displays are expected, counted across both types together.
    ASSERT_EQ (displays.size(), 4u);

    for (auto* display : displays)
    {
        EXPECT_FALSE (display->isAccessible());
        EXPECT_EQ (tooltipOf (*display), "");
    }
}

// Both buttons share the look and feel's body and outline, but the tap button's text is orange and
// the copy button's text is ink.
TEST_F (EditorConstructionTest, TapAndCopyButtonsAreDrawnInTheirColours)
{
    constexpr float scale = 4.0f;

    struct Case { const char* button; juce::Colour text; juce::Colour otherText; };

    for (const auto& c : { Case { "Tap delay time", palette::accentOrange, palette::ink },
                           Case { "Copy A/B state", palette::ink, palette::accentOrange } })
    {
        auto& button = child<juce::Button> (c.button);

        for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonDown })
        {
            SCOPED_TRACE (testing::Message() << c.button << ", state " << (int) state);

            // The state is set directly, so the pressed look is drawn without a mouse.
            button.setState (state);
            const auto image = renderComponent (button, scale);
            const auto width = (float) button.getWidth();
            const auto height = (float) button.getHeight();

            // The look and feel's body and orange outline, whatever the button's own colours.
            const auto body = state == juce::Button::buttonDown ? palette::surfaceShade : palette::surface;
            EXPECT_TRUE (coloursMatch (pixelAt (image, 4.0f, height / 2.0f, scale), body));
            // The outline, sampled at the top centre, is orange blended over the body at alpha
            // 0.68, or 0.82 when pressed.
            EXPECT_TRUE (coloursMatch (pixelAt (image, width / 2.0f, 1.0f, scale),
                                       over (body, palette::accentOrange.withAlpha (state == juce::Button::buttonDown ? 0.82f : 0.68f))));

            // The text, inside the outline, in its own colour and never in the other button's.
            int textPixels = 0, otherTextPixels = 0;

            // The scan covers the button inset by 6 units on each side, converted to image pixels
            // by the scale.
            for (int y = (int) (6.0f * scale); y < (int) ((height - 6.0f) * scale); ++y)
            {
                for (int x = (int) (6.0f * scale); x < (int) ((width - 6.0f) * scale); ++x)
                {
                    // The own text colour must match tightly, within 8, on more than 100 pixels.
                    // Nothing may come within 60 of the other button's text colour.
                    textPixels += coloursMatch (image.getPixelAt (x, y), c.text, 8) ? 1 : 0;
                    otherTextPixels += coloursMatch (image.getPixelAt (x, y), c.otherText, 60) ? 1 : 0;
                }
            }

            EXPECT_GT (textPixels, 100);
            EXPECT_EQ (otherTextPixels, 0);
        }
    }
}

// The editor opens at 1280 by 797 and keeps that ratio within 1024 by 638 and 1600 by 996.
TEST_F (EditorConstructionTest, OpensAtTheDesignSizeAndResizesWithinLimitsAtTheFixedRatio)
{
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1280, 797));
    EXPECT_TRUE (editor->isResizable());

    // The meters, read-outs and value texts refresh 30 times a second.
    EXPECT_TRUE (editor->isTimerRunning());
    // Integer division gives a 33 ms interval.
    EXPECT_EQ (editor->getTimerInterval(), 1000 / 30);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1024);
    EXPECT_EQ (constrainer->getMinimumHeight(), 638);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 996);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 1.606022596359253); // 1280 / 797 in single precision

    // The corner resizer and the host both resize through the constrainer.
    const Rect requests[] { { 0, 0, 800, 500 }, { 0, 0, 2000, 1300 }, { 0, 0, 1400, 700 },
                            { 0, 0, 1100, 1000 }, { 0, 0, 1600, 996 }, { 0, 0, 1024, 638 } };

    // The requests are too small, too large, too wide for the ratio, too tall for it, and exactly
    // the maximum and minimum. Every one must end within the limits at the ratio.
    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        editor->setBoundsConstrained (request);

        const auto width = editor->getWidth();
        const auto height = editor->getHeight();
        EXPECT_GE (width, 1024);
        EXPECT_LE (width, 1600);
        EXPECT_GE (height, 638);
        EXPECT_LE (height, 996);
        // Rounding to whole pixels allows one pixel of error: width 1400 gives 871.7, so a height
        // of 871 or 872 passes.
        EXPECT_NEAR ((double) width / 1.606022596359253, (double) height, 1.0);
    }
}

// Three rounds check that editors created after a close also tear down without logged assertions,
// not just the first editor.
TEST_F (EditorConstructionTest, ClosingDestroysEveryComponentWithoutAJuceAssertion)
{
    /** Collects JUCE's log, where its assertion failures go in the test build. */
    class LogCapture : public juce::Logger
    {
    public:
        // The logger installs itself for its lifetime and uninstalls itself when destroyed, so
        // messages are only captured inside its scope.
        LogCapture() { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { messages.add (message); }

        juce::StringArray messages;
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);

        // A SafePointer reads null once its component is deleted, so after closing each entry must
        // be nullptr.
        std::vector<juce::Component::SafePointer<juce::Component>> components;
        // std::function lets the lambda call itself, gathering the editor and every descendant
        // depth first.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& component)
        {
            components.emplace_back (&component);

            for (auto* childComponent : component.getChildren())
                collect (*childComponent);
        };
        collect (*editor);
        // More than 30 components shows the walk went well past the top level.
        EXPECT_GT (components.size(), 30u);

        {
            // JUCE asserts when a look and feel dies while a component still uses it, and
            // when an editor is deleted that its processor still takes for the active one.
            LogCapture log;
            closeEditor();
            // Any logged messages are joined into the failure text so each assertion is shown.
            EXPECT_TRUE (log.messages.isEmpty()) << log.messages.joinIntoString ("\n");
        }

        for (const auto& component : components)
            EXPECT_EQ (component.getComponent(), nullptr);

        // The processor must no longer report an active editor.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);

        // Reopened so the next round has a fresh editor to walk.
        openEditor();
    }
}
