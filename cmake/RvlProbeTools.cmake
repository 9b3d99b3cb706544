# A child that reports its own process set-up, so tests read every attribute a launch
# promises from inside the child rather than trusting the launcher's code.
add_executable(rvl_child_probe "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/probe/ChildProbeMain.cpp")
target_compile_definitions(rvl_test_support PUBLIC RVL_CHILD_PROBE="$<TARGET_FILE:rvl_child_probe>")
add_dependencies(rvl_test_support rvl_child_probe)

# A child that saves a project in a loop until it is killed (the kill -9 trials).
add_executable(rvl_project_save_loop "${CMAKE_SOURCE_DIR}/selfcheck/fixtures/savers/ProjectSaveLoopMain.cpp")
target_link_libraries(rvl_project_save_loop PRIVATE rvl_core rvl_warnings)
target_compile_definitions(ui_tests PRIVATE RVL_PROJECT_SAVE_LOOP="$<TARGET_FILE:rvl_project_save_loop>")
add_dependencies(ui_tests rvl_project_save_loop)
