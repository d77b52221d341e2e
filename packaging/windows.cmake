# Windows: the programs and the README in one folder, put there by an NSIS installer that CPack
# makes (scripts/package-windows.sh runs `cpack -G NSIS`). The stand-in driver libraries are
# never installed: beside the programs they would shadow a real ftd2xx.dll or VLUSB.dll.
foreach(program vlfwloader vlfw)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
# The project README, as the Debian package carries it (the zip has its own, about the zip).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR NSIS)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME vlfwloader)
set(CPACK_PACKAGE_VENDOR "Velistrom")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for Velistrom vehicle trackers")
set(CPACK_PACKAGE_FILE_NAME "vlfwloader-${PROJECT_VERSION}-win64-setup")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velistrom Firmware Loader")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY vlfwloader)
set(CPACK_NSIS_PACKAGE_NAME "Velistrom Firmware Loader")
set(CPACK_NSIS_DISPLAY_NAME "Velistrom Firmware Loader ${PROJECT_VERSION}")
# Our own script (nsis/NSIS.template.in): per user without administrator rights, or for all
# users, which CPack's stock script cannot do.
set(CMAKE_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/nsis ${CMAKE_MODULE_PATH})
include(CPack)
