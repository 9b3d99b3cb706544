# The scanner tools of the library tests: an executable whose main dispatches the scanner
# switches exactly as the start-up does, a module that cannot load for a missing
# dependency, a module that crashes when a host enters it, one that aborts there and one
# whose factory leaves a daemon behind.

set(RVL_SCANNER_FIXTURE_SOURCE_DIR "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/scanner")
set(RVL_SCANNER_FIXTURE_DIR "${CMAKE_BINARY_DIR}/scanner-fixtures")

add_executable(rvl_scanner_host "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/ScannerHostMain.cpp")
target_link_libraries(rvl_scanner_host PRIVATE rvl_core rvl_warnings)

# The dependency lands outside every folder the loader searches.
add_library(rvl_scanner_gone SHARED "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/GoneLibrary.cpp")
set_target_properties(rvl_scanner_gone PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${RVL_SCANNER_FIXTURE_DIR}/not-installed")

add_library(rvl_scanner_needs_gone MODULE "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/NeedsGoneModule.cpp")
target_link_libraries(rvl_scanner_needs_gone PRIVATE rvl_scanner_gone)
set_target_properties(rvl_scanner_needs_gone PROPERTIES
    PREFIX ""
    OUTPUT_NAME "RvlNeedsGone"
    SKIP_BUILD_RPATH TRUE
    LIBRARY_OUTPUT_DIRECTORY "${RVL_SCANNER_FIXTURE_DIR}/RvlNeedsGone.vst3/Contents/x86_64-linux")

add_library(rvl_scanner_crash_on_load MODULE "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/CrashOnLoadModule.cpp")
set_target_properties(rvl_scanner_crash_on_load PROPERTIES
    PREFIX ""
    OUTPUT_NAME "RvlCrashOnLoad"
    LIBRARY_OUTPUT_DIRECTORY "${RVL_SCANNER_FIXTURE_DIR}/RvlCrashOnLoad.vst3/Contents/x86_64-linux")

add_library(rvl_scanner_abort_on_load MODULE "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/AbortOnLoadModule.cpp")
set_target_properties(rvl_scanner_abort_on_load PROPERTIES
    PREFIX ""
    OUTPUT_NAME "RvlAbortOnLoad"
    LIBRARY_OUTPUT_DIRECTORY "${RVL_SCANNER_FIXTURE_DIR}/RvlAbortOnLoad.vst3/Contents/x86_64-linux")

add_library(rvl_scanner_forks_daemon MODULE "${RVL_SCANNER_FIXTURE_SOURCE_DIR}/ForksDaemonModule.cpp")
set_target_properties(rvl_scanner_forks_daemon PROPERTIES
    PREFIX ""
    OUTPUT_NAME "RvlForksDaemon"
    LIBRARY_OUTPUT_DIRECTORY "${RVL_SCANNER_FIXTURE_DIR}/RvlForksDaemon.vst3/Contents/x86_64-linux")

add_custom_target(rvl_scanner_tools DEPENDS rvl_scanner_host rvl_scanner_needs_gone rvl_scanner_crash_on_load
    rvl_scanner_abort_on_load rvl_scanner_forks_daemon)

function(rvl_wire_scanner_consumers)
    foreach(consumer plugins_tests plugins_bench ui_tests)
        if(TARGET ${consumer})
            target_compile_definitions(${consumer} PRIVATE
                RVL_SCANNER_HOST="$<TARGET_FILE:rvl_scanner_host>"
                RVL_SCANNER_FIXTURE_DIR="${RVL_SCANNER_FIXTURE_DIR}")
            add_dependencies(${consumer} rvl_scanner_tools)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER CALL rvl_wire_scanner_consumers)
