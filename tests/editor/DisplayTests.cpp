#include "EditorTestHelpers.h"

#include "editor/LevelMeter.h"
#include "editor/TimeReadout.h"
#include "processor/ParameterLayout.h"
#include "processor/VireloDelayAudioProcessor.h"

namespace
{

using namespace virelo::test;

const juce::Colour unlitSegment (65, 68, 65);

/** The colour segment i (0 at the bottom) of a bar should show for a number of lit segments. */
juce::Colour segmentColour (int i, int lit)
{
    if (i >= lit)
        return unlitSegment;

    return i >= 16 ? palette::accentOrange : palette::meterOn;
}

/** The number of pixels in a band whose colour is close to a given one. */
int countPixelsLike (const juce::Image& image, juce::Rectangle<int> band, juce::Colour colour)
{
    int count = 0;

    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (coloursMatch (image.getPixelAt (x, y), colour, 40))
                ++count;

    return count;
}

} // namespace

TEST_F (EditorControlTest, LevelMeterLightsSegmentsForTheLevel)
{
    struct Case { float levelDb; int lit; };

    // (level + 48) / 48 * 18 segments, rounded half to even.
    const Case cases[] {
        { -100.0f, 0 }, { -48.0f, 0 }, { -46.0f, 1 }, { -44.0f, 2 }, { -24.0f, 9 }, { -12.0f, 14 },
        { -6.0f, 16 }, { -4.0f, 16 }, { -3.9f, 17 }, { -1.0f, 18 }, { 0.0f, 18 }, { 6.0f, 18 },
    };

    struct Layout { bool isInput; int width; int height; float firstBarX; };

    // Bars sit at design x 42 and 73 on the input meter, 1 and 32 on the output meter;
    // the 90 by 193 design is stretched to the control's size.
    const Layout layouts[] {
        { true,   90, 193, 42.0f },
        { false,  90, 193, 1.0f },
        { true,  180, 386, 42.0f },
        { false,  90, 386, 1.0f },
    };

    std::atomic<float> leftLevel { 0.0f };
    const std::atomic<float> silentRight { -100.0f };

    for (const auto& layout : layouts)
    {
        Editor::LevelMeter meter (lookAndFeel, leftLevel, silentRight, layout.isInput);
        meter.setSize (layout.width, layout.height);
        const auto scaleX = (float) layout.width / 90.0f;
        const auto scaleY = (float) layout.height / 193.0f;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.levelDb) + " dB on a " + juce::String (layout.width) + " by "
                          + juce::String (layout.height) + (layout.isInput ? " input" : " output") + " meter");

            leftLevel = c.levelDb;
            const auto image = renderComponent (meter);

            for (int i = 0; i < 18; ++i)
            {
                const auto y = (26.0f + (float) (17 - i) * 8.5f + 3.5f) * scaleY;
                const auto leftX = (layout.firstBarX + 6.5f) * scaleX;
                const auto rightX = (layout.firstBarX + 31.0f + 6.5f) * scaleX;

                EXPECT_TRUE (coloursMatch (pixelAt (image, leftX, y), segmentColour (i, c.lit))) << "segment " << i;
                EXPECT_TRUE (coloursMatch (pixelAt (image, rightX, y), unlitSegment)) << "right segment " << i;
            }
        }
    }
}

class TimeReadoutTest : public EditorControlTest
{
protected:
    VireloDelayAudioProcessor processor;
};

TEST_F (TimeReadoutTest, MarksTheChannelOnlyInDualRouting)
{
    struct Case { int routing; bool right; int size; bool marked; };

    const Case cases[] {
        { 0, false, 172, false },
        { 2, false, 172, false },
        { 1, false, 112, true },
        { 1, true,  112, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("routing " + juce::String (c.routing) + (c.right ? " right" : " left"));

        hostWrite (processor, ids::routing, (float) c.routing);

        Editor::TimeReadout readout (lookAndFeel, processor, c.right);
        readout.setSize (c.size, c.size);
        const auto image = renderComponent (readout);
        const auto accent = c.right ? palette::accentBlue : palette::accentOrange;

        // The mark's band, above the main text, on the dark disc.
        const juce::Rectangle<int> markBand (c.size / 2 - 15, 13, 30, 15);
        EXPECT_EQ (countPixelsLike (image, markBand, accent) > 3, c.marked);

        // The main text is always drawn in the channel's accent below it.
        EXPECT_GT (countPixelsLike (image, { 10, 40, c.size - 20, 25 }, accent), 10);
    }
}
