#include "processor/VireloDelayAudioProcessor.h"

#include <gtest/gtest.h>

TEST (ParameterLayout, HoldsEighteenParameters)
{
    VireloDelayAudioProcessor processor;
    EXPECT_EQ (processor.getParameters().size(), 18);
}
