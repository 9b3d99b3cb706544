# The program's own code: one static library over the layout folders.
set(RVL_LAYOUT_FOLDERS platform dsp storage plugins engine io media app ui diagnostics selfcheck)

include("${CMAKE_SOURCE_DIR}/cmake/RvlCoreSources.cmake")
rvl_core_sources("${CMAKE_SOURCE_DIR}" "${RVL_LAYOUT_FOLDERS}" RVL_CORE_SOURCES)

# An empty library is not allowed; this keeps the target valid while folders fill.
list(APPEND RVL_CORE_SOURCES "${CMAKE_SOURCE_DIR}/cmake/rvl_core_anchor.cpp")

add_library(rvl_core STATIC ${RVL_CORE_SOURCES})
target_include_directories(rvl_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(rvl_core PUBLIC rvl_juce PRIVATE rvl_warnings)
if(RVL_PRECOMPILE_HEADERS)
    target_precompile_headers(rvl_core PRIVATE ${RVL_PRECOMPILED_JUCE_HEADERS})
    # It asks JUCE for the X headers before its first include.
    set_source_files_properties("${CMAKE_SOURCE_DIR}/platform/BrokenDisplay.cpp" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endif()

# Application capture lists the desktop's windows. The X protocol library is opened with the
# first connection (platform/XcbLibrary), so only the headers are used here.
pkg_check_modules(RVL_CAPTURE_LIBS REQUIRED IMPORTED_TARGET xcb)
target_include_directories(rvl_core SYSTEM PUBLIC ${RVL_CAPTURE_LIBS_INCLUDE_DIRS})

# Thread-rule checks run wherever tests or debug builds can see them; a release build without
# tests leaves them out.
if(RVL_BUILD_TESTS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions(rvl_core PUBLIC RVL_CHECK_THREADS=1)
endif()

# The call feed and application capture speak to the sound server (PulseAudio, or PipeWire's
# pulse server). Its client library is opened on first use (platform/PulseLibrary), so only
# the headers are used here.
pkg_check_modules(RVL_PULSE REQUIRED IMPORTED_TARGET libpulse)
target_include_directories(rvl_core SYSTEM PUBLIC ${RVL_PULSE_INCLUDE_DIRS})

# Module fingerprints hash with the system's libcrypto (SHA extensions and AVX2 where present).
pkg_check_modules(RVL_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(rvl_core PUBLIC PkgConfig::RVL_CRYPTO)

# MP3 music and pads decode through the system's libmpg123 (media/Mp3AudioFormat), opened
# with the first MP3 file (platform/Mpg123Library), so only the headers are used here.
pkg_check_modules(RVL_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_include_directories(rvl_core SYSTEM PUBLIC ${RVL_MPG123_INCLUDE_DIRS})

# The update check speaks to libcurl itself, so a test can trust its own authority for one process.
# It opens the library on its first request (platform/HttpGet), so only the headers are used here.
pkg_check_modules(RVL_CURL REQUIRED IMPORTED_TARGET libcurl)
target_include_directories(rvl_core SYSTEM PRIVATE ${RVL_CURL_INCLUDE_DIRS})
