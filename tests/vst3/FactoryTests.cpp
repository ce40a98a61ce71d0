#include "Vst3TestSupport.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cstdio>

namespace virelo::test
{
namespace
{

using namespace Steinberg;

/** A class ID as 32 hexadecimal digits, byte by byte in memory order. */
std::string toHex (const TUID classId)
{
    std::string result;

    for (size_t i = 0; i < sizeof (TUID); ++i)
    {
        char digits[3];
        std::snprintf (digits, sizeof (digits), "%02X", (unsigned int) (unsigned char) classId[i]);
        result += digits;
    }

    return result;
}

class FactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.isLoaded()) << host.getError();
    }

    Vst3Host host;
};

TEST_F (FactoryTest, NamesTheVendorWithoutUrlOrEmail)
{
    PFactoryInfo info {};
    ASSERT_EQ (host.getFactory().getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Virelo Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
}

// The class IDs are built from four 32-bit words: two fixed words per class, then the
// manufacturer code 'Vrlo' (0x56726C6F) and the plug-in code 'Dely' (0x44656C79). On Linux the
// SDK lays each word out most significant byte first, so the bytes read as the words do.
struct ExpectedClass
{
    const char* category;
    const char* classIdBytes;
};

constexpr ExpectedClass expectedClasses[] {
    { kVstAudioEffectClass, "ABCDEF019182FAEB56726C6F44656C79" },
    { kVstComponentControllerClass, "ABCDEF011234ABCD56726C6F44656C79" },
};

TEST_F (FactoryTest, OffersTheAudioComponentAndItsController)
{
    ASSERT_EQ (host.getFactory().countClasses(), 2);
    EXPECT_STREQ (kVstAudioEffectClass, "Audio Module Class");
    EXPECT_STREQ (kVstComponentControllerClass, "Component Controller Class");

    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        PClassInfo info {};
        ASSERT_EQ (host.getFactory().getClassInfo (index, &info), kResultOk);

        EXPECT_STREQ (info.category, expectedClasses[index].category);
        EXPECT_EQ (toHex (info.cid), expectedClasses[index].classIdBytes);
        EXPECT_STREQ (info.name, "Virelo Delay");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    }
}

TEST_F (FactoryTest, DescribesBothClassesAlikeInTheExtendedClassInfo)
{
    FUnknownPtr<IPluginFactory2> factory2 (&host.getFactory());
    FUnknownPtr<IPluginFactory3> factory3 (&host.getFactory());
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);

        EXPECT_EQ (toHex (info.cid), expectedClasses[index].classIdBytes);
        EXPECT_STREQ (info.name, "Virelo Delay");
        EXPECT_STREQ (info.category, expectedClasses[index].category);
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Virelo Audio");
        EXPECT_STREQ (info.version, "0.2.0");
        EXPECT_EQ (info.classFlags, 0u);

        // The SDK version is the one of the SDK headers that the JUCE in use carries: "VST 3.7.2"
        // in JUCE 7, "VST 3.8.0" in JUCE 8. These tests are built against the same headers.
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);

        PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), kResultOk);
        EXPECT_EQ (toHex (wide.cid), expectedClasses[index].classIdBytes);
        EXPECT_EQ (toStdString (wide.name), "Virelo Delay");
        EXPECT_EQ (toStdString (wide.vendor), "Virelo Audio");
        EXPECT_EQ (toStdString (wide.version), "0.2.0");
        EXPECT_EQ (toStdString (wide.sdkVersion), kVstVersionString);
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (wide.classFlags, 0u);
    }
}

TEST_F (FactoryTest, ComponentNamesItsControllerClass)
{
    auto instance = host.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();

    TUID controllerClass {};
    ASSERT_EQ (instance->getComponent().getControllerClassId (controllerClass), kResultOk);
    EXPECT_EQ (toHex (controllerClass), expectedClasses[1].classIdBytes);
}

TEST_F (FactoryTest, RefusesUnknownClassesAndInterfaces)
{
    void* object = nullptr;
    const TUID unknownClass {};
    EXPECT_NE (host.getFactory().createInstance (unknownClass, Vst::IComponent::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);

    PClassInfo info {};
    ASSERT_EQ (host.getFactory().getClassInfo (0, &info), kResultOk);
    EXPECT_NE (host.getFactory().createInstance (info.cid, Vst::IEditController::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}

} // namespace
} // namespace virelo::test
