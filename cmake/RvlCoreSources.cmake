# rvl_core_sources (ROOT FOLDERS OUT): the program library's sources below ROOT's layout
# folders, without tests, benchmarks, fuzz targets, fixtures and the executables' entries.
# The rules read paths relative to ROOT: a clone inside a folder named like one left out
# (~/tests/ravelinthorpe) must not lose every source.
function(rvl_core_sources root folders out)
    set(sources)
    # A script (the rules' own test) cannot ask for a new configure.
    set(depends CONFIGURE_DEPENDS)
    if(CMAKE_SCRIPT_MODE_FILE)
        set(depends)
    endif()
    foreach(folder IN LISTS folders)
        file(GLOB_RECURSE folder_sources RELATIVE "${root}" ${depends} "${root}/${folder}/*.cpp" "${root}/${folder}/*.h")
        list(FILTER folder_sources EXCLUDE REGEX "(^|/)(tests|bench|fuzz|fixtures)/")
        # The process entry belongs to the executable alone, so test executables keep their own main.
        list(FILTER folder_sources EXCLUDE REGEX "^app/(Scanner)?Main\\.cpp$")
        # The small scanner child's own: the graphics libraries opened on first use.
        list(FILTER folder_sources EXCLUDE REGEX "^platform/WindowLibraryForwards\\.cpp$")
        list(TRANSFORM folder_sources PREPEND "${root}/")
        list(APPEND sources ${folder_sources})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
