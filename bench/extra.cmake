# bench_update runs the real programs: vlfw as a child process against the simulated driver
# libraries, and vtracker-serial for the serial line. It reads benches and transcripts with vlfwsim.
if(TARGET bench_update)
  # vlfw_cli: the console view, whose JSON log lines (s) weighs.
  target_link_libraries(bench_update PRIVATE vlfwsim vlfw_cli)
  add_dependencies(bench_update vlfw ftd2xx_sim vlusb_sim vtracker-serial)
  target_compile_definitions(bench_update PRIVATE
    VLFW_BENCH_VLFW="$<TARGET_FILE:vlfw>"
    VLFW_BENCH_FTD2XX="$<TARGET_FILE:ftd2xx_sim>"
    VLFW_BENCH_VLUSB="$<TARGET_FILE:vlusb_sim>"
    VLFW_BENCH_SERIAL="$<TARGET_FILE:vtracker-serial>"
    VLFW_BENCH_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
endif()

# bench_window drives the window in this process on Qt's offscreen platform, its trackers served
# by the simulated libraries, and starts vlfwloader as a child process. It carries the same image
# as vlfwloader. Without the window (VLFW_BUILD_APP=OFF) it builds as a program that says so.
if(TARGET bench_window)
  if(TARGET vlfwapp)
    target_link_libraries(bench_window PRIVATE vlfwapp vlfwsim)
    target_sources(bench_window PRIVATE $<TARGET_OBJECTS:vlfw_carried>)
    add_dependencies(bench_window vlfwloader ftd2xx_sim vlusb_sim)
    target_compile_definitions(bench_window PRIVATE
      VLFW_BENCH_LOADER="$<TARGET_FILE:vlfwloader>"
      VLFW_BENCH_FTD2XX="$<TARGET_FILE:ftd2xx_sim>"
      VLFW_BENCH_VLUSB="$<TARGET_FILE:vlusb_sim>"
      VLFW_BENCH_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
  else()
    set(window_stub ${CMAKE_CURRENT_BINARY_DIR}/window_disabled.cpp)
    file(WRITE ${window_stub} "#include <cstdio>\nint main() {\n  std::fputs(\"bench_window: built \
without the window (VLFW_BUILD_APP=OFF)\\n\", stderr);\n  return 2;\n}\n")
    set_property(TARGET bench_window PROPERTY SOURCES ${window_stub})
  endif()
endif()
