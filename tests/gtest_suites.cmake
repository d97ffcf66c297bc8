# Registers the GoogleTest cases of a test program with CTest one suite at a time: a test per
# suite, which runs that suite's cases in one process (--gtest_filter=Suite.*). Starting a
# sanitized test program costs about a second of processor time, more than most cases take, so
# a process per case would spend most of a test run starting programs.
#
# The suites are listed after each build by running the program with --gtest_list_tests; CTest
# reads the list when it runs. Disabled cases stay skipped, as GoogleTest skips them.
#
#   velora_add_test_suites(TARGET [TIMEOUT seconds] [ENVIRONMENT list])

set(VELORA_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(velora_add_test_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # The environment travels as one argument, its entries joined by "|".
  string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DVELORA_LIST_PROGRAM=$<TARGET_FILE:${target}>
            -DVELORA_LIST_OUTPUT=${list_file} -DVELORA_LIST_TIMEOUT=${ARG_TIMEOUT}
            "-DVELORA_LIST_ENVIRONMENT=${environment}"
            -P ${VELORA_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${list_file} VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Run as a script after a build: writes the add_test lines of every suite the program lists.
if(CMAKE_SCRIPT_MODE_FILE AND VELORA_LIST_PROGRAM)
  # The listing starts the program, so it needs the same environment as the tests.
  string(REPLACE "|" ";" environment "${VELORA_LIST_ENVIRONMENT}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                          ${VELORA_LIST_PROGRAM} --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${VELORA_LIST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  set(suite_has_enabled_case FALSE)
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite." (optionally "  # TypeParam = ..."), then "  Case" lines.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      if(suite AND suite_has_enabled_case)
        list(APPEND suites ${suite})
      endif()
      set(suite ${CMAKE_MATCH_1})
      set(suite_has_enabled_case FALSE)
    elseif(line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      if(NOT suite MATCHES "(^|/)DISABLED_")
        set(suite_has_enabled_case TRUE)
      endif()
    endif()
  endforeach()
  if(suite AND suite_has_enabled_case)
    list(APPEND suites ${suite})
  endif()

  set(text "")
  foreach(suite IN LISTS suites)
    string(APPEND text "add_test([=[${suite}]=] [==[${VELORA_LIST_PROGRAM}]==] "
                       "[=[--gtest_filter=${suite}.*]=])\n")
    string(APPEND text "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${VELORA_LIST_TIMEOUT}"
                       " ENVIRONMENT [==[${environment}]==])\n")
  endforeach()
  file(WRITE ${VELORA_LIST_OUTPUT} "${text}")
endif()
