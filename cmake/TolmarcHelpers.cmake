# Helpers for the three kinds of target of this project: libraries, programs and
# test programs. Every helper rejects arguments it does not know.

# Adds each folder that already has a CMakeLists.txt, so the top level can list
# the whole layer diagram while folders arrive one by one.
function(tolmarc_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()

function(_tolmarc_reject_unparsed fn)
  if(ARGN)
    message(FATAL_ERROR "${fn}: unknown arguments: ${ARGN}")
  endif()
endfunction()

# tolmarc_add_library(<name> [SOURCES ...] [PUBLIC ...] [PRIVATE ...] [PCH ...])
# Without SOURCES every *.cpp/*.h of the current folder (not its tests/) is taken.
function(tolmarc_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE;PCH" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_library ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
      "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc" "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# tolmarc_add_program(<name> SOURCES ... [PRIVATE ...])
function(tolmarc_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PRIVATE" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_program ${ARG_UNPARSED_ARGUMENTS})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
endfunction()

# tolmarc_add_test(<name> [SOURCES ...] [PRIVATE ...] [LABELS ...] [ENVIRONMENT ...]
#                  [GUI])
# Without SOURCES every tests/*.cpp of the current folder is taken. The test
# program links the shared test main (a QCoreApplication, or a QApplication
# with GUI) and each of its cases is registered with CTest.
function(tolmarc_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;PRIVATE;LABELS;ENVIRONMENT" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_test ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE tolmarc_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE tolmarc_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
  # One set of GoogleTest printers for Qt types in every test source.
  target_compile_options(${name} PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/support/qtprinters.h")
  target_compile_definitions(${name} PRIVATE
    TOLMARC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOLMARC_PYTHON="${Python3_EXECUTABLE}")
  set(env QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  set(props ENVIRONMENT "${env}" TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()
