# bench_update runs the real programs: vlfw as a child process against the simulated driver
# libraries, and vtracker-serial for the serial line. It reads benches and transcripts with vlfwsim.
if(TARGET bench_update)
  target_link_libraries(bench_update PRIVATE vlfwsim)
  add_dependencies(bench_update vlfw ftd2xx_sim vlusb_sim vtracker-serial)
  target_compile_definitions(bench_update PRIVATE
    VLFW_BENCH_VLFW="$<TARGET_FILE:vlfw>"
    VLFW_BENCH_FTD2XX="$<TARGET_FILE:ftd2xx_sim>"
    VLFW_BENCH_VLUSB="$<TARGET_FILE:vlusb_sim>"
    VLFW_BENCH_SERIAL="$<TARGET_FILE:vtracker-serial>"
    VLFW_BENCH_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
endif()
