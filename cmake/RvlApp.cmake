# The program itself: one executable whose entry starts the application object; every
# other source of app/ is in the program library, where the app tests reach it too.
add_executable(Ravelinthorpe "${CMAKE_SOURCE_DIR}/app/Main.cpp")
target_link_libraries(Ravelinthorpe PRIVATE rvl_core rvl_warnings)
target_compile_definitions(Ravelinthorpe PRIVATE JUCE_MODAL_LOOPS_PERMITTED=1)

# The app tests start the built program as a child and run the library's scans through it;
# the scan bench times its children beside the test scanner host's.
function(rvl_wire_app_consumers)
    foreach(consumer app_tests plugins_tests plugins_bench ui_bench)
        if(TARGET ${consumer})
            target_compile_definitions(${consumer} PRIVATE RVL_PROGRAM_EXECUTABLE="$<TARGET_FILE:Ravelinthorpe>")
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
    endif()
endfunction()
cmake_language(DEFER CALL rvl_wire_app_consumers)

