# Where an installed tree (cmake --install, the Debian packages) puts things, and the components
# the packages are cut from:
#   lib    libfoldfx-frame.so.0 and the plug-in, what programs load at run time
#   dev    headers, the archive, the .so link, the CMake package and foldfx.pc
#   tools  foldfx-preview, foldfx-view and their manual pages
# Every path is relative to the prefix, so the tree works wherever it is installed or unpacked.
include(GNUInstallDirs)

# The plug-in is loaded by path, never linked, so it lies in a folder of its own rather than
# beside the libraries a linker searches.
set(FOLDFX_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/foldfx)

# The tools find libfoldfx-frame.so and the plug-in from their own place: lib relative to bin.
file(RELATIVE_PATH FOLDFX_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH FOLDFX_BIN_TO_PLUGIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${FOLDFX_PLUGIN_INSTALL_DIR}/libfoldfx.so)

find_program(FOLDFX_HELP2MAN help2man)
find_program(FOLDFX_GZIP gzip)
if(NOT FOLDFX_HELP2MAN OR NOT FOLDFX_GZIP)
  message(STATUS "The tools get no manual pages: help2man or gzip is missing "
                 "(bash scripts/install-deps.sh packages)")
endif()

# Installs a tool into bin with a run path to the installed libraries and, where help2man is, a
# manual page made from its --help, so the page says what the program says.
function(foldfx_install_tool target summary)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${FOLDFX_BIN_TO_LIB}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(NOT FOLDFX_HELP2MAN OR NOT FOLDFX_GZIP)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${FOLDFX_HELP2MAN} --no-info --name=${summary} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND ${FOLDFX_GZIP} -9nf ${page}
    DEPENDS ${target} VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()
