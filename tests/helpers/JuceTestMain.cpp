#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Runs the tests with JUCE's message manager and GUI subsystems initialised, as in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
