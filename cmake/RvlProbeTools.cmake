# A child that reports its own process set-up, so tests read every attribute a launch
# promises from inside the child rather than trusting the launcher's code.
add_executable(rvl_child_probe "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/probe/ChildProbeMain.cpp")
target_compile_definitions(rvl_test_support PUBLIC RVL_CHILD_PROBE="$<TARGET_FILE:rvl_child_probe>")
add_dependencies(rvl_test_support rvl_child_probe)
