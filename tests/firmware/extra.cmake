# The firmware tests carry the build's image, to check what CarriedImage() gives.
target_link_libraries(${test_target} PRIVATE vlfw_carried)
target_compile_definitions(${test_target} PRIVATE VLFW_CARRIED_FILE="${VLFW_TEST_PATH_PREFIX}${VLFW_CARRIED_FILE}"
                                                  VLFW_CARRIED_IS_SAMPLE=$<BOOL:${VLFW_CARRIED_IS_SAMPLE}>)
