# Fuzzing of the readers of the program's own files.
#
# Normal build: storage_fuzz_replay runs the fuzz entry point over the seed corpus (and every
# crash input kept beside it) as an ordinary test, with whatever compiler builds the rest.
# Fuzz build (make fuzz): clang with -fsanitize=fuzzer-no-link,address,undefined on every
# target, and storage_fuzz linked against libFuzzer.

option(RVL_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(RVL_FUZZ_TARGET_SOURCE "${CMAKE_SOURCE_DIR}/storage/fuzz/StateReaderFuzz.cpp")
set(RVL_FUZZ_CORPUS "${CMAKE_SOURCE_DIR}/storage/fuzz/corpus")

if(RVL_BUILD_TESTS)
    add_executable(storage_fuzz_replay ${RVL_FUZZ_TARGET_SOURCE} "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(storage_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME StateReaderFuzz.replaysTheSeedCorpus COMMAND storage_fuzz_replay "${RVL_FUZZ_CORPUS}")
    set_tests_properties(StateReaderFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)

    add_executable(library_fuzz_replay "${CMAKE_SOURCE_DIR}/plugins/fuzz/LibraryReaderFuzz.cpp" "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(library_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME LibraryReaderFuzz.replaysTheSeedCorpus COMMAND library_fuzz_replay "${CMAKE_SOURCE_DIR}/plugins/fuzz/corpus")
    set_tests_properties(LibraryReaderFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)
endif()

# The JSON that comes from outside: control socket lines and the update check's release description.
set(RVL_CONTROL_LINE_FUZZ_SOURCE "${CMAKE_SOURCE_DIR}/ui/main/fuzz/ControlLineFuzz.cpp")
set(RVL_RELEASE_FUZZ_SOURCE "${CMAKE_SOURCE_DIR}/ui/settings/fuzz/ReleaseDescriptionFuzz.cpp")
if(RVL_BUILD_TESTS)
    add_executable(control_line_fuzz_replay ${RVL_CONTROL_LINE_FUZZ_SOURCE} "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(control_line_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME ControlLineFuzz.replaysTheSeedCorpus COMMAND control_line_fuzz_replay "${CMAKE_SOURCE_DIR}/ui/main/fuzz/control-corpus")
    set_tests_properties(ControlLineFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)

    add_executable(release_fuzz_replay ${RVL_RELEASE_FUZZ_SOURCE} "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(release_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME ReleaseDescriptionFuzz.replaysTheSeedCorpus COMMAND release_fuzz_replay "${CMAKE_SOURCE_DIR}/ui/settings/fuzz/release-corpus")
    set_tests_properties(ReleaseDescriptionFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)
endif()

if(RVL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "RVL_FUZZ needs clang (libFuzzer)")
    endif()
    add_executable(storage_fuzz ${RVL_FUZZ_TARGET_SOURCE})
    target_link_libraries(storage_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(storage_fuzz PRIVATE -fsanitize=fuzzer)

    add_executable(project_fuzz "${CMAKE_SOURCE_DIR}/storage/fuzz/ProjectReaderFuzz.cpp")
    target_link_libraries(project_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(project_fuzz PRIVATE -fsanitize=fuzzer)

    add_executable(library_fuzz "${CMAKE_SOURCE_DIR}/plugins/fuzz/LibraryReaderFuzz.cpp")
    target_link_libraries(library_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(library_fuzz PRIVATE -fsanitize=fuzzer)
endif()

if(RVL_FUZZ)
    add_executable(control_line_fuzz ${RVL_CONTROL_LINE_FUZZ_SOURCE})
    target_link_libraries(control_line_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(control_line_fuzz PRIVATE -fsanitize=fuzzer)

    add_executable(release_fuzz ${RVL_RELEASE_FUZZ_SOURCE})
    target_link_libraries(release_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(release_fuzz PRIVATE -fsanitize=fuzzer)
endif()

# The music and pad decoders (every format the media engine opens); the seed corpus also
# serves the media tests' crafted-file cases.
set(RVL_MEDIA_FUZZ_CORPUS "${CMAKE_SOURCE_DIR}/media/fuzz/corpus")
if(RVL_BUILD_TESTS)
    add_executable(media_fuzz_replay "${CMAKE_SOURCE_DIR}/media/fuzz/MediaDecoderFuzz.cpp" "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(media_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME MediaDecoderFuzz.replaysTheSeedCorpus COMMAND media_fuzz_replay "${RVL_MEDIA_FUZZ_CORPUS}")
    set_tests_properties(MediaDecoderFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)
    target_compile_definitions(media_tests PRIVATE RVL_MEDIA_FUZZ_CORPUS="${RVL_MEDIA_FUZZ_CORPUS}")
endif()
if(RVL_FUZZ)
    add_executable(media_fuzz "${CMAKE_SOURCE_DIR}/media/fuzz/MediaDecoderFuzz.cpp")
    target_link_libraries(media_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(media_fuzz PRIVATE -fsanitize=fuzzer)
endif()

# The running instance's side of the hand-off socket and the probes' settings file: replayed
# over their seeds in the normal build, fuzzed in the fuzz build.
set(RVL_HANDOVER_FUZZ_SOURCE "${CMAKE_SOURCE_DIR}/app/fuzz/HandOverFuzz.cpp")
set(RVL_PROBE_SETTINGS_FUZZ_SOURCE "${CMAKE_SOURCE_DIR}/app/fuzz/ProbeSettingsFuzz.cpp")
if(RVL_BUILD_TESTS)
    add_executable(handover_fuzz_replay ${RVL_HANDOVER_FUZZ_SOURCE} "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(handover_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME HandOverFuzz.replaysTheSeedCorpus COMMAND handover_fuzz_replay "${CMAKE_SOURCE_DIR}/app/fuzz/handover-corpus")
    set_tests_properties(HandOverFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)

    add_executable(probe_settings_fuzz_replay ${RVL_PROBE_SETTINGS_FUZZ_SOURCE} "${CMAKE_SOURCE_DIR}/storage/fuzz/ReplayMain.cpp")
    target_link_libraries(probe_settings_fuzz_replay PRIVATE rvl_core rvl_warnings)
    add_test(NAME ProbeSettingsFuzz.replaysTheSeedCorpus COMMAND probe_settings_fuzz_replay "${CMAKE_SOURCE_DIR}/app/fuzz/probe-settings-corpus")
    set_tests_properties(ProbeSettingsFuzz.replaysTheSeedCorpus PROPERTIES LABELS unit)
endif()
if(RVL_FUZZ)
    add_executable(handover_fuzz ${RVL_HANDOVER_FUZZ_SOURCE})
    target_link_libraries(handover_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(handover_fuzz PRIVATE -fsanitize=fuzzer)

    add_executable(probe_settings_fuzz ${RVL_PROBE_SETTINGS_FUZZ_SOURCE})
    target_link_libraries(probe_settings_fuzz PRIVATE rvl_core rvl_warnings)
    target_link_options(probe_settings_fuzz PRIVATE -fsanitize=fuzzer)
endif()
