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
    if (FUnknownPtr<IPluginFactory3> factory3 (module.getFactory()); factory3 != nullptr)
        factory3->setHostContext (hostApplication);
}

std::unique_ptr<Vst3Instance> Vst3Host::createInstance() const
{
    return std::make_unique<Vst3Instance> (getFactory(), getHostContext());
}

} // namespace virelo::test
