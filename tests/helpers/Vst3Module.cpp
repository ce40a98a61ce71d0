/*
 * Loads a plug-in binary with dlopen, resolves its ModuleEntry and GetPluginFactory exports, calls
 * ModuleEntry with the handle and keeps the factory it returns. Any failure stops the constructor
 * early with a message in error. The destructor undoes only the steps that succeeded, in reverse
 * order.
 */
#include "helpers/Vst3Module.h"

#include <dlfcn.h>

namespace virelo::test
{

namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

    template <typename Function>
    Function findSymbol (void* handle, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (handle, name));
    }
} // namespace

Vst3Module::Vst3Module (const std::string& binaryPath)
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved reference fails here rather
    // than at a later call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return;
    }

    auto moduleEntry = findSymbol<ModuleEntryFunction> (handle, "ModuleEntry");
    auto getFactory = findSymbol<GetFactoryFunction> (handle, "GetPluginFactory");

    if (moduleEntry == nullptr || getFactory == nullptr)
    {
        error = "missing ModuleEntry or GetPluginFactory";
        return;
    }

    if (! moduleEntry (handle))
    {
        error = "ModuleEntry returned false";
        return;
    }

    // Set before the factory check, so ModuleExit still runs even when GetPluginFactory returns
    // null.
    entered = true;
    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned nullptr";
}

Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();

    if (entered)
        if (auto moduleExit = findSymbol<ModuleExitFunction> (handle, "ModuleExit"))
            moduleExit();

    if (handle != nullptr)
        dlclose (handle);
}

std::string Vst3Module::builtPluginPath()
{
    return VIRELO_VST3_BINARY;
}

} // namespace virelo::test
