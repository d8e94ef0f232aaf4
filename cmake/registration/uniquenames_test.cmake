# Every CTest test of the build folder has a name of its own: two test programs
# with a suite of the same name would share one name, and `ctest -R` would run
# both under it.
#   cmake -D BUILD=<build folder> -D CTEST=<ctest> -P uniquenames_test.cmake
execute_process(COMMAND "${CTEST}" --show-only=json-v1 WORKING_DIRECTORY "${BUILD}"
  OUTPUT_VARIABLE json RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD}")
endif()
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(names "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  list(APPEND names "${name}")
endforeach()
set(unique ${names})
list(REMOVE_DUPLICATES unique)
list(LENGTH unique unique_count)
if(NOT unique_count EQUAL count)
  foreach(name IN LISTS unique)
    list(FIND names "${name}" first)
    list(REMOVE_AT names ${first})
  endforeach()
  list(REMOVE_DUPLICATES names)
  message(FATAL_ERROR "Test names used more than once (rename a suite): ${names}")
endif()
message(STATUS "${count} test names, each once")
