# The simulator's tests: the model in-process, the two driver libraries through dlopen at their
# real paths, and vtracker-serial as a child process on a real pseudo-terminal.
vlfw_test_uses_simulator(${test_target})
target_compile_definitions(${test_target} PRIVATE
  VLFW_SIM_README="${PROJECT_SOURCE_DIR}/src/sim/README.md")
