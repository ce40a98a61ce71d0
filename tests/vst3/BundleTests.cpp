#include "helpers/Vst3Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The bundle as a Linux host's loader sees it: the libraries the plug-in asks for, where its run
// path sends the loader, and which copy of each library is loaded when the bundle is somewhere
// else than where it was built.
namespace virelo::test
{
namespace
{

namespace fs = std::filesystem;

/** What the loader reads in a shared object's dynamic section. */
struct DynamicSection
{
    std::string soname, runPath;
    std::vector<std::string> needed;
};

template <typename Value>
bool readAt (const std::vector<char>& bytes, uint64_t offset, Value& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof (Value))
        return false;

    std::memcpy (&value, bytes.data() + offset, sizeof (Value));
    return true;
}

/** The dynamic section of a 64-bit ELF file, or nothing when the file is not one. */
std::optional<DynamicSection> readDynamicSection (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    const std::vector<char> bytes { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };

    Elf64_Ehdr header;

    if (! readAt (bytes, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;

    const auto sectionAt = [&] (uint64_t index, Elf64_Shdr& section)
    {
        return readAt (bytes, header.e_shoff + index * header.e_shentsize, section);
    };

    for (uint64_t index = 0; index < header.e_shnum; ++index)
    {
        Elf64_Shdr dynamic, strings;

        if (! sectionAt (index, dynamic) || dynamic.sh_type != SHT_DYNAMIC || ! sectionAt (dynamic.sh_link, strings))
            continue;

        const auto text = [&] (uint64_t offset) -> std::string
        {
            const auto start = strings.sh_offset + offset;

            if (start >= bytes.size())
                return {};

            const auto* first = bytes.data() + start;
            return { first, std::find (first, bytes.data() + bytes.size(), '\0') };
        };

        DynamicSection result;
        Elf64_Dyn entry;

        for (uint64_t offset = 0; offset + sizeof (entry) <= dynamic.sh_size; offset += sizeof (entry))
        {
            if (! readAt (bytes, dynamic.sh_offset + offset, entry) || entry.d_tag == DT_NULL)
                break;

            if (entry.d_tag == DT_NEEDED)
                result.needed.push_back (text (entry.d_un.d_val));
            else if (entry.d_tag == DT_SONAME)
                result.soname = text (entry.d_un.d_val);
            else if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH)
                result.runPath = text (entry.d_un.d_val);
        }

        return result;
    }

    return std::nullopt;
}

/** The libraries, by the names a plug-in asks for, that every Linux desktop has: the C and C++
    runtimes, and zlib, libpng, FreeType, Fontconfig and expat, which every desktop's toolkits and
    fonts use. A plug-in that links any other shared library must carry it in its bundle. */
const std::set<std::string> everyDesktopHas { "ld-linux-x86-64.so.2", "libc.so.6", "libm.so.6", "libdl.so.2",
                                              "libpthread.so.0", "librt.so.1", "libstdc++.so.6", "libgcc_s.so.1",
                                              "libz.so.1", "libpng16.so.16", "libfreetype.so.6", "libfontconfig.so.1",
                                              "libexpat.so.1" };

/** The libraries the plug-in asks for that not every desktop has. */
std::vector<std::string> librariesToCarry (const DynamicSection& plugin)
{
    std::vector<std::string> names;
    std::copy_if (plugin.needed.begin(), plugin.needed.end(), std::back_inserter (names),
                  [] (const auto& name) { return everyDesktopHas.count (name) == 0; });
    return names;
}

TEST (Vst3Bundle, CarriesEachLibraryThatNotEveryDesktopHasAndSendsTheLoaderThere)
{
    const fs::path plugin = Vst3Module::builtPluginPath();
    const auto dynamic = readDynamicSection (plugin);
    ASSERT_TRUE (dynamic.has_value()) << plugin;

    // The plug-in's own folder, wherever the bundle is, and no folder of the machine it was built on.
    EXPECT_EQ (dynamic->runPath, "$ORIGIN");

    const auto carried = librariesToCarry (*dynamic);
    EXPECT_NE (std::find (carried.begin(), carried.end(), "libhwy.so.1"), carried.end());

    for (const auto& name : carried)
    {
        SCOPED_TRACE (name);
        const auto copy = readDynamicSection (plugin.parent_path() / name);
        ASSERT_TRUE (copy.has_value()) << "not in the bundle beside the plug-in";

        // The loader takes a library whose name is the one asked for.
        EXPECT_EQ (copy->soname, name);
    }
}

TEST (Vst3Bundle, ACopyOfTheBundleElsewhereLoadsTheLibrariesItCarries)
{
    const fs::path builtPlugin = Vst3Module::builtPluginPath();
    const auto bundle = builtPlugin.parent_path().parent_path().parent_path();
    const struct Elsewhere
    {
        Elsewhere()   { fs::remove_all (path); fs::create_directories (path); }
        ~Elsewhere()  { fs::remove_all (path); }

        const fs::path path = fs::temp_directory_path() / ("virelo-bundle-" + std::to_string (getpid()));
    } elsewhere;

    const auto copiedBundle = elsewhere.path / bundle.filename();
    const auto copiedPlugin = copiedBundle / fs::relative (builtPlugin, bundle);
    fs::copy (bundle, copiedBundle, fs::copy_options::recursive);

    const auto dynamic = readDynamicSection (copiedPlugin);
    ASSERT_TRUE (dynamic.has_value()) << copiedPlugin;

    // A namespace of its own, as in a fresh host process: nothing loaded before stands in for a
    // library the plug-in asks for.
    auto* handle = dlmopen (LM_ID_NEWLM, copiedPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    link_map* loaded = nullptr;
    ASSERT_EQ (dlinfo (handle, RTLD_DI_LINKMAP, &loaded), 0) << dlerror();

    while (loaded->l_prev != nullptr)
        loaded = loaded->l_prev;

    std::vector<fs::path> loadedFiles;

    for (; loaded != nullptr; loaded = loaded->l_next)
        loadedFiles.emplace_back (loaded->l_name);

    dlclose (handle);

    for (const auto& name : librariesToCarry (*dynamic))
    {
        SCOPED_TRACE (name);
        const auto file = std::find_if (loadedFiles.begin(), loadedFiles.end(),
                                        [&] (const auto& path) { return path.filename() == name; });
        ASSERT_NE (file, loadedFiles.end()) << "not loaded";
        EXPECT_TRUE (fs::equivalent (file->parent_path(), copiedPlugin.parent_path())) << "loaded from " << *file;
    }
}

} // namespace
} // namespace virelo::test
