#include "helpers/Vst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>

namespace virelo::test
{

using namespace Steinberg;

namespace
{
    /** The SDK's host context, which also offers the interfaces of an extension. */
    class ExtendedHostApplication final : public Vst::HostApplication
    {
    public:
        explicit ExtendedHostApplication (FUnknown* extensionToOffer) : extension (extensionToOffer) {}

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (Vst::HostApplication::queryInterface (iid, object) == kResultOk)
                return kResultOk;

            if (extension != nullptr)
                return extension->queryInterface (iid, object);

            *object = nullptr;
            return kNoInterface;
        }

    private:
        FUnknown* extension;
    };
} // namespace

Vst3Host::Vst3Host (FUnknown* contextExtension, const std::string& binaryPath)
    : hostApplication (owned (new ExtendedHostApplication (contextExtension))),
      module (binaryPath)
{
    // Hosts give the factory their context before creating anything from it.
    if (FUnknownPtr<IPluginFactory3> factory3 (module.getFactory()); factory3 != nullptr)
        factory3->setHostContext (hostApplication);
}

std::unique_ptr<Vst3Instance> Vst3Host::createInstance() const
{
    return std::make_unique<Vst3Instance> (getFactory(), getHostContext());
}

} // namespace virelo::test
