# The window tests: Qt on the offscreen platform, linked with the window's library.
if(TARGET vlfwapp)
  target_link_libraries(${test_target} PRIVATE vlfwapp)
else()
  # Without the window (VLFW_BUILD_APP=OFF) the folder builds as one skipped test.
  set(app_stub ${CMAKE_CURRENT_BINARY_DIR}/app_disabled_test.cpp)
  file(WRITE ${app_stub} "#include <gtest/gtest.h>\nTEST(App, NotBuilt) { GTEST_SKIP(); }\n")
  set_property(TARGET ${test_target} PROPERTY SOURCES ${app_stub})
endif()
