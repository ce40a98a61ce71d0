# JUCE switches shared by every target that compiles JUCE modules, so that the plug-in,
# its tests and its benchmarks all see the same configuration.
add_library (virelo_juce_settings INTERFACE)
target_compile_definitions (virelo_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The tests build in Release, where JUCE's leak detector is off and its assertions are
# silent; the test build turns both on, so that an object left alive when a module or a
# test process ends is reported ("JUCE Assertion failure in juce_LeakedObjectDetector.h").
if (VIRELO_BUILD_TESTS)
    target_compile_definitions (virelo_juce_settings INTERFACE
        JUCE_CHECK_MEMORY_LEAKS=1
        JUCE_LOG_ASSERTIONS=1)
endif()

# Our own sources are held to a stricter standard than JUCE's: with VIRELO_WERROR on,
# any warning in them fails the build. Source properties belong to a directory, so each
# directory that compiles one of our files marks it.
function (virelo_mark_own_sources)
    if (VIRELO_WERROR)
        set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "-Werror")
    endif()
endfunction()

# JUCE's own headers are included as system headers, so that the warnings they raise
# under newer compilers are not mistaken for warnings in our code.
if (VIRELO_JUCE_SOURCE_DIR)
    set (VIRELO_JUCE_MODULES_DIR "${VIRELO_JUCE_SOURCE_DIR}/modules")
else()
    set (VIRELO_JUCE_MODULES_DIR "${JUCE_MODULES_DIR}")
endif()
target_include_directories (virelo_juce_settings SYSTEM INTERFACE "${VIRELO_JUCE_MODULES_DIR}")

# Compiles a target's sources with the plug-in's own include paths and definitions, so that
# tests and benchmarks that include the plug-in's headers see them as the plug-in does.
function (virelo_use_plugin_settings target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:VireloDelay,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:VireloDelay,COMPILE_DEFINITIONS>)
endfunction()
