# The simulator's tests: the model in-process, the two driver libraries through dlopen at their
# real paths, and vtracker-serial as a child process on a real pseudo-terminal.
target_link_libraries(${test_target} PRIVATE vlfwsim)
add_dependencies(${test_target} ftd2xx_sim vlusb_sim)
target_compile_definitions(${test_target} PRIVATE
  VLFW_SIM_FTD2XX_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:ftd2xx_sim>"
  VLFW_SIM_VLUSB_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlusb_sim>")
if(TARGET vtracker-serial)  # Linux's; the Windows build has none
  add_dependencies(${test_target} vtracker-serial)
  target_compile_definitions(${test_target} PRIVATE
    VLFW_SIM_SERIAL_PATH="$<TARGET_FILE:vtracker-serial>")
endif()
target_compile_definitions(${test_target} PRIVATE
  VLFW_SIM_README="${PROJECT_SOURCE_DIR}/src/sim/README.md")
