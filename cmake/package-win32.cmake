# The Windows package: foldfx-<version>-win32.zip with the DLL, the README, the ABI header a
# host needs to call it, and the reference host foldfx-slideshow.exe with its source, to run at
# once beside the DLL and to read. `cmake --build --preset mingw-i686 --target package` writes it
# into the build directory.
#
# Everything goes into one install component, and CPack packs only that component, so install
# rules added elsewhere for other purposes never leak into the zip.
set(FOLDFX_WIN32_COMPONENT win32zip)

# The DLL alone: its import library (libfoldfx.dll.a) is of no use to a host that loads the
# plug-in by name.
install(FILES $<TARGET_FILE:foldfx> DESTINATION . COMPONENT ${FOLDFX_WIN32_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT ${FOLDFX_WIN32_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/include/foldfx/foldfx.h DESTINATION include/foldfx
        COMPONENT ${FOLDFX_WIN32_COMPONENT})
# The program beside the DLL, since it loads foldfx.dll from its own folder; its source where
# its #include "foldfx/foldfx.h" finds the header with -I../../include.
install(FILES $<TARGET_FILE:foldfx-slideshow> DESTINATION . COMPONENT ${FOLDFX_WIN32_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/examples/win32-host/foldfx-slideshow.c
        DESTINATION examples/win32-host COMPONENT ${FOLDFX_WIN32_COMPONENT})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME foldfx)
set(CPACK_PACKAGE_VENDOR foldfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The 64-bit build packs the same files as foldfx-<version>-win64.zip.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(bits 64)
else()
  set(bits 32)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fold screen-transition plug-in, ${bits}-bit Windows DLL")
set(CPACK_PACKAGE_FILE_NAME foldfx-${PROJECT_VERSION}-win${bits})
# The files sit under one folder of the same name, so unpacking never scatters them.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${FOLDFX_WIN32_COMPONENT};/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
