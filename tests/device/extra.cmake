# Stand-in driver libraries for the binding tests: complete ones and ones lacking one name.
# Each row: name, then its compile definitions separated by commas.
set(stub_source ${CMAKE_CURRENT_SOURCE_DIR}/device/lib/stub_driver.cpp)
set(stub_libraries
    "ftdi_full:STUB_FTDI,STUB_HOOK"
    "ftdi_partial:STUB_FTDI,STUB_HOOK,STUB_OMIT_FT_OPENEX"
    "usb_full:STUB_USB"
    "usb_partial:STUB_USB,STUB_OMIT_KS_PURGE")
foreach(stub IN LISTS stub_libraries)
  string(REPLACE ":" ";" parts "${stub}")
  list(GET parts 0 stub_name)
  list(GET parts 1 stub_defines)
  string(REPLACE "," ";" stub_defines "${stub_defines}")
  add_library(vlfw_stub_${stub_name} SHARED ${stub_source})
  target_compile_definitions(vlfw_stub_${stub_name} PRIVATE ${stub_defines})
  string(TOUPPER ${stub_name} stub_macro)
  target_compile_definitions(${test_target}
                             PRIVATE VLFW_STUB_${stub_macro}="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlfw_stub_${stub_name}>")
  add_dependencies(${test_target} vlfw_stub_${stub_name})
endforeach()

# End-to-end tests against the virtual trackers: the simulated libraries through dlopen and
# vtracker-serial behind a pseudo-terminal. Built when the simulator is part of the tree.
if(TARGET ftd2xx_sim AND TARGET vlusb_sim AND TARGET vtracker-serial AND TARGET vlfwsim)
  target_link_libraries(${test_target} PRIVATE vlfwsim)
  target_compile_definitions(${test_target} PRIVATE
    VLFW_SIM_FTD2XX="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:ftd2xx_sim>"
    VLFW_SIM_VLUSB="${VLFW_TEST_PATH_PREFIX}$<TARGET_FILE:vlusb_sim>"
    VLFW_SIM_SERIAL="$<TARGET_FILE:vtracker-serial>")
  add_dependencies(${test_target} ftd2xx_sim vlusb_sim vtracker-serial)
endif()
