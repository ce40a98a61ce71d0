#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace virelo::ui
{

/** The menu of factory presets: item i + 1 for name i, all enabled, the current one ticked
    (an index outside the list ticks nothing). */
juce::PopupMenu createFactoryPresetMenu (const juce::StringArray& presetNames, int currentIndex);

/** Shows the factory-preset menu attached to a target component and at least as wide as it,
    and returns at once. When the menu closes, the callback is called once on the message
    thread with the chosen item's id (preset index + 1), or 0 when it was dismissed. */
template <typename Callback>
void showFactoryPresetMenu (juce::Component& target, const juce::StringArray& presetNames, int currentIndex,
                            Callback&& onResult)
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&target)
                             .withMinimumWidth (target.getWidth());

    createFactoryPresetMenu (presetNames, currentIndex)
        .showMenuAsync (options, std::function<void (int)> (std::forward<Callback> (onResult)));
}

} // namespace virelo::ui
