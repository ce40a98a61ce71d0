# JUCE switches shared by every target that compiles JUCE modules, so that the plug-in,
# its tests and its benchmarks all see the same configuration.
add_library (virelo_juce_settings INTERFACE)
target_compile_definitions (virelo_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

if (VIRELO_JUCE_SOURCE_DIR)
    set (VIRELO_JUCE_MODULES_DIR "${VIRELO_JUCE_SOURCE_DIR}/modules")
else()
    set (VIRELO_JUCE_MODULES_DIR "${JUCE_MODULES_DIR}")
endif()

# A JUCE that still has its splash screen (JUCE 7) shows it over the editor unless told not
# to; newer JUCE has none and warns about the switch.
if (EXISTS "${VIRELO_JUCE_MODULES_DIR}/juce_gui_basics/misc/juce_JUCESplashScreen.h")
    target_compile_definitions (virelo_juce_settings INTERFACE JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# The tests build in Release, where JUCE's leak detector is off and its assertions are
# silent; the test build turns both on, so that an object left alive when a module or a
# test process ends is reported ("JUCE Assertion failure in juce_LeakedObjectDetector.h").
if (VIRELO_BUILD_TESTS)
    target_compile_definitions (virelo_juce_settings INTERFACE
        JUCE_CHECK_MEMORY_LEAKS=1
        JUCE_LOG_ASSERTIONS=1)
endif()

# Our own sources are compiled with JUCE's recommended warnings, save two that newer JUCE
# and GCC bring and that do not point at faults of ours:
# - -Wfloat-equal (in JUCE 8's set, not in JUCE 7's): the code compares floats exactly
#   where it means to (values cached against the last input, exact zeros, bit-exact tests);
# - the "may be used after free" level of -Wuse-after-free (GCC 12): GCC reports it for
#   JUCE 8's HeapBlock in whichever of our files inlines it, although JUCE's headers are
#   system headers here; the level that reports certain uses stays on.
# With VIRELO_WERROR on, any other warning in them fails the build. Source properties belong
# to a directory, so each directory that compiles one of our files marks it.
include (CheckCXXCompilerFlag)
check_cxx_compiler_flag (-Wuse-after-free=1 VIRELO_HAS_USE_AFTER_FREE_LEVELS)

set (VIRELO_OWN_SOURCE_OPTIONS -Wno-float-equal)

if (VIRELO_HAS_USE_AFTER_FREE_LEVELS)
    list (APPEND VIRELO_OWN_SOURCE_OPTIONS -Wuse-after-free=1)
endif()

if (VIRELO_WERROR)
    list (APPEND VIRELO_OWN_SOURCE_OPTIONS -Werror)
endif()

function (virelo_mark_own_sources)
    set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "${VIRELO_OWN_SOURCE_OPTIONS}")
endfunction()

# JUCE's own headers are included as system headers, so that the warnings they raise
# under newer compilers are not mistaken for warnings in our code.
target_include_directories (virelo_juce_settings SYSTEM INTERFACE "${VIRELO_JUCE_MODULES_DIR}")

# Compiles a target's sources with the plug-in's own include paths and definitions, so that
# tests and benchmarks that include the plug-in's headers see them as the plug-in does.
function (virelo_use_plugin_settings target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:VireloDelay,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:VireloDelay,COMPILE_DEFINITIONS>)
endfunction()

# Compiles and links a target with the address and undefined-behaviour sanitizers.
function (virelo_enable_sanitizers target)
    set (sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options (${target} PRIVATE ${sanitizer_flags} -g)
    target_link_options (${target} PRIVATE ${sanitizer_flags})
endfunction()
