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

# rvl_add_test (NAME SOURCES...): one gtest executable linked to the program library,
# its cases discovered by ctest.
function(rvl_add_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE rvl_core rvl_warnings rvl_test_support GTest::gtest GTest::gtest_main)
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
