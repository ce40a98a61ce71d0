#include "EditorTestHelpers.h"

#include "processor/ParameterLayout.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

namespace
{

using namespace virelo::test;

struct Size
{
    int width, height;
};

const Size sizes[] { { 1280, 797 }, { 1024, 638 }, { 1600, 996 } };

void PrintTo (const Size& size, std::ostream* stream)
{
    *stream << size.width << " x " << size.height;
}

/** The background gradient at the middle of a pixel row: surface at the top, backgroundMid at
    0.42 of the height, surfaceShade at the bottom. */
juce::Colour gradientAt (int row, int height)
{
    const auto t = ((float) row + 0.5f) / (float) height;

    if (t < 0.42f)
        return palette::surface.interpolatedWith (palette::backgroundMid, t / 0.42f);

    return palette::backgroundMid.interpolatedWith (palette::surfaceShade, (t - 0.42f) / 0.58f);
}

/** How much bluer than red a pixel is: the routing diagram is drawn in accentBlue. */
int blueness (juce::Colour colour)
{
    return (int) colour.getBlue() - (int) colour.getRed();
}

class EditorPaintTest : public EditorTest,
                        public testing::WithParamInterface<Size>
{
protected:
    EditorPaintTest()
    {
        editor->setSize (GetParam().width, GetParam().height);
    }

    float scale() const { return (float) GetParam().width / 1280.0f; }

    /** The editor's own painting, without its children. */
    juce::Image paintBackground()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    /** The pixel under a point of the design. */
    juce::Point<int> pixelOf (float designX, float designY) const
    {
        return { (int) (designX * scale()), (int) (designY * scale()) };
    }

    juce::Colour designPixel (const juce::Image& image, float designX, float designY) const
    {
        const auto p = pixelOf (designX, designY);
        return image.getPixelAt (p.x, p.y);
    }

    /** Whether any pixel within two pixels of a design point passes a test. */
    bool anyPixelNear (const juce::Image& image, float designX, float designY,
                       const std::function<bool (juce::Colour)>& test) const
    {
        return ! pixelsNear (image, designX, designY, 2, test).empty();
    }

    /** The pixels within a distance of a design point that pass a test. */
    std::vector<juce::Colour> pixelsNear (const juce::Image& image, float designX, float designY, int distance,
                                          const std::function<bool (juce::Colour)>& test) const
    {
        const auto p = pixelOf (designX, designY);
        std::vector<juce::Colour> found;

        for (int y = p.y - distance; y <= p.y + distance; ++y)
            for (int x = p.x - distance; x <= p.x + distance; ++x)
                if (image.getBounds().contains (x, y) && test (image.getPixelAt (x, y)))
                    found.push_back (image.getPixelAt (x, y));

        return found;
    }

    /** Whether a rule line (rule, d8d2c8) passes near a design point: a pixel there is clearly
        darker than the lightest around it. A thin line can fall across two pixels at scale 0.8,
        darkening each only partly. */
    bool ruleNear (const juce::Image& image, float designX, float designY) const
    {
        const auto all = [] (juce::Colour) { return true; };
        const auto red = [] (juce::Colour c) { return (int) c.getRed(); };

        int darkest = 255, lightest = 0;

        for (const auto c : pixelsNear (image, designX, designY, 2, all))
            darkest = std::min (darkest, red (c));

        for (const auto c : pixelsNear (image, designX, designY, 6, all))
            lightest = std::max (lightest, red (c));

        return lightest - darkest >= 8;
    }

    bool blueNear (const juce::Image& image, float designX, float designY) const
    {
        return anyPixelNear (image, designX, designY, [] (juce::Colour c) { return blueness (c) > 40; });
    }
};

} // namespace

TEST_P (EditorPaintTest, BandsLieOverAGradientSpanningTheWindow)
{
    const auto image = renderComponent (*editor);
    const auto height = GetParam().height;
    const auto band = juce::Colours::white.withAlpha (0.34f);

    struct Spot { float x, y; bool inBand; };

    // Places where no child is drawn: in the header, on the open background, in the footer.
    const Spot spots[] { { 300.0f, 75.0f, true }, { 150.0f, 167.0f, false }, { 150.0f, 450.0f, false },
                         { 1100.0f, 470.0f, false }, { 300.0f, 760.0f, true }, { 1000.0f, 790.0f, true } };

    for (const auto& spot : spots)
    {
        SCOPED_TRACE (testing::Message() << "design (" << spot.x << ", " << spot.y << ")");

        const auto row = pixelOf (spot.x, spot.y).y;
        const auto expected = spot.inBand ? over (gradientAt (row, height), band) : gradientAt (row, height);
        EXPECT_TRUE (coloursMatch (designPixel (image, spot.x, spot.y), expected));
    }
}

