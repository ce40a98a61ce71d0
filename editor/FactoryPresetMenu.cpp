#include "editor/FactoryPresetMenu.h"

namespace virelo::ui
{

// Ids start at 1 because 0 means a dismissed menu; callers subtract one for the index.
juce::PopupMenu createFactoryPresetMenu (const juce::StringArray& presetNames, int currentIndex)
{
    juce::PopupMenu menu;

    for (int i = 0; i < presetNames.size(); ++i)
        menu.addItem (i + 1, presetNames[i], true, i == currentIndex);

    return menu;
}

} // namespace virelo::ui
