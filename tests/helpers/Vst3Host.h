#pragma once

#include "helpers/Vst3Instance.h"
#include "helpers/Vst3Module.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <memory>
#include <string>

namespace virelo::test
{

/** What a host process holds of a plug-in module: the loaded module, with the host's context
    (IHostApplication) handed to its factory, from which it creates instances. Instances must be
    destroyed before their host. */
class Vst3Host
{
public:
    /** contextExtension, when given, is asked for every interface the context itself does not
        offer, as a Linux host offers its run loop (Linux::IRunLoop) through the context; it must
        outlive the host. */
    explicit Vst3Host (Steinberg::FUnknown* contextExtension = nullptr,
                       const std::string& binaryPath = Vst3Module::builtPluginPath());
    ~Vst3Host() = default;

    Vst3Host (const Vst3Host&) = delete;
    Vst3Host& operator= (const Vst3Host&) = delete;

    /** False when the module could not be loaded (see getError). */
    bool isLoaded() const noexcept { return module.getFactory() != nullptr; }
    const std::string& getError() const noexcept { return module.getError(); }

    Steinberg::IPluginFactory& getFactory() const { return *module.getFactory(); }
    Steinberg::Vst::IHostApplication& getHostContext() const { return *hostApplication; }

    /** A new instance, created, initialised and connected; check Vst3Instance::isValid. */
    std::unique_ptr<Vst3Instance> createInstance() const;

private:
    Steinberg::IPtr<Steinberg::Vst::HostApplication> hostApplication;
    Vst3Module module;
};

} // namespace virelo::test
