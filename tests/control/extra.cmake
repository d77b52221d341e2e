# The controller in-process, reaching virtual trackers through the simulated driver libraries.
vlfw_test_uses_simulator(${test_target})
