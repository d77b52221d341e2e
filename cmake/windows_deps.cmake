# The Windows build's header-only libraries, from the build machine's Debian packages: fmt
# (header-only mode) and nlohmann-json. Only their own folders are put on the include path, never
# /usr/include itself, whose C library headers are Linux's.
set(vlfw_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${vlfw_host_headers})
foreach(dir fmt nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${vlfw_host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${vlfw_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${vlfw_host_headers}
  INTERFACE_INCLUDE_DIRECTORIES ${vlfw_host_headers}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${vlfw_host_headers}
  INTERFACE_INCLUDE_DIRECTORIES ${vlfw_host_headers})
# Windows 7 and later; wide-character Win32 calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
