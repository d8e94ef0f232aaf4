# Sanitizers of the build.
#
# TOLMARC_SANITIZER picks them: "address,undefined" (the default of the Test
# build type, so `make test` and CI run every test under AddressSanitizer with
# leak checking and UndefinedBehaviorSanitizer), "thread" (the build of
# `make tsan`) or "none" (the default of every other build type, e.g. the
# Release build of the benchmarks; scripts/run-fuzzers passes its own flags).
#
# The flags are added with add_compile_options/add_link_options, so they reach
# every library, program, test program and MODULE plug-in of the tree alike;
# try_compile checks of find_package stay unsanitized.
#
# TOLMARC_TEST_ENVIRONMENT holds the sanitizer options that every CTest case
# gets (tolmarc_add_test and the fuzz corpus replays set it).
if(CMAKE_BUILD_TYPE STREQUAL "Test")
  set(_tolmarc_default_sanitizer "address,undefined")
else()
  set(_tolmarc_default_sanitizer "none")
endif()
set(TOLMARC_SANITIZER "${_tolmarc_default_sanitizer}" CACHE STRING
  "Sanitizers: address,undefined | thread | none")
set_property(CACHE TOLMARC_SANITIZER PROPERTY STRINGS "address,undefined" "thread" "none")

set(TOLMARC_TEST_ENVIRONMENT "")
set(_tolmarc_supp "${CMAKE_SOURCE_DIR}/tests/support")
if(TOLMARC_SANITIZER STREQUAL "address,undefined")
  # A UBSan report ends the program (non-zero exit), so the test fails.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  list(APPEND TOLMARC_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${_tolmarc_supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
elseif(TOLMARC_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Reports make the program exit non-zero at its end (exitcode 66), after
  # every report of the run is printed.
  list(APPEND TOLMARC_TEST_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${_tolmarc_supp}/tsan.supp:second_deadlock_stack=1:print_suppressions=0")
elseif(NOT TOLMARC_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "TOLMARC_SANITIZER: unknown value \"${TOLMARC_SANITIZER}\" "
    "(address,undefined | thread | none)")
endif()

# The test programs of the concurrent libraries, which `make tsan` builds
# (target tolmarc_tsan_tests) and runs (CTest label "tsan") under
# ThreadSanitizer. Named by target, not by folder.
set(TOLMARC_TSAN_TESTS
  tolmarc_core_tests
  tolmarc_framework_tests
  tolmarc_media_tests
  tolmarc_scheduler_tests
  tolmarc_dvrcontroller_tests
  tolmarc_recorder_tests
  tolmarc_segments_tests
  tolmarc_localarchive_tests
  tolmarc_backupmanager_tests
  tolmarc_server_users_tests
  tolmarc_client_shell_tests
  tolmarc_client_archive_tests
  tolmarc_client_scheduler_threads_tests
  tolmarc_server_coreplugins_tests
  tolmarc_server_core_tests
  tolmarc_server_messageproxy_tests
  tolmarc_server_database_tests
  tolmarc_server_doors_tests
  tolmarc_server_doors_onvif_tests
  tolmarc_server_mail_tests
  tolmarc_server_accounts_tests
  tolmarc_server_userdb_tests
  tolmarc_server_commandserver_tests
  tolmarc_server_alarmpanel_tests
  tolmarc_server_http_tests
  tolmarc_server_reports_tests
  tolmarc_server_events_tests
  tolmarc_server_recorders_tests)

# Called at the end of the top-level folder, when every test target exists.
function(_tolmarc_add_tsan_target)
  set(_targets)
  foreach(_t IN LISTS TOLMARC_TSAN_TESTS)
    if(TARGET ${_t})
      list(APPEND _targets ${_t})
    else()
      message(FATAL_ERROR "TOLMARC_TSAN_TESTS: no test program ${_t}")
    endif()
  endforeach()
  add_custom_target(tolmarc_tsan_tests DEPENDS ${_targets})
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tolmarc_add_tsan_target)
