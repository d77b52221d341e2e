# End-to-end: vlfw against virtual trackers, reached as hardware is: the simulated driver
# libraries through dlopen, and vtracker-serial on a real pseudo-terminal.
target_link_libraries(${test_target} PRIVATE vlfwsim)
add_dependencies(${test_target} vlfw ftd2xx_sim vlusb_sim vtracker-serial)
target_compile_definitions(${test_target} PRIVATE
  VLFW_EXE="$<TARGET_FILE:vlfw>"
  VLFW_SIM_FTD2XX_PATH="$<TARGET_FILE:ftd2xx_sim>"
  VLFW_SIM_VLUSB_PATH="$<TARGET_FILE:vlusb_sim>"
  VLFW_SIM_SERIAL_PATH="$<TARGET_FILE:vtracker-serial>")
