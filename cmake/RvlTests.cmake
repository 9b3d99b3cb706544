# Test support shared by every test executable (allocation counting, temp folders).
file(GLOB RVL_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
add_library(rvl_test_support OBJECT ${RVL_TEST_SUPPORT_SOURCES} "${CMAKE_SOURCE_DIR}/cmake/rvl_core_anchor_tests.cpp")
target_link_libraries(rvl_test_support PUBLIC rvl_core GTest::gtest PRIVATE rvl_warnings)

# Tests that show windows or talk to the X server each get an X server of their own
# (scripts/with-display), with a settings manager on it (rvl_xsettings, beside the test
# executables) so that JUCE never forks gsettings inside a test. The other test processes
# get a display name no client opens (tests/support/DisplayGuard), so a test that needs a
# server and is missing here fails however the suite is run.
set(RVL_WINDOW_TEST_TARGETS ui_tests diagnostics_tests selfcheck_tests app_tests platform_tests)
find_package(X11 REQUIRED)
add_executable(rvl_xsettings "${CMAKE_SOURCE_DIR}/tests/tools/XSettingsManagerMain.cpp")
target_link_libraries(rvl_xsettings PRIVATE X11::X11 rvl_warnings)

# One gtest executable per layout folder: FOLDER/tests/**/*.cpp and FOLDER/*/tests/**/*.cpp
# (ui/ has one subfolder per feature) -> FOLDER_tests.
foreach(folder IN LISTS RVL_LAYOUT_FOLDERS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*/tests/*.cpp")
    if(test_sources)
        rvl_add_test(${folder}_tests ${test_sources})
        list(APPEND RVL_GTEST_TARGETS ${folder}_tests)
    endif()
endforeach()

# GCC 12 keeps no diagnostic pragma in a precompiled header, so libstdc++'s own silencing of
# -Warray-bounds in char_traits.h is lost there; this source's 200 kB string trips it at -O3.
if(RVL_PRECOMPILE_HEADERS)
    set_source_files_properties("${CMAKE_SOURCE_DIR}/app/tests/CommandLineTests.cpp" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endif()

file(GLOB support_test_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support_tests/*.cpp")
rvl_add_test(support_tests ${support_test_sources})
list(APPEND RVL_GTEST_TARGETS support_tests)

# Every suite with "Jack" in its name runs on a real JACK server and takes the machine's one
# JACK turn (tests/support/JackServer). ctest runs those tests one at a time, so a run's own
# JACK tests queue here instead of filling ctest's parallel slots while they wait on the
# file lock, which then orders only the runs of other worktrees. The plug-in suites whose time
# bounds are their own ("...SerialPluginSuites.") run alone, so that the load of parallel tests
# does not decide them, and the suites that run the engine's callback on threads of their own
# run one at a time, so that their timing figures do not measure each other.
set(RVL_JACK_TURN_SCRIPT "${CMAKE_BINARY_DIR}/rvl_jack_turn.cmake")
file(WRITE "${RVL_JACK_TURN_SCRIPT}" "foreach(target IN ITEMS ${RVL_GTEST_TARGETS})
    foreach(test IN LISTS \${target}_TESTS)
        # The stalled-probe suite holds the turn only to start its server, then waits 90 s
        # on it stopped, beside the other JACK tests. Two tests start a JACK server under a
        # suite named for what they check.
        if((test MATCHES \"^[A-Za-z]*Jack[A-Za-z]*\\\\.\" AND NOT test MATCHES \"^ProgramProbesOnStalledJack\\\\.\")
           OR test MATCHES \"^ProgramThreadNames\\\\.[A-Za-z]*OnJack\" OR test MATCHES \"^ProgramModesWithoutAWindow\\\\.\")
            set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK rvl_jack_server)
        endif()
        if(test MATCHES \"^[A-Za-z]*SerialPluginSuites\\\\.\")
            set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK rvl_serial_plugin_suites RUN_SERIAL TRUE)
        endif()
        if(test MATCHES \"^Program(VstEditor|VstFault|PluginProfile|AppInsert)SelfTest\\\\.\")
            set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK rvl_plugin_thread_suites)
        endif()
        # The profiler's passing run judges a budget of microseconds per block: it runs alone.
        if(test MATCHES \"^ProgramPluginProfileSelfTest\\\\.profiles\")
            set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)
        endif()
        # The table of every switch run twice keeps the same turns for the same suites; its
        # library and plug-in check cases run alone too, as their scanner children have deadlines.
        if(test MATCHES \"^EverySwitch/SuiteReruns\\\\..*/(scannerbenchmark|scannerreliabilityselftest|checkpoint6selftest|c6extensionselftest|pluginlibraryselftest|stage5plugincheck)( |$)\")
            set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK rvl_serial_plugin_suites RUN_SERIAL TRUE)
        endif()
        if(test MATCHES \"^EverySwitch/SuiteReruns\\\\..*/(vsteditorselftest|vstfaultselftest|pluginprofileselftest|appinsertselftest)( |$)\")
            set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK rvl_plugin_thread_suites)
        endif()
        if(test MATCHES \"^EverySwitch/SuiteReruns\\\\..*/pluginprofileselftest( |$)\")
            set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)
        endif()
        # The tooltip test moves the X pointer between its windows: on the run's one X server
        # no other test's window may lie under it.
        if(test MATCHES \"^TooltipsTest\\\\.\")
            set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${RVL_JACK_TURN_SCRIPT}")

# Under ThreadSanitizer the program runs several times slower and every instrumented process
# ends more slowly, so a few tests cannot hold there for a reason that is not a race. Each is
# labelled with its reason and disabled in that build only (ctest lists them as not run); the
# line above each says why.
if(RVL_TSAN)
    set(RVL_TSAN_SKIP_SCRIPT "${CMAKE_BINARY_DIR}/rvl_tsan_skips.cmake")
    file(WRITE "${RVL_TSAN_SKIP_SCRIPT}" "set(timed
    # the voice EQ suite's full run needs longer than its program test's limit of 240 s
    ProgramVoiceEqSelfTest.passesEveryCheckAndLeavesTheUsersFoldersAlone
    # the same full run, twice into one folder
    ProgramVoiceEqSelfTest.aSecondRunIntoTheSameFolderFailsAtItsFirstSessionProject
    # the library suite keeps search within 500 ms while it indexes
    ProgramPluginSuites.theLibrarySuitePassesWithItsRestartChildAndOneProgressLinePerCheck
    # the same suite and its 500 ms search, run again into its own folder
    ProgramPluginSuites.aSecondLibraryRunIntoItsOwnFolderPassesAgainBelowTheFirstRunsLines
    # the voice EQ suite's full run, twice, against the twice-run table's limit of 300 s a run
    \"EverySwitch/SuiteReruns.aSecondRunIntoItsOwnFolderDoesWhatItsRuleSaysAndNoRunReachesJackOrTheUsersFolders/voiceeqselftest  # GetParam() = --voice-eq-selftest\")
foreach(target IN ITEMS ${RVL_GTEST_TARGETS})
    foreach(test IN LISTS \${target}_TESTS)
        list(FIND timed \"\${test}\" timedAt)
        if(NOT timedAt EQUAL -1)
            set_tests_properties(\"\${test}\" PROPERTIES LABELS \"unit;tsan-times-the-machine\" DISABLED TRUE)
        endif()
    endforeach()
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${RVL_TSAN_SKIP_SCRIPT}")
endif()

# The library's source rules in a tree that lies below folders they leave out by name.
add_test(NAME BuildSources.theProgramLibraryKeepsEverySourceOfACloneBelowAFolderNamedTests
    COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/core-sources-test -P "${CMAKE_SOURCE_DIR}/cmake/tests/CoreSourcesTest.cmake")
set_tests_properties(BuildSources.theProgramLibraryKeepsEverySourceOfACloneBelowAFolderNamedTests PROPERTIES LABELS unit)
