# The Debian packages, one an install component (cmake/FoldfxInstall.cmake):
#   libfoldfx-frame0     lib    the frame library and the plug-in
#   libfoldfx-frame-dev  dev    headers, archive, CMake package, foldfx.pc
#   foldfx-tools         tools  foldfx-preview and foldfx-view (when built)
#   foldfx-media         media  the frei0r plug-in and the GStreamer element (when built)
# `cpack -G DEB` in a build folder writes them into its packages/ folder. Dependencies on
# Debian's libraries come from dpkg-shlibdeps, those between the three from the components.
set(FOLDFX_PACKAGE_MAINTAINER "foldfx maintainers <maintainers@foldfx.invalid>" CACHE STRING
    "Maintainer field of the Debian packages: whoever publishes them")

set(FOLDFX_DEB_LIB libfoldfx-frame${PROJECT_VERSION_MAJOR})
set(FOLDFX_DEB_DEV libfoldfx-frame-dev)
set(FOLDFX_DEB_TOOLS foldfx-tools)
set(FOLDFX_DEB_MEDIA foldfx-media)

# Each package carries its copyright file and a changelog in Debian's format.
string(TIMESTAMP FOLDFX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/deb/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/deb/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
# Only for the packages: a plain cmake --install leaves share/doc alone.
foreach(component IN ITEMS lib dev tools media)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${CMAKE_BINARY_DIR}/deb/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FOLDFX_DEB_${upper}}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foldfx)
set(CPACK_PACKAGE_VENDOR foldfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FOLDFX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev)
if(FOLDFX_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(TARGET foldfx_frei0r OR TARGET foldfx_gstreamer)
  list(APPEND CPACK_COMPONENTS_ALL media)
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FOLDFX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in each component's staging folder; the tools' libfoldfx-frame.so.0 is in
# the lib component's, beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../lib/usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${FOLDFX_DEB_LIB})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library's shlibs file, and the trigger that refreshes the loader's cache.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
set(CPACK_COMPONENT_LIB_DESCRIPTION "fold screen transition: frame library and plug-in
libfoldfx-frame composes the frames of a fold transition between two pictures,
one at a time, for programs with a render loop of their own. The package also
holds the plug-in libfoldfx.so, which a host loads by its path to play whole
transitions in its window.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${FOLDFX_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_COMPONENT_DEV_DESCRIPTION "fold screen transition: development files
The headers of the frame library and of the plug-in's ABI, the static library,
the CMake package (find_package(foldfx)) and the pkg-config file (foldfx).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${FOLDFX_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOLS_DEPENDS lib)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "fold screen transition: preview and viewer
foldfx-preview renders a fold transition between two pictures to an animated
GIF, a video, PNG frames or a contact sheet. foldfx-view plays transitions live
in a window through the plug-in.")

set(CPACK_DEBIAN_MEDIA_PACKAGE_NAME ${FOLDFX_DEB_MEDIA})
set(CPACK_DEBIAN_MEDIA_PACKAGE_SECTION video)
set(CPACK_COMPONENT_MEDIA_DESCRIPTION "fold screen transition: frei0r plug-in and GStreamer element
foldfx.so is a frei0r mixer2 plug-in: MLT (melt, Kdenlive, Shotcut) and
GStreamer's frei0r elements load it as the transition frei0r.foldfx. The
GStreamer element foldfx plays the fold between two video streams in RGB, BGR
and the 4-byte formats. Both carry the frame library inside.")

include(CPack)
