# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread and std::mutex need). Programs run under wine64.
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVLFW_BUILD_APP=OFF ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VLFW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VLFW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VLFW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${VLFW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${VLFW_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VLFW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Build steps that run a built program (the sample image, test discovery) go through wine.
find_program(VLFW_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(VLFW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VLFW_WINE})
endif()
# No DLL beside the programs but the driver libraries: the C++ runtime, libgcc and winpthread
# are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
