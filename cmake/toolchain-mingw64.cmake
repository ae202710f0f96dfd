# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads
# variant: the batch run uses std::thread). Used by scripts/windows.sh for
# our own build and for the libraries it builds beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VARN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries come from the MinGW sysroot and from the folder the script
# installs the cross-built ones into (VARN_DEPS_PREFIX) and Qt's own prefix
# (VARN_QT_PREFIX, for the window); never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VARN_MINGW_TRIPLE} ${VARN_DEPS_PREFIX} ${VARN_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine when the build runs them (test discovery).
find_program(VARN_WINE wine)
if(VARN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARN_WINE})
endif()
