# The command-line tests run the built programs.
add_dependencies(${test_target} vlfw)
target_compile_definitions(${test_target} PRIVATE VLFW_EXE="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfw>")
if(TARGET vlfw_stage0)
  add_dependencies(${test_target} vlfw_stage0)
  target_compile_definitions(${test_target} PRIVATE VLFW_STAGE0_EXE="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfw_stage0>")
endif()
# The device result table is tested on its own too.
target_sources(${test_target} PRIVATE $<TARGET_OBJECTS:vlfw_cli>)
