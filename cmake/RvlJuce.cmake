# JUCE's modules compiled once into one static library shared by the program,
# every test executable and every tool. Fixture plug-ins get their own compile.

pkg_check_modules(RVL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(RVL_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(RVL_JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(RVL_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

add_library(rvl_juce STATIC)

target_link_libraries(rvl_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_cryptography
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::RVL_CODECS
        PkgConfig::RVL_JACK
        PkgConfig::RVL_IMAGES)

target_compile_definitions(rvl_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_AU=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XCURSOR=1
        JUCE_USE_XSHM=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_CHECK_MEMORY_LEAKS=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:rvl_juce,COMPILE_DEFINITIONS>)

# libcurl is opened on first use rather than linked: every process, a scanner child
# above all, would otherwise pay for loading it and its TLS stack at start-up.
target_include_directories(rvl_juce SYSTEM PRIVATE ${RVL_CURL_INCLUDE_DIRS})

target_include_directories(rvl_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:rvl_juce,INCLUDE_DIRECTORIES>)

# JUCE's own code is not ours to warn about.
target_compile_options(rvl_juce PRIVATE -w)

# The JACK client is registered under the program's name (JUCE's default is its own).
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    TARGET_DIRECTORY rvl_juce PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Ravelinthorpe\"")
