# The simulator's tests: the model in-process.
target_link_libraries(${test_target} PRIVATE vlfwsim)
