# The program itself: one executable whose entry starts the application object; every
# other source of app/ is in the program library, where the app tests reach it too.
add_executable(Ravelinthorpe "${CMAKE_SOURCE_DIR}/app/Main.cpp")
target_link_libraries(Ravelinthorpe PRIVATE rvl_core rvl_warnings)
target_compile_definitions(Ravelinthorpe PRIVATE JUCE_MODAL_LOOPS_PERMITTED=1)

# The scanner child the program starts for its scans when it sits beside it: the same
# sources, linked for the scanner switches only. The framework's graphics code comes along
# with the plug-in format but opens its font and image libraries on first use, and a
# library nothing calls is not recorded, so a child loads the C++ runtime, zlib and
# libcrypto at start and nothing of the window's.
add_executable(Ravelinthorpe-scanner "${CMAKE_SOURCE_DIR}/app/ScannerMain.cpp"
    "${CMAKE_SOURCE_DIR}/platform/WindowLibraryForwards.cpp")
target_link_libraries(Ravelinthorpe-scanner PRIVATE rvl_core rvl_warnings)
target_link_options(Ravelinthorpe-scanner PRIVATE "LINKER:--as-needed")
# A program is never built without the scanner of its own build beside it.
add_dependencies(Ravelinthorpe Ravelinthorpe-scanner)

# The app tests start the built program as a child and run the library's scans through it;
# the scan bench times its children beside the test scanner host's.
function(rvl_wire_app_consumers)
    foreach(consumer app_tests plugins_tests plugins_bench ui_bench)
        if(TARGET ${consumer})
            target_compile_definitions(${consumer} PRIVATE RVL_PROGRAM_EXECUTABLE="$<TARGET_FILE:Ravelinthorpe>"
                RVL_PROGRAM_SCANNER_EXECUTABLE="$<TARGET_FILE:Ravelinthorpe-scanner>")
            add_dependencies(${consumer} Ravelinthorpe)
        endif()
    endforeach()
    if(TARGET app_tests)
        find_package(X11 REQUIRED)
        target_link_libraries(app_tests PRIVATE X11::X11)
    endif()
    # The library's scan tests once more with the program itself as every scanner child.
    if(TARGET plugins_tests)
        add_test(NAME plugins_scans_through_the_program
            COMMAND plugins_tests "--gtest_filter=ScannerChild.*:ScannerDispatch.*:VstLibraryIndexing.*:VstLibrary.*")
        set_tests_properties(plugins_scans_through_the_program PROPERTIES
            ENVIRONMENT "RVL_SCANNER_CHILD=$<TARGET_FILE:Ravelinthorpe>" LABELS unit TIMEOUT 900)
        # And with the small scanner the program starts beside it.
        add_test(NAME plugins_scans_through_the_program_scanner
            COMMAND plugins_tests "--gtest_filter=ScannerChild.*:ScannerDispatch.*:VstLibraryIndexing.*:VstLibrary.*")
        set_tests_properties(plugins_scans_through_the_program_scanner PROPERTIES
            ENVIRONMENT "RVL_SCANNER_CHILD=$<TARGET_FILE:Ravelinthorpe-scanner>" LABELS unit TIMEOUT 900)
    endif()
endfunction()
cmake_language(DEFER CALL rvl_wire_app_consumers)