TEST_P (EditorPaintTest, RulesAreDrawnAtTheirScaledPlaces)
{
    const auto image = renderComponent (*editor);

    EXPECT_TRUE (ruleNear (image, 300.0f, 82.0f));   // under the header
    EXPECT_TRUE (ruleNear (image, 150.0f, 484.0f));  // between the upper and lower sections
    EXPECT_TRUE (ruleNear (image, 300.0f, 722.0f));  // above the footer
    EXPECT_TRUE (ruleNear (image, 297.0f, 600.0f));  // a lower-section divider
    EXPECT_FALSE (ruleNear (image, 300.0f, 100.0f));
    EXPECT_FALSE (ruleNear (image, 150.0f, 470.0f));

    if (GetParam().width == 1280)
    {
        EXPECT_TRUE (coloursMatch (image.getPixelAt (300, 82), palette::rule));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (150, 484), palette::rule));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (300, 83), over (gradientAt (83, 797), juce::Colours::white.withAlpha (0.52f))));
    }
}

TEST_P (EditorPaintTest, RoutingDiagramCrossesOnlyInPingPong)
{
    for (const auto routing : { 0, 1, 2 })
    {
        SCOPED_TRACE (routing);
        hostWrite (ids::routing, (float) routing);
        editor->timerCallback();

        const auto image = renderComponent (*editor);
        const auto crossed = routing == 2;

        // The two paths meet half-way only when they cross; otherwise they run at 560 and 580.
        EXPECT_EQ (blueNear (image, 1130.0f, 570.0f), crossed);
        EXPECT_EQ (blueNear (image, 1130.0f, 560.0f), ! crossed);
        EXPECT_EQ (blueNear (image, 1130.0f, 580.0f), ! crossed);
        EXPECT_TRUE (blueNear (image, 1050.0f, 560.0f));
        EXPECT_TRUE (blueNear (image, 1050.0f, 580.0f));
    }
}

TEST_P (EditorPaintTest, LowerSectionIsLeftOutWhileTheAdvancedPanelIsOpen)
{
    for (const auto open : { false, true, false })
    {
        SCOPED_TRACE (open);
        editor->setAdvancedVisible (open);

        const auto image = paintBackground();

        for (const auto x : { 297.0f, 578.0f, 856.0f, 1002.0f })
            EXPECT_EQ (ruleNear (image, x, 600.0f), ! open) << "divider at " << x;

        EXPECT_EQ (blueNear (image, 1050.0f, 560.0f), ! open);    // routing diagram
        EXPECT_EQ (blueNear (image, 928.5f, 551.0f), ! open);     // dot under the duck title

        // The upper section and the frame stay.
        EXPECT_TRUE (ruleNear (image, 150.0f, 484.0f));
        EXPECT_TRUE (ruleNear (image, 0.5f, 400.0f));
        EXPECT_TRUE (blueNear (image, 776.0f, 282.0f));        // a right-channel mark
    }
}

TEST_P (EditorPaintTest, CaptionsFollowRoutingAndSync)
{
    const auto area = [this] (juce::Rectangle<int> design)
    {
        const auto s = scale();
        return juce::Rectangle<float> ((float) design.getX() * s, (float) design.getY() * s,
                                       (float) design.getWidth() * s, (float) design.getHeight() * s)
            .getSmallestIntegerContainer();
    };

    const auto timeTitle = area ({ 555, 101, 170, 31 });
    const auto syncCaption = area ({ 698, 413, 98, 18 });

    const auto paintWith = [this] (int routing, float sync)
    {
        hostWrite (ids::routing, (float) routing);
        hostWrite (ids::sync, sync);
        editor->timerCallback();
        return paintBackground();
    };

    const auto differ = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
    {
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    const auto stereo = paintWith (0, 1.0f);
    const auto dual = paintWith (1, 1.0f);
    const auto pingPong = paintWith (2, 1.0f);
    const auto free = paintWith (2, 0.0f);

    EXPECT_TRUE (differ (stereo, dual, timeTitle));      // "DUAL TIME"
    EXPECT_FALSE (differ (stereo, pingPong, timeTitle)); // "TIME" in both
    EXPECT_FALSE (differ (stereo, pingPong, syncCaption));
    EXPECT_TRUE (differ (pingPong, free, syncCaption));  // "SYNC: HOST" against "SYNC: FREE"
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorPaintTest, testing::ValuesIn (sizes),
                          [] (const testing::TestParamInfo<Size>& sizeInfo)
                          {
                              return std::to_string (sizeInfo.param.width) + "x" + std::to_string (sizeInfo.param.height);
                          });
