# The plug-in load suites' fixtures: "RvlInitDll", a bundle whose module is not a plain
# Linux VST3 module, for the load suite's "--plugin", and the tool that writes the load
# profile's projects.

set(RVL_LOAD_FIXTURE_SOURCE_DIR "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/load")
set(RVL_LOAD_FIXTURE_DIR "${CMAKE_BINARY_DIR}/load-fixtures")

add_library(rvl_load_init_dll MODULE "${RVL_LOAD_FIXTURE_SOURCE_DIR}/InitDllModule.cpp")
set_target_properties(rvl_load_init_dll PROPERTIES
    PREFIX ""
    OUTPUT_NAME "RvlInitDll"
    LIBRARY_OUTPUT_DIRECTORY "${RVL_LOAD_FIXTURE_DIR}/RvlInitDll.vst3/Contents/x86_64-linux")

function(rvl_wire_load_fixture_consumers)
    if(TARGET app_tests)
        target_compile_definitions(app_tests PRIVATE RVL_INIT_DLL_BUNDLE="${RVL_LOAD_FIXTURE_DIR}/RvlInitDll.vst3")
        target_compile_definitions(app_tests PRIVATE RVL_FIXTURE_PROJECT_TOOL="$<TARGET_FILE:rvl_fixture_project>")
        add_dependencies(app_tests rvl_load_init_dll rvl_fixture_project)
    endif()
endfunction()
cmake_language(DEFER CALL rvl_wire_load_fixture_consumers)

# The load profile's projects, written through the program's own codec.
add_executable(rvl_fixture_project "${RVL_LOAD_FIXTURE_SOURCE_DIR}/FixtureProjectMain.cpp")
target_link_libraries(rvl_fixture_project PRIVATE rvl_core rvl_warnings)
