#include "EditorTestHelpers.h"

#include "editor/TimeReadout.h"
#include "processor/ParameterLayout.h"

namespace
{

using namespace virelo::test;

class EditorTextTest : public EditorTest
{
protected:
    /** A knob of the editor or of its advanced panel. */
    juce::Slider& knob (const juce::String& name)
    {
        for (auto* parent : { static_cast<juce::Component*> (editor.get()), &child ("Advanced delay controls") })
            for (auto* component : parent->getChildren())
                if (component->getName() == name)
                    if (auto* slider = dynamic_cast<juce::Slider*> (component))
                        return *slider;

        ADD_FAILURE() << "no knob named " << name;
        return child<juce::Slider> ("Feedback");
    }

    /** The painted text with a number in it that stands nearest below a knob, centred on its column. */
    juce::String numberBelow (juce::Component& knobToRead)
    {
        const auto bounds = editor->getLocalArea (&knobToRead, knobToRead.getLocalBounds()).toFloat();
        const auto texts = paintTexts (*editor);
        const PaintedText* nearest = nullptr;

        for (const auto& text : texts)
        {
            const auto centreX = text.area.getCentreX();

            if (text.text.containsAnyOf ("0123456789") && text.area.getY() > bounds.getCentreY()
                && centreX > bounds.getX() && centreX < bounds.getRight()
                && (nearest == nullptr || text.area.getY() < nearest->area.getY()))
                nearest = &text;
        }

        return nearest != nullptr ? nearest->text : "(nothing)";
    }
};

} // namespace

TEST_F (EditorTextTest, ValueTextsUnderTheKnobsFollowTheirNumberRules)
{
    struct Case { const char* knob; const char* parameterID; float value; const char* text; };

    const Case cases[] {
        // Percentages to the nearest whole number, not cut.
        { "Feedback",          ids::feedback,        0.386f,   "39 %" },
        { "Feedback",          ids::feedback,        0.0f,     "0 %" },
        { "Dry wet mix",       ids::mix,             0.996f,   "100 %" },
        { "Modulation depth",  ids::modDepth,        0.386f,   "39 %" },
        { "Ducking",           ids::duck,            0.006f,   "1 %" },
        { "Character amount",  ids::characterAmount, 0.994f,   "AMOUNT  99 %" },
        // Whole hertz below 1000 Hz; kilohertz with one decimal below 10 kHz, and from there
        // with as many as the value needs.
        { "High-pass filter",  ids::highPass,        999.0f,   "999 Hz" },
        { "High-pass filter",  ids::highPass,        1000.0f,  "1.0 kHz" },
        { "High-pass filter",  ids::highPass,        1960.0f,  "2.0 kHz" },
        { "Low-pass filter",   ids::lowPass,         1049.0f,  "1.0 kHz" },
        { "Low-pass filter",   ids::lowPass,         9960.0f,  "10.0 kHz" },
        { "Low-pass filter",   ids::lowPass,         10000.0f, "10 kHz" },
        { "Low-pass filter",   ids::lowPass,         12500.0f, "12.5 kHz" },
        { "Low-pass filter",   ids::lowPass,         15432.0f, "15.432 kHz" },
        // Rates with two decimals, rounded.
        { "Modulation rate",   ids::modRate,         1.23f,    "1.23 Hz" },
        { "Modulation rate",   ids::modRate,         10.0f,    "10.00 Hz" },
        // The advanced panel: the width as a number of up to six digits, the gain with one decimal.
        { "Stereo width",      ids::width,           0.573f,   "57.3 %" },
        { "Stereo width",      ids::width,           2.0f,     "200 %" },
        { "Output gain",       ids::outputGain,      -6.5f,    "-6.5 dB" },
        { "Output gain",       ids::outputGain,      0.0f,     "0.0 dB" },
        { "Output gain",       ids::outputGain,      12.0f,    "12.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.knob << " at " << c.value);

        auto& knobToRead = knob (c.knob);
        editor->setAdvancedVisible (knobToRead.getParentComponent() != editor.get());
        hostWrite (c.parameterID, c.value);

        EXPECT_EQ (numberBelow (knobToRead), c.text);
    }
}

TEST_F (EditorTextTest, FrequencyTextsChangeUnitOnTheValueNotOnItsRoundedText)
{
    // The filter parameters step by whole hertz; the knobs are given these values directly.
    struct Case { const char* knob; double hertz; const char* text; };

    const Case cases[] {
        { "High-pass filter", 999.6,   "1000 Hz" },
        { "High-pass filter", 999.4,   "999 Hz" },
        { "Low-pass filter",  9999.97, "10.0 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hertz);

        auto& knobToRead = knob (c.knob);
        knobToRead.setRange (knobToRead.getMinimum(), knobToRead.getMaximum(), 0.0);
        knobToRead.setValue (c.hertz, juce::dontSendNotification);

        EXPECT_EQ (numberBelow (knobToRead), c.text);
    }
}

TEST_F (EditorTextTest, TimeReadoutsShowTheSetTimeAndTheEffectiveTime)
{
    struct Case
    {
        const char* name;
        bool sync;
        int routing;
        float leftSetting;  // division index with sync on, milliseconds with sync off
        float rightSetting;
        juce::StringArray left, right;
    };

    // At the 120 BPM a processor starts with, a quarter note lasts 500 ms.
    const Case cases[] {
        { "synced",                      true,  0, 5.0f,   7.0f,   { "1/8 D", "375 ms" },     {} },
        { "synced whole note",           true,  2, 11.0f,  7.0f,   { "1/1", "2000 ms" },      {} },
        { "synced Dual",                 true,  1, 5.0f,   7.0f,   { "L", "1/8 D", "375 ms" }, { "R", "1/4", "500 ms" } },
        { "free",                        false, 0, 375.0f, 500.0f, { "375", "375 ms" },       {} },
        { "free Dual",                   false, 1, 375.0f, 500.0f, { "L", "375", "375 ms" },  { "R", "500", "500 ms" } },
        { "free, 375.5 rounds up",       false, 0, 375.5f, 500.0f, { "376", "376 ms" },       {} },
        { "free, 374.5 rounds to even",  false, 2, 374.5f, 500.0f, { "374", "374 ms" },       {} },
        { "free, 376.5 rounds to even",  false, 0, 376.5f, 500.0f, { "376", "376 ms" },       {} },
    };

    const auto readouts = childrenOfType<Editor::TimeReadout>();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        hostWrite (ids::sync, c.sync ? 1.0f : 0.0f);
        hostWrite (ids::routing, (float) c.routing);
        hostWrite (c.sync ? ids::division : ids::delayMs, c.leftSetting);
        hostWrite (c.sync ? ids::rightDivision : ids::rightDelayMs, c.rightSetting);
        processor.prepareToPlay (48000.0, 512); // works out the effective times afresh
        editor->timerCallback();

        const auto texts = paintTexts (*editor);
        EXPECT_EQ (textsWithin (texts, readouts.at (0)->getBounds()), c.left);
        EXPECT_EQ (textsWithin (texts, readouts.at (1)->getBounds()), c.right);
    }
}
