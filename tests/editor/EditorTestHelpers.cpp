#include "EditorTestHelpers.h"

namespace virelo::test
{

juce::Image renderComponent (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto a = actual.getPixelARGB();
    const auto e = expected.getPixelARGB();
    const auto difference = juce::jmax (std::abs ((int) a.getAlpha() - (int) e.getAlpha()),
                                        std::abs ((int) a.getRed() - (int) e.getRed()),
                                        std::abs ((int) a.getGreen() - (int) e.getGreen()),
                                        std::abs ((int) a.getBlue() - (int) e.getBlue()));

    if (difference <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                       << " differs from " << expected.toDisplayString (true)
                                       << " by " << difference;
}

juce::Colour over (juce::Colour base, juce::Colour top)
{
    return base.overlaidWith (top);
}

void click (juce::Component& root, juce::Point<int> position)
{
    // A control under test has no parent; JUCE's hit test finds only visible components.
    root.setVisible (true);

    auto* target = root.getComponentAt (position);
    ASSERT_NE (target, nullptr);

    const auto local = target->getLocalPoint (&root, position).toFloat();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    const auto event = [&] (juce::ModifierKeys modifiers)
    {
        return juce::MouseEvent (source, local, modifiers, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 target, target, now, local, now, 1, false);
    };

    target->mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    target->mouseUp (event ({}));
}

} // namespace virelo::test
