# Registers the suites of a stand-in program's listing (fakeprogram.sh) and
# reads back what CTest makes of them: one test per suite with its filter, the
# cases that need a process of their own apart, a long suite in parts,
# disabled suites disabled, the costs summed per test, the limits and the
# lists of settings kept whole.
#   cmake -D WORK=<folder> -D CTEST=<ctest> -P registersuites_test.cmake
set(here "${CMAKE_CURRENT_LIST_DIR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(TOLMARC_SUITES_PROGRAM "${here}/fakeprogram.sh")
set(TOLMARC_SUITES_EXECUTOR "sh")
set(TOLMARC_SUITES_WORKING_DIR "${WORK}")
set(TOLMARC_SUITES_OUTPUT "${WORK}/suites.cmake")
set(TOLMARC_SUITES_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FLAGS=--a --b")
set(TOLMARC_SUITES_LABELS "gl;tsan")
set(TOLMARC_SUITES_OWN_PROCESS "Alone;Mixed.Own")
set(TOLMARC_SUITES_COSTS "${here}/costs.cmake")
include("${here}/../TolmarcTestSuites.cmake")
tolmarc_register_suites()
file(WRITE "${WORK}/CTestTestfile.cmake" "include(\"${WORK}/suites.cmake\")\n")
execute_process(COMMAND "${CTEST}" --show-only=json-v1 WORKING_DIRECTORY "${WORK}"
  OUTPUT_VARIABLE json RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest could not read the registered suites:\n${json}")
endif()

# "<name>|<last word of the command>|<property>=<value>,..." for each test.
set(seen "")
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON words LENGTH "${json}" tests ${i} command)
  math(EXPR w "${words} - 1")
  string(JSON filter GET "${json}" tests ${i} command ${w})
  string(JSON first GET "${json}" tests ${i} command 0)
  if(NOT first MATCHES "(^|/)sh$")
    message(SEND_ERROR "${name}: runs ${first}, not through its executor")
  endif()
  set(props "")
  string(JSON np LENGTH "${json}" tests ${i} properties)
  math(EXPR np "${np} - 1")
  foreach(p RANGE ${np})
    string(JSON pname GET "${json}" tests ${i} properties ${p} name)
    if(pname MATCHES "^(COST|DISABLED|PROCESSORS|TIMEOUT|ENVIRONMENT|LABELS)$")
      string(JSON ptype TYPE "${json}" tests ${i} properties ${p} value)
      if(ptype STREQUAL "ARRAY")
        string(JSON n LENGTH "${json}" tests ${i} properties ${p} value)
        math(EXPR n "${n} - 1")
        set(items "")
        foreach(k RANGE ${n})
          string(JSON item GET "${json}" tests ${i} properties ${p} value ${k})
          list(APPEND items "${item}")
        endforeach()
        list(JOIN items "+" value)
      else()
        string(JSON value GET "${json}" tests ${i} properties ${p} value)
      endif()
      list(APPEND props "${pname}=${value}")
    endif()
  endforeach()
  list(SORT props)
  list(JOIN props "," props)
  list(APPEND seen "${name}|${filter}|${props}")
endforeach()

set(env "ENVIRONMENT=QT_QPA_PLATFORM=offscreen+FLAGS=--a --b")
set(lab "LABELS=gl+tsan")
# CTest shows numbers with a decimal and a true flag as ON.
set(expected
  "Plain|--gtest_filter=Plain.*|COST=10.0,${env},${lab},PROCESSORS=2,TIMEOUT=300.0"
  "Backends/Param|--gtest_filter=Backends/Param.*|COST=100.0,${env},${lab},TIMEOUT=500.0"
  "Typed/0|--gtest_filter=Typed/0.*|${env},${lab},TIMEOUT=300.0"
  "Alone.One|--gtest_filter=Alone.One|${env},${lab},TIMEOUT=300.0"
  "Alone.Two|--gtest_filter=Alone.Two|${env},${lab},TIMEOUT=300.0"
  "DISABLED_Off|--gtest_filter=DISABLED_Off.*|DISABLED=ON,${lab}"
  "Mixed|--gtest_filter=Mixed.*-Mixed.Own|COST=5.0,${env},${lab},TIMEOUT=300.0"
  "Mixed.Own|--gtest_filter=Mixed.Own|COST=20.0,${env},${lab},TIMEOUT=300.0"
  "Many#1|--gtest_filter=Many.A:Many.B|COST=450.0,${env},${lab},TIMEOUT=2250.0"
  "Many#2|--gtest_filter=Many.C:Many.D:Many.E|COST=450.0,${env},${lab},TIMEOUT=2250.0")
if(NOT seen STREQUAL expected)
  list(JOIN seen "\n  " seen_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "Registered:\n  ${seen_text}\nexpected:\n  ${expected_text}")
endif()
message(STATUS "${count} tests registered as expected")
