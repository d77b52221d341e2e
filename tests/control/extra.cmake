# The controller in-process, reaching virtual trackers through the simulated driver libraries.
target_link_libraries(${test_target} PRIVATE vlfwsim)
add_dependencies(${test_target} ftd2xx_sim vlusb_sim)
target_compile_definitions(${test_target} PRIVATE
  VLFW_SIM_FTD2XX_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:ftd2xx_sim>"
  VLFW_SIM_VLUSB_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlusb_sim>")
