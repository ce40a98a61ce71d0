# Run after the plug-in is linked, on Linux:
#     cmake -D "plugin=<the plug-in's file>" -P CarryLibraries.cmake
# Copies into the bundle, beside the plug-in, each shared library it links that not every Linux
# desktop has, under the name the plug-in asks for; the plug-in's run path ($ORIGIN) makes the
# loader take these copies before any of the system's.
cmake_minimum_required (VERSION 3.22)

# The libraries carried, by the names the plug-in asks for: Highway's, and the JPEG library that
# Debian's JUCE takes from the system (libjpeg.so.62, which Ubuntu's and Arch's desktops lack).
# Every other library the plug-in links (the C and C++ runtimes, zlib, libpng, FreeType,
# Fontconfig and expat) is on every desktop.
set (carried_names "^libhwy\\.so" "^libjpeg\\.so")

get_filename_component (bundle_libraries "${plugin}" DIRECTORY)

# Copies from an earlier build would be found first, through the run path: they go, so that each
# library is taken from where the system keeps it now.
file (GLOB earlier_copies "${bundle_libraries}/lib*.so*")

if (earlier_copies)
    file (REMOVE ${earlier_copies})
endif()

file (GET_RUNTIME_DEPENDENCIES
    LIBRARIES "${plugin}"
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR missing
    PRE_INCLUDE_REGEXES ${carried_names}
    PRE_EXCLUDE_REGEXES ".")

if (missing)
    message (FATAL_ERROR "The plug-in needs libraries that were not found: ${missing}")
endif()

# A library is found by the name the plug-in asks for, often a link to the versioned file; the
# copy takes the file's contents under that name.
foreach (library IN LISTS found)
    get_filename_component (name "${library}" NAME)
    file (COPY_FILE "${library}" "${bundle_libraries}/${name}")
endforeach()
