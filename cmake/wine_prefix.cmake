# Makes the Wine prefix $ENV{WINEPREFIX} ready for the tests, once: the fixture of every Wine test
# (cmake/FoldfxWine.cmake). A prefix made by an earlier run with the same Wine is kept as it is;
# one without the mark of a finished set-up (a run stopped half-way, another Wine version or
# architecture) is made again from nothing, so the fixture can run any number of times.
#
#   cmake -DEMULATOR=<wine> -DWINESERVER=<wineserver> -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var EMULATOR WINESERVER)
  if(NOT ${var})
    message(FATAL_ERROR "wine_prefix.cmake needs -D${var}=...")
  endif()
endforeach()
set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()

execute_process(COMMAND ${EMULATOR} --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EMULATOR} --version failed (${rc})")
endif()
set(mark "${version} $ENV{WINEARCH}\n")
set(mark_file "${prefix}/.foldfx-prefix-ready")

if(EXISTS "${mark_file}")
  file(READ "${mark_file}" made)
  if(made STREQUAL mark)
    message(STATUS "${prefix}: ready (${version}, $ENV{WINEARCH})")
    return()
  endif()
endif()

# A server left running on the old prefix (a test killed at its timeout) would go on using it.
execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${EMULATOR} wineboot.exe -i RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineboot -i failed (${rc})")
endif()
# wineboot returns while the services it started still write the registry; the prefix is complete
# once the prefix's wineserver has ended.
execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE rc)
if(NOT EXISTS "${prefix}/system.reg")
  message(FATAL_ERROR "${prefix}: wineboot left no registry")
endif()
file(WRITE "${mark_file}" "${mark}")
message(STATUS "${prefix}: made (${version}, $ENV{WINEARCH})")
