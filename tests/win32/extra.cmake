# The Win32 window under Wine: vlfwloader.exe as a process, and its window class driven in the
# test's own process by its messages, against the stand-in DLLs. Elsewhere one skipped test.
if(WIN32)
  vlfw_test_uses_simulator(${test_target})
  target_link_libraries(${test_target} PRIVATE vlfwwin32)
  add_dependencies(${test_target} vlfwloader)
  target_compile_definitions(${test_target} PRIVATE
    VLFW_WIN32_LOADER_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfwloader>")
else()
  set(win32_stub ${CMAKE_CURRENT_BINARY_DIR}/win32_not_here_test.cpp)
  file(WRITE ${win32_stub}
       "#include <gtest/gtest.h>\nTEST(Win32, OnlyOnWindows) { GTEST_SKIP(); }\n")
  set_property(TARGET ${test_target} PROPERTY SOURCES ${win32_stub})
endif()
