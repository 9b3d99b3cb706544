# Warning flags for our own code only; JUCE and the system headers come in as system headers.
# In the program's own build a warning is an error, mended where it appears. The sanitizer
# builds instrument the code before the optimiser's warnings run, so those warnings there
# speak of the instrumentation and are left as warnings.
add_library(rvl_warnings INTERFACE)
target_compile_options(rvl_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wpedantic -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT RVL_SANITIZE AND NOT RVL_TSAN)
    target_compile_options(rvl_warnings INTERFACE -Werror)
endif()

# Almost every source of the program library and the tests includes JUCE's headers, and
# parsing them was most of a source's compile: each target parses them once instead.
set(RVL_PRECOMPILED_JUCE_HEADERS
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h> <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_devices/juce_audio_devices.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>)

# The test executables are linked by lld where it is installed (scripts/install-deps brings
# it): a test executable of the sanitizer build links in a quarter of the default linker's time.
find_program(RVL_LLD ld.lld)

# rvl_add_test (NAME SOURCES...): one gtest executable linked to the program library,
# its cases discovered by ctest.
function(rvl_add_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE rvl_core rvl_warnings rvl_test_support GTest::gtest GTest::gtest_main)
    # One header for all test executables: each of its copies took 320 MB of the build folder.
    if(RVL_PRECOMPILE_HEADERS)
        get_property(pch_owner GLOBAL PROPERTY RVL_TEST_PCH_OWNER)
        if(pch_owner)
            target_precompile_headers(${name} REUSE_FROM ${pch_owner})
        else()
            target_precompile_headers(${name} PRIVATE ${RVL_PRECOMPILED_JUCE_HEADERS} <gtest/gtest.h>)
            set_property(GLOBAL PROPERTY RVL_TEST_PCH_OWNER ${name})
        endif()
    endif()
    if(RVL_LLD)
        target_link_options(${name} PRIVATE -fuse-ld=lld)
    endif()
    if(name IN_LIST RVL_WINDOW_TEST_TARGETS)
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/with-display")
        add_dependencies(${name} rvl_xsettings)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

function(rvl_add_bench name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE rvl_core rvl_warnings benchmark::benchmark benchmark::benchmark_main)
    set_property(GLOBAL APPEND PROPERTY RVL_BENCHMARKS ${name})
endfunction()
