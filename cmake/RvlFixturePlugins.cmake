# Fixture VST3 plug-ins for the hosting tests: real bundles
# "NAME.vst3/Contents/x86_64-linux/NAME.so" built with juce_add_plugin.
#
# They do not use rvl_juce: a plug-in carries its own copy of JUCE, as any third-party
# plug-in would. To keep the compile lean, JUCE's modules are compiled once into
# rvl_fixture_juce (hidden visibility, position independent) and every fixture links it;
# each fixture compiles only its own processor and JUCE's VST3 wrapper.

set(RVL_FIXTURE_SOURCE_DIR "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/plugins")
set(RVL_FIXTURE_OUTPUT_DIR "${CMAKE_BINARY_DIR}/fixture-plugins")
set(RVL_FIXTURE_PLUGIN_DIR "${RVL_FIXTURE_OUTPUT_DIR}/VST3")

# One set of JUCE options for the shared compile and every wrapper, so that both see
# the same class layouts.
set(RVL_FIXTURE_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_CHECK_MEMORY_LEAKS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    JUCE_MODULE_AVAILABLE_juce_graphics=1
    JUCE_MODULE_AVAILABLE_juce_gui_basics=1
    JUCE_MODULE_AVAILABLE_juce_gui_extra=1
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1
    JUCE_MODULE_AVAILABLE_juce_audio_processors=1
    JUCE_MODULE_AVAILABLE_juce_audio_plugin_client=1
    JucePlugin_Build_VST3=1
    JucePlugin_Build_VST=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0
    JucePlugin_Build_Standalone=0
    JucePlugin_Build_Unity=0
    JucePlugin_Build_LV2=0)

add_library(rvl_fixture_juce STATIC)
target_link_libraries(rvl_fixture_juce
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags PkgConfig::RVL_IMAGES)
target_compile_definitions(rvl_fixture_juce PUBLIC ${RVL_FIXTURE_JUCE_DEFINITIONS})
target_compile_options(rvl_fixture_juce PRIVATE -w)
if(RVL_SANITIZE)
    # The plug-in's own copy of JUCE is not what the sanitizer build examines, and
    # instrumented it was the heaviest compile of that build. Each fixture's processor and
    # VST3 wrapper, which touch the buffers the host hands over, stay instrumented.
    set_property(TARGET rvl_fixture_juce PROPERTY COMPILE_OPTIONS -w -O1 -g0)
endif()
set_target_properties(rvl_fixture_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

set(RVL_FIXTURE_TARGETS)

# rvl_add_fixture_plugin (TARGET PRODUCT CODE SOURCE [SYNTH] [COMPANY name]
#     [MANUFACTURER code] [VERSION x.y.z]): one fixture bundle. The company and the
# four-character manufacturer code default to our own fixtures'; a JUCE module's VST3
# class ID is ABCDEF01 9182FAEB followed by the manufacturer and plug-in codes.
function(rvl_add_fixture_plugin target product code source)
    cmake_parse_arguments(FX "SYNTH" "COMPANY;MANUFACTURER;VERSION" "" ${ARGN})
    if(NOT FX_COMPANY)
        set(FX_COMPANY "Ravelinthorpe Fixtures")
    endif()
    if(NOT FX_MANUFACTURER)
        set(FX_MANUFACTURER Rvlf)
    endif()
    if(NOT FX_VERSION)
        set(FX_VERSION 1.0.0)
    endif()
    if(FX_SYNTH)
        set(synth_args IS_SYNTH TRUE NEEDS_MIDI_INPUT TRUE VST3_CATEGORIES Instrument Synth)
    else()
        set(synth_args IS_SYNTH FALSE NEEDS_MIDI_INPUT FALSE VST3_CATEGORIES Fx)
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${product}"
        PLUGIN_NAME "${product}"
        COMPANY_NAME "${FX_COMPANY}"
        PLUGIN_MANUFACTURER_CODE ${FX_MANUFACTURER}
        PLUGIN_CODE ${code}
        VERSION ${FX_VERSION}
        FORMATS VST3
        ${synth_args}
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        VST3_CAN_REPLACE_VST2 FALSE)

    target_sources(${target} PRIVATE
        "${RVL_FIXTURE_SOURCE_DIR}/FixtureProcessor.cpp"
        "${RVL_FIXTURE_SOURCE_DIR}/${source}")
    target_include_directories(${target} PRIVATE
        "${CMAKE_SOURCE_DIR}"
        $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:juce::juce_audio_processors,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:juce::juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE ${RVL_FIXTURE_JUCE_DEFINITIONS})
    target_compile_options(${target} PRIVATE -w)
    target_link_libraries(${target} PRIVATE rvl_fixture_juce)
    # Like any plug-in, a fixture exports only its module entry points: not even the
    # template instances of the standard library that hidden visibility leaves public.
    target_link_options(${target}_VST3 PRIVATE "LINKER:--exclude-libs,ALL"
        "LINKER:--version-script=${RVL_FIXTURE_SOURCE_DIR}/ModuleExports.map")
    set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS "${RVL_FIXTURE_SOURCE_DIR}/ModuleExports.map")
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY "${RVL_FIXTURE_OUTPUT_DIR}"
        ARCHIVE_OUTPUT_DIRECTORY "${RVL_FIXTURE_OUTPUT_DIR}/archive/${target}")

    set(RVL_FIXTURE_TARGETS ${RVL_FIXTURE_TARGETS} ${target}_VST3 PARENT_SCOPE)
