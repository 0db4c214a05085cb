# Cross-building the Windows program on Debian with mingw-w64 (the POSIX thread model, for
# std::thread and std::mutex). Used by `make windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVARION_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVARION_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVARION_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVARION_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${ZELVARION_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVARION_MINGW_PREFIX})
# Build tools (brotli, the host's cmake) come from the host; libraries and headers never do.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
