# Tests of the cross build that run through the emulator (Wine).
#
# Every such test needs a Wine prefix that exists before it starts: two Wine processes that find
# no prefix both begin to create it, and one of them fails. So every Wine test is added with
# foldfx_add_wine_test, which makes it require the fixture that creates its prefix and points it
# at that prefix; a program that runs on the build machine (objdump checks) is added with
# foldfx_add_build_machine_test. foldfx_check_wine_tests, called once at the end of the top-level
# CMakeLists.txt, refuses a test added any other way, so a new test cannot forget the fixture.
#
# Two prefixes, each under the build folder, so a run never touches ~/.wine or another build:
#   wineprefix       the ordinary tests; they draw into memory DCs and may run in parallel.
#   wineprefix-x11   tests that show real windows on an X server they start. A prefix has one
#                    wineserver and one desktop process, started with the display of whichever
#                    process came first; a test on its own display must not find a desktop of
#                    another display there, so these tests take the prefix one at a time.

include_guard(GLOBAL)

find_program(FOLDFX_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CACHE)

# 32-bit builds get a 32-bit prefix: smaller, made in half the time, and a 32-bit DLL is proven
# not to lean on anything of a 64-bit Wine.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(FOLDFX_WINEARCH win32)
else()
  set(FOLDFX_WINEARCH win64)
endif()

# The environment of every Wine process of a test using prefix <dir>. The overrides skip the
# offers to install Mono and Gecko, which no test needs.
function(foldfx_wine_environment out dir)
  set(${out}
      "WINEPREFIX=${dir};WINEARCH=${FOLDFX_WINEARCH};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
      PARENT_SCOPE)
endfunction()

# Adds the fixture test that makes prefix <kind> (wineprefix or wineprefix-x11), once.
function(foldfx_wine_prefix_fixture kind)
  get_property(done GLOBAL PROPERTY FOLDFX_WINE_FIXTURE_${kind})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY FOLDFX_WINE_FIXTURE_${kind} ON)
  set(dir ${CMAKE_BINARY_DIR}/${kind})
  foldfx_wine_environment(env ${dir})
  add_test(NAME ${kind}
           COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
                   -DWINESERVER=${FOLDFX_WINESERVER} -P ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.cmake)
  set_tests_properties(${kind} PROPERTIES FIXTURES_SETUP ${kind} TIMEOUT 300 ENVIRONMENT "${env}"
                       RESOURCE_LOCK ${kind})
  set_property(GLOBAL APPEND PROPERTY FOLDFX_CHECKED_TESTS ${kind})
endfunction()

# foldfx_add_wine_test(NAME <name> COMMAND <target-or-exe> [args...]
#                      [WORKING_DIRECTORY <dir>] [TIMEOUT <s>] [X11] [ENVIRONMENT <VAR=value>...])
# COMMAND names a Win32 executable target, which CTest starts through the emulator, or a program
# of the build machine (a script) that starts Wine itself with the environment given here.
# X11: the test shows windows on an X server of its own; it gets the X prefix to itself.
function(foldfx_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "X11" "NAME;WORKING_DIRECTORY;TIMEOUT"
                        "COMMAND;ENVIRONMENT")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "foldfx_add_wine_test needs NAME and COMMAND")
  endif()
  set(kind wineprefix)
  if(arg_X11)
    set(kind wineprefix-x11)
  endif()
  foldfx_wine_prefix_fixture(${kind})
  set(extra "")
  if(arg_WORKING_DIRECTORY)
    set(extra WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND} ${extra})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  foldfx_wine_environment(env ${CMAKE_BINARY_DIR}/${kind})
  list(APPEND env ${arg_ENVIRONMENT})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED ${kind} TIMEOUT ${arg_TIMEOUT}
                       ENVIRONMENT "${env}")
  if(arg_X11)
    set_tests_properties(${arg_NAME} PROPERTIES RESOURCE_LOCK ${kind} SKIP_RETURN_CODE 77)
  endif()
  set_property(GLOBAL APPEND PROPERTY FOLDFX_CHECKED_TESTS ${arg_NAME})
endfunction()

# foldfx_add_build_machine_test(NAME <name> COMMAND <program> [args...]): a test that runs a
# program of the build machine and never Wine.
function(foldfx_add_build_machine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND")
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_property(GLOBAL APPEND PROPERTY FOLDFX_CHECKED_TESTS ${arg_NAME})
endfunction()

function(foldfx_collect_tests dir out)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    foldfx_collect_tests(${sub} more)
    list(APPEND tests ${more})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# Fails the configuration when a test of the cross build was added without the functions above.
function(foldfx_check_wine_tests)
  foldfx_collect_tests(${PROJECT_SOURCE_DIR} all)
  get_property(checked GLOBAL PROPERTY FOLDFX_CHECKED_TESTS)
  foreach(test IN LISTS all)
    if(NOT test IN_LIST checked)
      message(FATAL_ERROR "test ${test} was added with add_test; in the cross build add it with "
                          "foldfx_add_wine_test (or foldfx_add_build_machine_test), so it waits "
                          "for its Wine prefix")
    endif()
  endforeach()
endfunction()