endfunction()

rvl_add_fixture_plugin(rvl_fixture_gain         RvlGain        Fgai GainFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_latency      RvlLatency     Flat LatencyFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_throwing     RvlThrowing    Fthr ThrowingFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_mono         RvlMono        Fmon MonoFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_monotostereo RvlMonoToStereo Fm2s MonoToStereoFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_synth        RvlSynth       Fsyn SynthFixture.cpp SYNTH)
rvl_add_fixture_plugin(rvl_fixture_slowstart    RvlSlowStart   Fslo SlowStartFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_singleton    RvlSingleton   Fsgl SingletonFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_params       RvlParams      Fpar ParamsFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_stall        RvlStall       Fstl StallFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_crash        RvlCrash       Fcrs CrashFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_witheditor   RvlWithEditor  Fedt WithEditorFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_failprepare  RvlFailPrepare Ffpr FailingPrepareFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_smalleditor  RvlSmallEditor Fsme SmallEditorFixture.cpp)
rvl_add_fixture_plugin(rvl_fixture_latencydelay RvlLatencyDelay Fldl LatencyDelayFixture.cpp)
# The one test effect of the self-test suites: "<build>/fixture-plugins/VST3/Ravelinthorpe Test Effect.vst3".
rvl_add_fixture_plugin(rvl_fixture_testeffect "Ravelinthorpe Test Effect" Ftst TestEffectFixture.cpp COMPANY Velquist MANUFACTURER Vlqt)
# A second module of the same effect under its own name and class, for the suites that need
# another module that validates. It lies apart, so that the suites that index the fixture
# folder as a whole and search for the test effect by name find it alone:
# "<build>/fixture-plugins/apart/VST3/Ravelinthorpe Test Effect B.vst3".
rvl_add_fixture_plugin(rvl_fixture_testeffectb "Ravelinthorpe Test Effect B" Ftsb TestEffectFixture.cpp COMPANY Velquist MANUFACTURER Vlqt)
set_target_properties(rvl_fixture_testeffectb PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${RVL_FIXTURE_OUTPUT_DIR}/apart")
# Our own stand-in for another maker's "Clear": its class ID is ABCDEF019182FAEB5370746E636C6572.
rvl_add_fixture_plugin(rvl_fixture_clear Clear cler ClearFixture.cpp COMPANY "Ravelinthorpe Fixtures" MANUFACTURER Sptn VERSION 1.1.1)

add_custom_target(rvl_fixture_plugins DEPENDS ${RVL_FIXTURE_TARGETS})

# The plug-in tests and benchmarks find the bundles through this folder. The benchmarks
# are declared after the tests, so the wiring waits for the end of the configuration.
function(rvl_wire_fixture_consumers)
    foreach(consumer plugins_tests plugins_bench engine_tests ui_tests ui_bench selfcheck_tests selfcheck_bench app_tests)
        if(TARGET ${consumer})
            target_compile_definitions(${consumer} PRIVATE RVL_FIXTURE_PLUGIN_DIR="${RVL_FIXTURE_PLUGIN_DIR}")
            add_dependencies(${consumer} rvl_fixture_plugins)
        endif()
    endforeach()
    # The engine, fixture-device and program tests load the same bundles through the
    # plug-in tests' lookup.
    foreach(consumer engine_tests selfcheck_tests app_tests)
        if(TARGET ${consumer})
            target_sources(${consumer} PRIVATE "${CMAKE_SOURCE_DIR}/plugins/tests/FixturePlugins.cpp")
        endif()
    endforeach()
    # The rack tests load them too, and index them with the library tests' scanner host.
    if(TARGET ui_tests)
        target_sources(ui_tests PRIVATE "${CMAKE_SOURCE_DIR}/plugins/tests/FixturePlugins.cpp"
            "${CMAKE_SOURCE_DIR}/plugins/tests/LibraryTestSupport.cpp"
            "${CMAKE_SOURCE_DIR}/plugins/tests/ScannerTestSupport.cpp")
    endif()
endfunction()
cmake_language(DEFER CALL rvl_wire_fixture_consumers)

# The quality self-test's "--library-cache" fixture beside the test effect: the program's
# own scanner child indexes the bundle.
add_executable(rvl_library_cache_tool "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/librarycache/LibraryCacheMain.cpp")
target_link_libraries(rvl_library_cache_tool PRIVATE rvl_core rvl_warnings)
set(RVL_TEST_EFFECT_LIBRARY_CACHE "${RVL_FIXTURE_PLUGIN_DIR}/RvlTestEffect-library-cache.xml")
add_custom_command(OUTPUT "${RVL_TEST_EFFECT_LIBRARY_CACHE}"
    COMMAND rvl_library_cache_tool "$<TARGET_FILE:Ravelinthorpe>" "${RVL_FIXTURE_PLUGIN_DIR}/Ravelinthorpe Test Effect.vst3"
        "${RVL_TEST_EFFECT_LIBRARY_CACHE}"
    DEPENDS rvl_library_cache_tool Ravelinthorpe Ravelinthorpe-scanner rvl_fixture_testeffect_VST3
    COMMENT "Indexing the test effect into its library cache"
    VERBATIM)
add_custom_target(rvl_fixture_library_cache ALL DEPENDS "${RVL_TEST_EFFECT_LIBRARY_CACHE}")
