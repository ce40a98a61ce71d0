#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

namespace virelo::test
{

/** Loads a VST3 module's shared object the way a Linux host does: dlopen, ModuleEntry,
    GetPluginFactory. Everything is released again, in reverse order, on destruction. */
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& binaryPath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    /** The factory, or nullptr when loading failed (see getError). */
    Steinberg::IPluginFactory* getFactory() const noexcept { return factory; }
    const std::string& getError() const noexcept { return error; }

    /** The path of the module binary that the tests build. */
    static std::string builtPluginPath();

private:
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    std::string error;
};

} // namespace virelo::test
