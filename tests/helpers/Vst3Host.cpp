#include "helpers/Vst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>

namespace virelo::test
{

using namespace Steinberg;

Vst3Host::Vst3Host (const std::string& binaryPath)
    : hostApplication (owned (new Vst::HostApplication())),
      module (binaryPath)
{
    // Hosts give the factory their context before creating anything from it.
    if (auto* factory = module.getFactory())
    {
        IPluginFactory3* factory3 = nullptr;

        if (factory->queryInterface (IPluginFactory3::iid, (void**) &factory3) == kResultOk)
        {
            factory3->setHostContext (hostApplication);
            factory3->release();
        }
    }
}

std::unique_ptr<Vst3Instance> Vst3Host::createInstance() const
{
    return std::make_unique<Vst3Instance> (getFactory(), getHostContext());
}

} // namespace virelo::test
