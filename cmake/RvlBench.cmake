# One benchmark executable per layout folder: FOLDER/bench/*.cpp and FOLDER/*/bench/*.cpp
# (ui/ has one subfolder per feature) -> FOLDER_bench.
foreach(folder IN LISTS RVL_LAYOUT_FOLDERS)
    file(GLOB_RECURSE bench_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/bench/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*/bench/*.cpp")
    if(bench_sources)
        rvl_add_bench(${folder}_bench ${bench_sources})
    endif()
endforeach()

# The dsp benchmark has a main of its own: it is also the chain process over a file that
# its chain benchmark times against sox's chain.
if(TARGET dsp_bench)
    get_target_property(dsp_bench_libraries dsp_bench LINK_LIBRARIES)
    list(REMOVE_ITEM dsp_bench_libraries benchmark::benchmark_main)
    set_property(TARGET dsp_bench PROPERTY LINK_LIBRARIES ${dsp_bench_libraries})
endif()

# The engine benchmark counts the heap allocations of the blocks it times; its JACK bench
# starts two dummy servers and, on the second, a do-nothing client in a process of its own;
# its sound-server bench runs its own PulseAudio server.
if(TARGET engine_bench)
    add_executable(rvl_do_nothing_jack_client "${CMAKE_SOURCE_DIR}/tests/tools/DoNothingJackClientMain.cpp")
    target_link_libraries(rvl_do_nothing_jack_client PRIVATE PkgConfig::RVL_JACK rvl_warnings)
    target_sources(engine_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/JackServer.cpp" "${CMAKE_SOURCE_DIR}/tests/support/PulseServer.cpp")
    target_compile_definitions(engine_bench PRIVATE
        RVL_DO_NOTHING_JACK_CLIENT="$<TARGET_FILE:rvl_do_nothing_jack_client>")
    add_dependencies(engine_bench rvl_do_nothing_jack_client)
endif()

# The music resampler is compared with libsamplerate's best converter; the peer is used
# by this benchmark only.
if(TARGET media_bench)
    pkg_check_modules(RVL_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
    target_link_libraries(media_bench PRIVATE PkgConfig::RVL_SAMPLERATE)
endif()

# The capture benchmark runs its own sound server.
if(TARGET io_bench)
    target_sources(io_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/PulseServer.cpp")
endif()

# The idle bench starts the built program on its own X server and JACK dummy server; the
# captured-players bench runs its own sound server.
if(TARGET ui_bench)
    target_sources(ui_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/JackServer.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/PulseServer.cpp")
endif()

get_property(rvl_benchmarks GLOBAL PROPERTY RVL_BENCHMARKS)
set(bench_commands)
foreach(b IN LISTS rvl_benchmarks)
    list(APPEND bench_commands COMMAND $<TARGET_FILE:${b}> --benchmark_counters_tabular=true)
endforeach()
if(bench_commands)
    add_custom_target(run_benchmarks ${bench_commands} DEPENDS ${rvl_benchmarks} USES_TERMINAL)
else()
    add_custom_target(run_benchmarks COMMAND ${CMAKE_COMMAND} -E echo "No benchmarks yet")
endif()
