# What both mingw-w64 toolchain files share; each sets FOLDFX_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. The win32 thread model of Debian's compilers is picked on purpose:
# the DLL's threads are plain Win32 threads, and this variant links no winpthread at all, so the
# DLL imports nothing but system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${FOLDFX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${FOLDFX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${FOLDFX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FOLDFX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Link the C and C++ runtimes statically: no libgcc_s, libstdc++ or winpthread DLL beside ours.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests of the cross build run under Wine (cmake/FoldfxWine.cmake gives each build its prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
