# Cross build for 32-bit Windows with Debian's mingw-w64: foldfx.dll for 32-bit hosts, the
# primary product. Its tests run under 32-bit Wine in a 32-bit prefix.
set(FOLDFX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
