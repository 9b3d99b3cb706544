# The interface's embedded data: the three Be Vietnam Pro faces (fetched by
# scripts/fetch-fonts, run from scripts/install-deps) and the Vietnamese text table.
# A build without the faces stops here: it never falls back to another typeface.
set(RVL_FONT_DIR "${CMAKE_SOURCE_DIR}/.cache/fonts/be-vietnam-pro-0.4.1" CACHE PATH
    "Folder holding the Be Vietnam Pro faces of @expo-google-fonts/be-vietnam-pro 0.4.1")

set(rvl_font_faces
    "400Regular/BeVietnamPro_400Regular.ttf=cb6f53d6fd56316356c55b067474d9621c27b7182b124063b8f6eab6acef63bd"
    "500Medium/BeVietnamPro_500Medium.ttf=f493144cb53c78c6f0819bc9b73de274486618ac609bc92b3b79d4efc76f95c6"
    "600SemiBold/BeVietnamPro_600SemiBold.ttf=04db63d2a82dd4bb35ba25e00dab1d12febcd0e917856b174b71a24d6f0c9afa")

set(rvl_ui_asset_files)
foreach(entry IN LISTS rvl_font_faces)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 face)
    list(GET parts 1 expected)
    set(file "${RVL_FONT_DIR}/${face}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "The font face ${face} is missing from ${RVL_FONT_DIR}. "
            "Run scripts/install-deps (or make deps) to fetch the Be Vietnam Pro faces.")
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "The font face ${file} is not the expected build (SHA-256 ${actual}). "
            "Delete ${RVL_FONT_DIR} and run scripts/install-deps again.")
    endif()
    list(APPEND rvl_ui_asset_files "${file}")
endforeach()
list(APPEND rvl_ui_asset_files "${CMAKE_SOURCE_DIR}/ui/look/VietnameseTable.txt")

juce_add_binary_data(rvl_ui_assets NAMESPACE RvlAssets HEADER_NAME RvlAssets.h SOURCES ${rvl_ui_asset_files})
# JUCE's rule only depends on the list of files; an edited table must be embedded again.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_rvl_ui_assets/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${rvl_ui_asset_files})
target_compile_options(rvl_ui_assets PRIVATE -w)
target_link_libraries(rvl_core PRIVATE rvl_ui_assets)
