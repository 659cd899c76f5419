# Cross build for 64-bit Windows with Debian's mingw-w64: the same plug-in as a 64-bit foldfx.dll
# for 64-bit hosts. Its tests run under 64-bit Wine in a 64-bit prefix.
set(FOLDFX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
