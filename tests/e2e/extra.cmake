# End-to-end: vlfw against virtual trackers, reached as hardware is: the simulated driver
# libraries through dlopen, and vtracker-serial on a real pseudo-terminal.
vlfw_test_uses_simulator(${test_target})
add_dependencies(${test_target} vlfw)
target_compile_definitions(${test_target} PRIVATE
  VLFW_EXE="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfw>")
