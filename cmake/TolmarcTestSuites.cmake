# CTest script: registers the cases of one test program, one CTest test per
# GoogleTest suite (a parameterised or typed suite's instances each form a
# suite of their own, "Backends/EventsTest"), which runs that suite's cases in
# one process (--gtest_filter=<suite>.*). Starting a sanitized test program
# costs up to 0.7 CPU-s, which one process per case paid some 2,000 times.
# A case that needs a process of its own (OWN_PROCESS "<suite>.<case>"), or
# every case of a suite (OWN_PROCESS "<suite>"), is a test of its own named
# "<suite>.<case>"; the rest of its suite still shares one process. A suite
# that cmake/testcosts/costs.cmake splits in parts runs as tests
# "<suite>#<k>" of consecutive cases.
# tolmarc_add_test (TolmarcHelpers.cmake) includes this file from the
# program's CTest include file, which calls tolmarc_register_suites() when the
# program is newer than the list it wrote last; cmake/testcosts/costs.cmake
# gives the known long cases' costs and the suites' time limits.
#
# tolmarc_register_suites() reads the program's settings from variables (lists
# would not survive as arguments): TOLMARC_SUITES_PROGRAM, _EXECUTOR,
# _WORKING_DIR, _OUTPUT (the list written), _ENVIRONMENT, _LABELS,
# _OWN_PROCESS and _COSTS (the file of costs and limits).

# The functions keep the policies of this version (IN_LIST) wherever CTest
# includes them.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

