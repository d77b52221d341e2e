# The window tests: Qt on the offscreen platform, linked with the window's library; the start-up
# tests run vlfwloader itself against a virtual tracker.
if(TARGET vlfwapp)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  vlfw_test_uses_simulator(${test_target})
  target_link_libraries(${test_target} PRIVATE vlfwapp Qt6::Test)
  add_dependencies(${test_target} vlfwloader)
  target_compile_definitions(${test_target} PRIVATE
    VLFW_LOADER_PATH="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfwloader>"
    VLFW_VERSION_TEXT="${PROJECT_VERSION}")
else()
  # Without the window (VLFW_BUILD_APP=OFF) the folder builds as one skipped test.
  set(app_stub ${CMAKE_CURRENT_BINARY_DIR}/app_disabled_test.cpp)
  file(WRITE ${app_stub} "#include <gtest/gtest.h>\nTEST(App, NotBuilt) { GTEST_SKIP(); }\n")
  set_property(TARGET ${test_target} PROPERTY SOURCES ${app_stub})
endif()
