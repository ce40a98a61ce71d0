#include "helpers/Vst3Module.h"

#include <gtest/gtest.h>

using virelo::test::Vst3Module;

TEST (Vst3Module, LoadsAndExposesAWorkingFactory)
{
    Vst3Module module (Vst3Module::builtPluginPath());
    ASSERT_NE (module.getFactory(), nullptr) << module.getError();

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module.getFactory()->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Virelo Audio");
    EXPECT_EQ (module.getFactory()->countClasses(), 2);
}

TEST (Vst3Module, LoadsAndUnloadsRepeatedly)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        Vst3Module module (Vst3Module::builtPluginPath());
        ASSERT_NE (module.getFactory(), nullptr) << module.getError();
    }
}
