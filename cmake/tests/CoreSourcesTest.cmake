# cmake -DWORK=<empty folder> -P CoreSourcesTest.cmake: the program library's sources are
# found in a tree that itself lies below folders named tests, fuzz, bench and fixtures.
include("${CMAKE_CURRENT_LIST_DIR}/../RvlCoreSources.cmake")
set(root "${WORK}/tests/fuzz/bench/fixtures/clone")
file(REMOVE_RECURSE "${WORK}/tests")
set(kept platform/Files.cpp platform/Files.h app/App.cpp app/MainWindowTools.cpp ui/main/MainComponent.cpp)
set(left platform/tests/FilesTests.cpp ui/main/tests/X.cpp ui/bench/B.cpp storage/fuzz/F.cpp
    plugins/fixtures/P.cpp app/Main.cpp app/ScannerMain.cpp platform/WindowLibraryForwards.cpp)
foreach(file IN LISTS kept left)
    file(WRITE "${root}/${file}" "")
endforeach()
rvl_core_sources("${root}" "platform;app;ui;storage;plugins" found)
list(TRANSFORM kept PREPEND "${root}/")
list(SORT kept)
list(SORT found)
file(REMOVE_RECURSE "${WORK}/tests")
if(NOT found STREQUAL kept)
    message(FATAL_ERROR "found:\n${found}\nwanted:\n${kept}")
endif()