function(_tolmarc_suite_quote out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# One test of the listing: its name, its GoogleTest filter, the cases it
# runs, the key of its measured seconds and the number of parts of its suite.
# A macro: it adds to the caller's list of tests and their variables.
macro(_tolmarc_suite_entry name filter members seconds parts)
  list(LENGTH tests i)
  set(i "t${i}")
  list(APPEND tests ${i})
  set(test_${i} "${name}")
  set(filter_${i} "${filter}")
  set(members_${i} ${members})
  set(seconds_${i} "${seconds}")
  set(parts_${i} ${parts})
endmacro()

function(tolmarc_register_suites)
  foreach(setting PROGRAM EXECUTOR WORKING_DIR OUTPUT ENVIRONMENT LABELS OWN_PROCESS COSTS)
    set(ARG_${setting} "${TOLMARC_SUITES_${setting}}")
  endforeach()

  execute_process(
    COMMAND ${ARG_EXECUTOR} "${ARG_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${ARG_PROGRAM} failed (${result}):\n"
      "${listing}\n${listing_errors}")
  endif()

  # suites: the suites in the program's order; <suite>_cases: its cases.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("cases_${suite}" "")
    elseif(suite AND line MATCHES "^  ([^ ]+)( +#.*)?$")
      list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(costs "")
  set(processors "")
  set(limits "")
  set(part_counts "")
  set(suite_costs "")
  if(ARG_COSTS)
    include("${ARG_COSTS}")
    set(costs ${TOLMARC_CASE_COSTS})
    set(suite_costs ${TOLMARC_SUITE_COSTS})
    set(processors ${TOLMARC_SUITE_PROCESSORS})
    set(limits ${TOLMARC_SUITE_SECONDS})
    set(part_counts ${TOLMARC_SUITE_PARTS})
  endif()

  set(program_args "")
  foreach(word IN LISTS ARG_EXECUTOR ARG_PROGRAM)
    _tolmarc_suite_quote(q "${word}")
    string(APPEND program_args " ${q}")
  endforeach()
  _tolmarc_suite_quote(env "${ARG_ENVIRONMENT}")
  _tolmarc_suite_quote(labels "${ARG_LABELS}")
  _tolmarc_suite_quote(dir "${ARG_WORKING_DIR}")

  set(text "# Written by tolmarc_register_suites for ${ARG_PROGRAM}\n")
  foreach(suite IN LISTS suites)
    # The cases to run: enabled ones (GoogleTest leaves out DISABLED_ cases
    # and suites unless asked), each in the suite's process or its own.
    set(shared "")
    set(alone "")
    foreach(case IN LISTS "cases_${suite}")
      if(suite MATCHES "^DISABLED_|/DISABLED_" OR case MATCHES "^DISABLED_|/DISABLED_")
        continue()
      endif()
      if(suite IN_LIST ARG_OWN_PROCESS OR "${suite}.${case}" IN_LIST ARG_OWN_PROCESS)
        list(APPEND alone "${case}")
      else()
        list(APPEND shared "${case}")
      endif()
    endforeach()

    # tests: indexes; test_<i>, filter_<i>, members_<i>: a test's name, its
    # GoogleTest filter and its cases; seconds_<i>: the entry of
    # TOLMARC_SUITE_SECONDS that gives its limit, parts_<i> the number of
    # tests that share that time.
    set(tests "")
    set(parts 1)
    foreach(entry IN LISTS part_counts)
      if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
        set(parts ${CMAKE_MATCH_2})
      endif()
    endforeach()
    list(LENGTH shared shared_count)
    if(parts GREATER shared_count)
      set(parts ${shared_count})
    endif()
    if(parts GREATER 1)
      # A suite too long for one process on a machine with many cores runs as
      # <parts> tests "<suite>#<k>" of consecutive cases each.
      foreach(k RANGE 1 ${parts})
        math(EXPR from "(${k} - 1) * ${shared_count} / ${parts}")
        math(EXPR to "${k} * ${shared_count} / ${parts}")
        math(EXPR length "${to} - ${from}")
        list(SUBLIST shared ${from} ${length} part)
        list(TRANSFORM part PREPEND "${suite}." OUTPUT_VARIABLE filter)
        list(JOIN filter ":" filter)
        _tolmarc_suite_entry("${suite}#${k}" "${filter}" "${part}" "${suite}" ${parts})
      endforeach()
    elseif(shared)
      set(filter "${suite}.*")
      if(alone)
        list(TRANSFORM alone PREPEND "${suite}." OUTPUT_VARIABLE excluded)
        list(JOIN excluded ":" excluded)
        string(APPEND filter "-${excluded}")
      endif()
      _tolmarc_suite_entry("${suite}" "${filter}" "${shared}" "${suite}" 1)
    endif()
    foreach(case IN LISTS alone)
      _tolmarc_suite_entry("${suite}.${case}" "${suite}.${case}" "${case}" "${suite}.${case}" 1)
    endforeach()
    list(LENGTH "cases_${suite}" listed)
    if(NOT tests AND listed GREATER 0)
      # Every case is disabled: CTest shows the suite as disabled.
      _tolmarc_suite_quote(q "${suite}")
      _tolmarc_suite_quote(f "--gtest_filter=${suite}.*")
      string(APPEND text "add_test(${q}${program_args} ${f})\n"
        "set_tests_properties(${q} PROPERTIES DISABLED TRUE LABELS ${labels})\n")
    endif()

    foreach(i IN LISTS tests)
      set(test_name "${test_${i}}")
      set(filter "${filter_${i}}")
      # Its cost: the sum of the known long cases among its own, or its
      # share of its measured seconds or of its suite's cost if that is
      # more; its time limit: five times that share of its measured seconds,
      # at least 300 s.
      set(cost 0)
      foreach(entry IN LISTS costs)
        if(entry MATCHES "^([^.]+)\\.([^=]+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite
           AND CMAKE_MATCH_2 IN_LIST members_${i})
          math(EXPR cost "${cost} + ${CMAKE_MATCH_3}")
        endif()
      endforeach()
      foreach(entry IN LISTS suite_costs)
        if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL seconds_${i})
          math(EXPR share "${CMAKE_MATCH_2} / ${parts_${i}}")
          if(share GREATER cost)
            set(cost ${share})
          endif()
        endif()
      endforeach()
      set(timeout 300)
      foreach(entry IN LISTS limits)
        if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL seconds_${i})
          math(EXPR share "${CMAKE_MATCH_2} / ${parts_${i}}")
          if(share GREATER cost)
            set(cost ${share})
          endif()
          math(EXPR timeout "${share} * 5")
          if(timeout LESS 300)
            set(timeout 300)
          endif()
        endif()
      endforeach()
      set(extra "")
      if(cost GREATER 0)
        string(APPEND extra " COST ${cost}")
      endif()
      foreach(entry IN LISTS processors)
        if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL test_name)
          string(APPEND extra " PROCESSORS ${CMAKE_MATCH_2}")
        endif()
      endforeach()
      _tolmarc_suite_quote(q "${test_name}")
      _tolmarc_suite_quote(f "--gtest_filter=${filter}")
      string(APPEND text "add_test(${q}${program_args} ${f})\n"
        "set_tests_properties(${q} PROPERTIES WORKING_DIRECTORY ${dir} ENVIRONMENT ${env}"
        " LABELS ${labels} TIMEOUT ${timeout}${extra})\n")
    endforeach()
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${text}")
endfunction()

cmake_policy(POP)
