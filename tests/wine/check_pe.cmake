# Checks a built PE image with objdump -p: a DLL (or, with KIND=exe, a program) for the given
# machine whose export table names exactly the expected functions and whose imports come only
# from DLLs every Windows system has, so the file runs without a runtime DLL of the compiler
# (libgcc_s, libstdc++, winpthread) beside it.
#
#   cmake -DOBJDUMP=<objdump> -DIMAGE=<file> -DEXPORTS=<name;...> [-DMACHINE=i386|x86-64]
#         [-DKIND=dll|exe] [-DMORE_DLLS=<system dll;...>] -P check_pe.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var OBJDUMP IMAGE EXPORTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_pe.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT MACHINE)
  set(MACHINE i386)
endif()
if(NOT KIND)
  set(KIND dll)
endif()

# Lower case; the import table keeps whatever case the import library used (WINMM.DLL, msvcrt.dll).
set(system_dlls kernel32.dll user32.dll gdi32.dll winmm.dll msvcrt.dll advapi32.dll ${MORE_DLLS})

execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE dump ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed (${rc}): ${err}")
endif()

set(problems "")
if(MACHINE STREQUAL "x86-64")
  set(magic 020b)
  set(header PE32+)
else()
  set(magic 010b)
  set(header PE32)
endif()
if(NOT dump MATCHES "file format pei-${MACHINE}\n")
  list(APPEND problems "not a PE image for ${MACHINE}")
endif()
if(NOT dump MATCHES "Magic[ \t]+${magic}")
  list(APPEND problems "optional header is not ${header}")
endif()
# The DLL flag is listed under Characteristics, one flag a line.
string(REGEX MATCH "Characteristics 0x[0-9a-fA-F]+\n(\t[^\n]*\n)*" characteristics "${dump}")
if(KIND STREQUAL "dll" AND NOT characteristics MATCHES "\tDLL\n")
  list(APPEND problems "Characteristics lack the DLL flag")
elseif(KIND STREQUAL "exe" AND characteristics MATCHES "\tDLL\n")
  list(APPEND problems "a program, but Characteristics have the DLL flag")
endif()

# Exports: the name table lists one "[ index] name" line per exported name, up to a blank line.
set(exports "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at LESS 0)
  list(APPEND problems "no export name table")
else()
  string(SUBSTRING "${dump}" ${at} -1 rest)
  string(REGEX MATCH "^[^\n]*\n((\t\\[[ 0-9]+\\][^\n]*\n)*)" table "${rest}")
  # Brackets would confuse CMake's list splitting, so they go before the lines become a list.
  string(REGEX REPLACE "\t\\[[ 0-9]+\\][ \t]*" "" names "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n$" "" names "${names}")
  string(REPLACE "\n" ";" exports "${names}")
endif()
set(sorted_exports ${exports})
set(sorted_expected ${EXPORTS})
list(SORT sorted_exports)
list(SORT sorted_expected)
list(JOIN exports ", " exports_text)
list(JOIN EXPORTS ", " expected_text)
if(NOT sorted_exports STREQUAL sorted_expected)
  list(APPEND problems "exports are (${exports_text}), expected exactly (${expected_text})")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND problems "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${IMAGE}:\n  ${text}")
endif()
list(JOIN imports ", " imports_text)
message(STATUS "${IMAGE}: ${header} ${KIND}, exports (${exports_text}), imports (${imports_text})")
