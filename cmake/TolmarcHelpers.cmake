# Helpers for the kinds of target of this project: libraries, loadable
# plug-ins, programs and test programs. Every helper rejects arguments it does not know.

# The Test build counts the live counted objects of every class (core/ifunknown.h)
# so that the shared test main fails a test whose objects outlive it. It is set
# for every target of the build, never per target: all code must agree on the
# layout of a counted object. Other build types carry none of it.
add_compile_definitions($<$<CONFIG:Test>:TOLMARC_COUNT_OBJECTS>)

# Test code (test programs, their shared precompiled headers and the test
# support libraries) is compiled without optimisation in the Test build: it
# runs once per case, and -O1 doubled its compile time (a heavy test source
# took 26.6 CPU-s at -O1, 13.4 at -O0). The libraries under test keep the
# build type's -O1. The sanitizers are the same for both.
set(TOLMARC_TEST_CODE_OPTIONS $<$<CONFIG:Test>:-O0>)

# Shared precompiled headers. A precompiled header of GCC is large (60 to 190
# MB) and costs a compile of its own, so targets that precompile the same
# headers share one (REUSE_FROM a donor: an object library built with the flags
# of the targets that use it). GCC checks on every use that the header fits
# (-Winvalid-pch, which CMake adds, names a mismatch): every macro defined for
# the donor must be defined alike for the user; only the Qt Test headers read
# the QT_<module>_LIB macros, which differ between targets.
# - Libraries whose list holds Qt headers only share one header with the union
#   of those lists.
# - Every test source parses GoogleTest, GoogleMock, Qt Test and the common Qt
#   headers: the test programs share one header per set of Qt modules that they
#   see (the Qt Test headers declare more with the Gui, Widgets or Network
#   module), which also holds the GoogleTest printers of Qt types.
if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(_tolmarc_shared_pch_default OFF)
else()
  set(_tolmarc_shared_pch_default ON)
endif()
option(TOLMARC_SHARED_PCH "Libraries and test programs share precompiled headers" ${_tolmarc_shared_pch_default})

# The layer levels, lowest first. Every library declares its level (LEVEL of
# tolmarc_add_library) and may link only libraries of a strictly lower level:
# layers of one level sit side by side and never see each other. A level may
# name a branch ("50:client"): a layer on a branch sees the lower layers on no
# branch and the lower layers of its own branch, and a layer of another branch
# only once a level on no branch lies strictly between the two: that level
# joins the branches below it. So the message groups never see the media
# layer, the server and the client console stay apart, and both see media and
# the message groups through the scheduler's level; a layer on no branch sees
# every lower layer.
# A test program or a test support library belongs to one layer (the library
# of its folder, or the layer given to tolmarc_add_test_support); it may link
# what that layer may link and, besides, that layer's own library and test
# support. scripts/check-layers holds the same table for the includes and
# fails when the two disagree.
set(TOLMARC_LEVELS
  core=10
  framework=20          # command and message framework
  media=20:media        # devices, media frames and codecs, beside the framework
  messages=30:messages  # the message groups, each over the framework only
  schemamirror=30       # tests of a server's schema mirrored into media objects
  segments=35           # segment files of recordings and their index, shared by recorders
  scheduler=40
  dvrcontroller=40      # the recorder controller
  poschannel=40         # the point-of-sale channel proxy
  videoserver=45        # the video-server connection plug-in of the console and the server
  recorder=45:recorder  # the recorder stand-in TolmarcRecorder; sees neither server nor client
  localarchive=46       # the console's local archive engine, a core plug-in
  backupmanager=46      # the console's backup manager "PelkBackup", a core plug-in
  app=50                # tests of the complete application object
  server_base=50:server          # server functions without the server core
  server_users=51:server         # users, groups, rights, the user manager
  server_database=51:server      # the database manager and its back ends
  server_objecttable=51:server   # the object table of the network servers
  server_accounts=51:server      # the system's account and group lists
  server_coreplugins=51:server   # the template and virtual-output plug-ins
  server_messageproxy=52:server  # the message proxy to the recorders
  server_userdb=52:server        # the user database
  server_persons=52:server       # the persons database and the POS image store
  server_doors=53:server         # the door manager, door events, door scheduler items
  server_commandserver=53:server # the client command server, login, local configuration
  server_recorders=54:server     # the recorder store and tree, reports and online state
  server_doors_onvif=54:server   # the ONVIF door controller plug-in
  server_events=55:server        # recorder events, event server, events database
  server_reports=55:server       # report definitions, tables, collection and query
  server_http=55:server          # the HTTP and HTTPS server and the HTTP API
  server_mail=56:server          # the mail queue, SMTP and the mail action
  server_alarmpanel=56:server    # the alarm-panel integration over XML-RPC
  server_core=58:server          # the server core: start and stop in order
  server=59:server               # the program Tolmarc
  client_shell=50:client         # the shell's services and the interfaces several layers call
  client_widgets=51:client       # the widgets and dialogs that several layers and plug-ins share
  client_window=52:client        # shell root, main windows, connection, configuration, browser
  client_video=53:client         # video tiles, rendering, overlay layers
  client_live=54:client          # live layouts, PTZ, shortcuts, quick access, joysticks
  client_archive=54:client       # archive playback, export, e-maps
  client_scheduler=54:client     # the scheduler task editor and its form base
  client_plugins=55:client       # one folder per feature plug-in, side by side
  client_program=56:client       # the entry and the program TolmarcConfig
  testtool=60
  tools=70)             # benchmarks and fuzz targets

# Lower levels that the libraries and loadable modules of a level do not link
# although their level would see them ("<level>><closed level>"); their test
# programs may. The feature plug-ins reach the windows only through the
# shell's interfaces and the shared widgets. scripts/check-layers closes the
# same folders to their includes.
set(TOLMARC_CLOSED_LEVELS
  client_plugins>client_window)

# <out_level>, <out_branch> of a level name; an unknown name fails.
function(_tolmarc_level key out_level out_branch)
  foreach(entry IN LISTS TOLMARC_LEVELS)
    if(entry MATCHES "^${key}=([0-9]+)(:(.*))?$")
      set(${out_level} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set(${out_branch} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "Unknown layer level '${key}': the levels are listed in "
    "TOLMARC_LEVELS (cmake/TolmarcHelpers.cmake).")
endfunction()

# <out> is true when a level on no branch lies strictly between <low> and
# <high>: such a level joins the branches below it, so what lies above it sees
# every branch below.
function(_tolmarc_joined low high out)
  foreach(entry IN LISTS TOLMARC_LEVELS)
    if(entry MATCHES "^[A-Za-z0-9_]+=([0-9]+)$" AND CMAKE_MATCH_1 GREATER low
       AND CMAKE_MATCH_1 LESS high)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Records the layer of <target>: its level name, the library it belongs to
# (itself for a library) and its kind (library, plugin, test or support).
function(_tolmarc_set_layer target key owner kind)
  _tolmarc_level(${key} _level _branch)
  set_target_properties(${target} PROPERTIES
    TOLMARC_LEVEL_NAME "${key}" TOLMARC_OWNER "${owner}" TOLMARC_KIND "${kind}")
  set_property(GLOBAL APPEND PROPERTY TOLMARC_LAYERED_TARGETS ${target})
endfunction()

# tolmarc_add_test_support(<target>... LAYER <library>)
# Declares test support libraries that belong to the layer of <library>
# (tests/support: tolmarc_core; tests/support/<layer>: that layer's library).
# The level comes from <library>, which may be declared later.
function(tolmarc_add_test_support)
  cmake_parse_arguments(ARG "" "LAYER" "" ${ARGN})
  if(NOT ARG_LAYER OR NOT ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolmarc_add_test_support: give the targets and LAYER <library>")
  endif()
  foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${target} PRIVATE ${TOLMARC_TEST_CODE_OPTIONS})
    endif()
    set_target_properties(${target} PROPERTIES TOLMARC_OWNER "${ARG_LAYER}" TOLMARC_KIND support)
    set_property(GLOBAL APPEND PROPERTY TOLMARC_LAYERED_TARGETS ${target})
  endforeach()
endfunction()

function(_tolmarc_describe target out_text out_level out_branch out_key)
  get_target_property(owner ${target} TOLMARC_OWNER)
  get_target_property(kind ${target} TOLMARC_KIND)
  get_target_property(key ${target} TOLMARC_LEVEL_NAME)
  if(NOT key AND TARGET ${owner})
    get_target_property(key ${owner} TOLMARC_LEVEL_NAME)
  endif()
  if(NOT key)
    message(FATAL_ERROR "Layer check: ${target} belongs to ${owner}, which declares no level.")
  endif()
  _tolmarc_level(${key} level branch)
  set(text "${target} (${kind} of level ${key} = ${level}")
  if(branch)
    string(APPEND text ", branch ${branch}")
  endif()
  string(APPEND text ")")
  set(${out_text} "${text}" PARENT_SCOPE)
  set(${out_level} "${level}" PARENT_SCOPE)
  set(${out_branch} "${branch}" PARENT_SCOPE)
  set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

# <out>: the targets of the link list <links> and what each hands on in turn
# (generator expressions and names that are not targets left out).
function(_tolmarc_links_closure links out)
  set(result "")
  foreach(dep IN LISTS links)
    if(dep MATCHES "^\\$<" OR NOT TARGET ${dep})
      continue()
    endif()
    _tolmarc_interface_closure(${dep} more)
    list(APPEND result ${dep} ${more})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# <out>: the targets that <target> hands on to what links it (its PUBLIC and
# INTERFACE links, and theirs in turn; not what it links PRIVATE).
function(_tolmarc_interface_closure target out)
  get_property(known GLOBAL PROPERTY _TOLMARC_INTERFACE_OF_${target} SET)
  if(known)
    get_property(result GLOBAL PROPERTY _TOLMARC_INTERFACE_OF_${target})
    set(${out} "${result}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _TOLMARC_INTERFACE_OF_${target} "")
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  _tolmarc_links_closure("${links}" result)
  set_property(GLOBAL PROPERTY _TOLMARC_INTERFACE_OF_${target} "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Appends to <errors_var> a line for every quoted include, in the sources of a
# library or loadable module, of a header that another library lists among
# its sources while the including target links neither that library nor a
# target that hands it on: the include compiles because every library sees the
# source root, but the code it declares is not linked, and the layer check of
# the links never sees the dependency. A module declared INTERFACES_ONLY may
# include the abstract interfaces (if*.h of core and media, *interface.h and
# *interfaces.h of the console's shell) of a library it does not link. Test
# programs are not checked (they link their layer's whole stack through the
# test support).
function(_tolmarc_check_include_links targets errors_var)
  set(report "")
  list(REMOVE_DUPLICATES targets)
  set(header_suffixes "\\.(h|hpp)$")
  set(source_suffixes "\\.(h|hpp|cpp|cc|c)$")
  # Whose header is each header of a library.
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} TOLMARC_KIND)
    if(NOT kind STREQUAL "library")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "${header_suffixes}")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
      set("_tolmarc_header_of_${rel}" ${target})
    endforeach()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} TOLMARC_KIND)
    if(NOT kind MATCHES "^(library|plugin)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    _tolmarc_links_closure("${links}" linked)
    list(APPEND linked ${target})
    get_target_property(interfaces_only ${target} TOLMARC_INTERFACES_ONLY)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(found "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "${source_suffixes}")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      if(NOT EXISTS "${path}")
        continue()
      endif()
      get_filename_component(source_dir "${path}" DIRECTORY)
      file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
        if(EXISTS "${source_dir}/${header}")
          continue()  # beside the file
        endif()
        set(owner "${_tolmarc_header_of_${header}}")
        if(NOT owner OR owner IN_LIST linked
           OR (interfaces_only AND header MATCHES "(^|/)(if[^/]*|[^/]*interfaces?)\\.h$"))
          continue()
        endif()
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
        list(APPEND found
          "${target} includes ${header} of ${owner} (${rel}) but does not link ${owner}")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES found)
    foreach(line IN LISTS found)
      string(APPEND report "\n  ${line}")
    endforeach()
  endforeach()
  set(${errors_var} "${${errors_var}}${report}" PARENT_SCOPE)
endfunction()

# Checks every link between layered targets (their PUBLIC and PRIVATE lists;
# Qt, Boost and system targets are not ours and not checked), and that what
# the sources of libraries and modules include is linked
# (_tolmarc_check_include_links). Called once at the end of the top-level
# CMakeLists.txt; fails with every offending link and include.
function(tolmarc_check_levels)
  get_property(targets GLOBAL PROPERTY TOLMARC_LAYERED_TARGETS)
  set(errors "")
  foreach(target IN LISTS targets)
    _tolmarc_describe(${target} target_text target_level target_branch target_key)
    get_target_property(target_owner ${target} TOLMARC_OWNER)
    get_target_property(target_kind ${target} TOLMARC_KIND)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(dep IN LISTS links)
      if(NOT dep MATCHES "^tolmarc_" OR NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_kind ${dep} TOLMARC_KIND)
      if(NOT dep_kind)
        string(APPEND errors "\n  ${target} links ${dep}, which declares no level")
        continue()
      endif()
      _tolmarc_describe(${dep} dep_text dep_level dep_branch dep_key)
      get_target_property(dep_owner ${dep} TOLMARC_OWNER)
      if(target_kind MATCHES "^(library|plugin)$" AND NOT dep_kind STREQUAL "library")
        string(APPEND errors "\n  ${target_text} links ${dep_text}: "
          "a ${target_kind} never links test code")
        continue()
      endif()
      if(target_kind MATCHES "^(library|plugin)$"
         AND "${target_key}>${dep_key}" IN_LIST TOLMARC_CLOSED_LEVELS)
        string(APPEND errors "\n  ${target_text} links ${dep_text}: "
          "level ${dep_key} is closed to level ${target_key} (TOLMARC_CLOSED_LEVELS)")
        continue()
      endif()
      if(NOT target_kind STREQUAL "library" AND dep_owner STREQUAL target_owner)
        continue()
      endif()
      if(dep_level LESS target_level AND (NOT dep_branch OR NOT target_branch
         OR dep_branch STREQUAL target_branch))
        continue()
      endif()
      if(dep_level LESS target_level)
        _tolmarc_joined(${dep_level} ${target_level} joined)
        if(joined)
          continue()
        endif()
      endif()
      if(dep_level LESS target_level)
        set(why "the ${dep_branch} branch and the ${target_branch} branch sit side by side")
      elseif(dep_level EQUAL target_level)
        set(why "layers of one level sit side by side")
      else()
        set(why "it is a higher layer")
      endif()
      string(APPEND errors "\n  ${target_text} links ${dep_text}: ${why}")
    endforeach()
  endforeach()
  _tolmarc_check_include_links("${targets}" errors)
  _tolmarc_bare_modules("${CMAKE_SOURCE_DIR}" bare)
  foreach(target IN LISTS bare)
    string(APPEND errors "\n  ${target} is a loadable module that tolmarc_add_plugin did not "
      "declare: its links escape this check")
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layer check failed: a target may link only targets of a "
      "strictly lower level (see TOLMARC_LEVELS in cmake/TolmarcHelpers.cmake):${errors}")
  endif()
endfunction()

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

# The libraries of the AddressSanitizer Test build are shared libraries: its
# 100-odd test programs each linked a static copy of the whole sanitized stack,
# which took most of the build's link time and of its tree on disk. They sit
# together in one folder of the build tree (lib/), which the programs, test
# programs and loadable modules find through their build-tree RUNPATH; no
# plug-in manager looks there. Every other build (Release, `make run`, the
# ThreadSanitizer build) links them statically, and a loadable module that
# keeps its own copy (OWN_COPY) keeps it only there: in the shared build every
# module uses the one copy the program has, so no object of the process has
# two instances.
if(CMAKE_BUILD_TYPE STREQUAL "Test" AND TOLMARC_SANITIZER STREQUAL "address,undefined")
  set(_tolmarc_test_shared_default ON)
else()
  set(_tolmarc_test_shared_default OFF)
endif()
option(TOLMARC_TEST_SHARED_LIBS "The project's libraries are shared libraries (Test build)"
  ${_tolmarc_test_shared_default})
set(TOLMARC_SHARED_LIBRARY_DIR "${CMAKE_BINARY_DIR}/lib")

# Unity builds of the libraries: the Test build (and so the ThreadSanitizer
# build) compiles a library's own sources in batches of
# TOLMARC_LIBRARY_UNITY_BATCH_SIZE, one compile per batch, as it does for the
# test programs (TOLMARC_TEST_UNITY). Every other build compiles them one by
# one, which is what shows a source that misses an include. Files of one batch
# share one translation unit: their file-local names (anonymous namespaces,
# statics, macros) must be their own; a source that cannot share a unit says
# so with the source property SKIP_UNITY_BUILD_INCLUSION.
if(CMAKE_BUILD_TYPE STREQUAL "Test")
  set(_tolmarc_library_unity_default ON)
else()
  set(_tolmarc_library_unity_default OFF)
endif()
option(TOLMARC_LIBRARY_UNITY "Libraries compile their sources in batches"
  ${_tolmarc_library_unity_default})
set(TOLMARC_LIBRARY_UNITY_BATCH_SIZE 8 CACHE STRING "Library sources per batch of a unity build")

# tolmarc_add_library(<name> LEVEL <level> [SOURCES ...] [PUBLIC ...] [PRIVATE ...]
#                     [PCH ...])
# LEVEL names the library's layer in TOLMARC_LEVELS. Without SOURCES every
# *.cpp/*.h of the current folder (not its tests/) is taken.
function(tolmarc_add_library name)
  cmake_parse_arguments(ARG "" "LEVEL" "SOURCES;PUBLIC;PRIVATE;PCH" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_library ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_LEVEL)
    message(FATAL_ERROR "tolmarc_add_library(${name}): give its LEVEL (see TOLMARC_LEVELS)")
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
      "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc" "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
  endif()
  if(TOLMARC_TEST_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
    # No <name>_EXPORTS macro: the objects compile as they do for the static
    # library (nothing reads it), so both builds share their cached objects.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL ""
      LIBRARY_OUTPUT_DIRECTORY "${TOLMARC_SHARED_LIBRARY_DIR}")
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(TOLMARC_LIBRARY_UNITY)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLMARC_LIBRARY_UNITY_BATCH_SIZE})
  endif()
  if(ARG_PCH)
    # Qt headers only: the header shared by such libraries holds them
    # (_tolmarc_add_shared_pchs); any other list is precompiled for the library.
    set(qt_only TRUE)
    foreach(header IN LISTS ARG_PCH)
      if(NOT header MATCHES "^<Q[A-Za-z]*>$")
        set(qt_only FALSE)
      endif()
    endforeach()
    if(TOLMARC_SHARED_PCH AND qt_only)
      set_property(GLOBAL APPEND PROPERTY TOLMARC_QT_PCH_LIBRARIES ${name})
      set_property(GLOBAL APPEND PROPERTY TOLMARC_QT_PCH_HEADERS ${ARG_PCH})
    else()
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
  endif()
  # Every handler a server object registers names its access rule: server
  # libraries, and what builds on them, do not see the observer's rule-less
  # addHandler (core/objectproxyobserver.h).
  if(ARG_LEVEL MATCHES "^server")
    target_compile_definitions(${name} PUBLIC TOLMARC_EXPLICIT_ACCESS_RULES)
  endif()
  _tolmarc_set_layer(${name} ${ARG_LEVEL} ${name} library)
  set_property(DIRECTORY APPEND PROPERTY TOLMARC_LIBRARIES ${name})
endfunction()

# tolmarc_add_plugin(<name> (LEVEL <level> | LAYER <library> | TEST [LAYER <library>])
#                    SOURCES ... FOLDER <dir> [FILE_NAME <base>] [PRIVATE ...]
#                    [DEFINITIONS ...] [OWN_COPY] [INTERFACES_ONLY])
# A loadable module: a core plug-in (exports `extern "C" pluginObject`), a GUI
# plug-in of the console or a Qt plug-in. Its file is <dir>/<base>.so, where
# <base> (default lib<name>) contains "plugin", the mark by which the plug-in
# managers tell plug-ins from other files. Only what its sources mark for
# export (Q_DECL_EXPORT, Q_PLUGIN_METADATA) is seen from outside; OWN_COPY
# keeps the code of the static libraries it links to itself as well, so that
# a program's own copy stays the one the program's code uses (with
# TOLMARC_TEST_SHARED_LIBS there is one copy, which the module shares).
# INTERFACES_ONLY marks a module that reaches its host only through the
# abstract interfaces (the if*.h headers of core and media, the *interface.h
# headers of the console's shell) and links none of their libraries, so that
# no second copy of them lives in the process: it may include those headers
# without linking them.
# Its layer: LEVEL gives it a level of its own; LAYER puts it in the layer of
# <library> (a module that wraps that library); TEST makes it test code of the
# layer of <library>, by default the one library of its folder. Its links are
# checked as a library's (tolmarc_check_levels), and no module escapes the
# check: one made by a bare add_library(MODULE) fails the configure step.
function(tolmarc_add_plugin name)
  cmake_parse_arguments(ARG "TEST;OWN_COPY;INTERFACES_ONLY" "LEVEL;LAYER;FOLDER;FILE_NAME"
    "SOURCES;PRIVATE;DEFINITIONS" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_plugin ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_SOURCES OR NOT ARG_FOLDER)
    message(FATAL_ERROR "tolmarc_add_plugin(${name}): give its SOURCES and its FOLDER")
  endif()
  if(NOT ARG_FILE_NAME)
    set(ARG_FILE_NAME lib${name})
  endif()
  if(NOT ARG_FILE_NAME MATCHES "plugin")
    message(FATAL_ERROR "tolmarc_add_plugin(${name}): the file name ${ARG_FILE_NAME} must "
      "contain \"plugin\"")
  endif()
  if(ARG_TEST AND NOT ARG_LAYER)
    get_property(folder_libraries DIRECTORY PROPERTY TOLMARC_LIBRARIES)
    list(LENGTH folder_libraries folder_library_count)
    if(NOT folder_library_count EQUAL 1)
      message(FATAL_ERROR "tolmarc_add_plugin(${name}): its folder declares "
        "${folder_library_count} libraries; give the test plug-in its LAYER")
    endif()
    set(ARG_LAYER ${folder_libraries})
  endif()
  if((ARG_LEVEL AND ARG_LAYER) OR (NOT ARG_LEVEL AND NOT ARG_LAYER))
    message(FATAL_ERROR "tolmarc_add_plugin(${name}): give either its LEVEL or its LAYER")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_OWN_COPY)
    target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME "${ARG_FILE_NAME}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${ARG_FOLDER}" TOLMARC_INTERFACES_ONLY "${ARG_INTERFACES_ONLY}")
  if(ARG_TEST)
    set(kind test)
  else()
    set(kind plugin)
  endif()
  if(ARG_LEVEL)
    _tolmarc_set_layer(${name} ${ARG_LEVEL} ${name} ${kind})
  else()
    # The level comes from <library>, which may be declared later.
    set_target_properties(${name} PROPERTIES TOLMARC_OWNER "${ARG_LAYER}" TOLMARC_KIND ${kind})
    set_property(GLOBAL APPEND PROPERTY TOLMARC_LAYERED_TARGETS ${name})
  endif()
endfunction()

# <out>: every target of <dir> and of the folders below it.
function(_tolmarc_dir_targets dir out)
  get_property(result DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tolmarc_dir_targets("${sub}" more)
    list(APPEND result ${more})
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# <out>: every loadable module of the folders below <dir> that no
# tolmarc_add_plugin declared.
function(_tolmarc_bare_modules dir out)
  set(found "")
  _tolmarc_dir_targets("${dir}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(kind ${target} TOLMARC_KIND)
    if(type STREQUAL "MODULE_LIBRARY" AND NOT kind)
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tolmarc_add_program(<name> SOURCES ... [PRIVATE ...])
function(tolmarc_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PRIVATE" ${ARGN})
  _tolmarc_reject_unparsed(tolmarc_add_program ${ARG_UNPARSED_ARGUMENTS})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
endfunction()

# Unity builds of the test programs: the Test build (and so the ThreadSanitizer
# build) compiles a test program's sources in batches of
# TOLMARC_TEST_UNITY_BATCH_SIZE, one compile per batch. The test sources of one
# program parse the same heavy headers, so a batch costs little more than one
# of them alone. Files of one batch share one translation unit: their
# file-local helpers (anonymous namespaces, statics) must have names of their
# own. A source that cannot share a unit says so with the source property
# SKIP_UNITY_BUILD_INCLUSION.
if(CMAKE_BUILD_TYPE STREQUAL "Test")
  set(_tolmarc_test_unity_default ON)
else()
  set(_tolmarc_test_unity_default OFF)
endif()
option(TOLMARC_TEST_UNITY "Test programs compile their sources in batches" ${_tolmarc_test_unity_default})
set(TOLMARC_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per batch of a unity build")

# Console test programs that show web views (operator windows do by default)
# run Qt WebEngine as the browser tests do: without its sandbox, which cannot
# run as root, and drawn by Qt Quick's software renderer.
set(TOLMARC_WEBENGINE_TEST_ENVIRONMENT QT_QUICK_BACKEND=software QTWEBENGINE_DISABLE_SANDBOX=1
  "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")

# Registers the suites of test program <name> with CTest when CTest runs: the
# program lists its cases then (its list is written again whenever the program,
# the registration script or the costs are newer than it), so a build never
# runs a test program. <env>, <labels>, <own>: lists.
set(TOLMARC_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TolmarcTestSuites.cmake")
set(TOLMARC_TEST_COSTS "${CMAKE_CURRENT_LIST_DIR}/testcosts/costs.cmake")
function(_tolmarc_register_suites name env labels own)
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites")
  set(include_file "${base}_include.cmake")
  set(list_file "${base}.cmake")
  set(value_PROGRAM "$<TARGET_FILE:${name}>")
  set(value_EXECUTOR "${emulator}")
  set(value_WORKING_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(value_OUTPUT "${list_file}")
  set(value_ENVIRONMENT "${env}")
  set(value_LABELS "${labels}")
  set(value_OWN_PROCESS "${own}")
  set(value_COSTS "${TOLMARC_TEST_COSTS}")
  set(settings "")
  foreach(setting PROGRAM EXECUTOR WORKING_DIR OUTPUT ENVIRONMENT LABELS OWN_PROCESS COSTS)
    string(APPEND settings "    set(TOLMARC_SUITES_${setting} [==[${value_${setting}}]==])\n")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS \"$<TARGET_FILE:${name}>\")
  if(NOT EXISTS \"${list_file}\"
     OR NOT \"${list_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\"
     OR NOT \"${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
     OR NOT \"${list_file}\" IS_NEWER_THAN \"${TOLMARC_TEST_SUITES_SCRIPT}\"
     OR NOT \"${list_file}\" IS_NEWER_THAN \"${TOLMARC_TEST_COSTS}\")
${settings}    include(\"${TOLMARC_TEST_SUITES_SCRIPT}\")
    tolmarc_register_suites()
  endif()
  include(\"${list_file}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tolmarc_add_test(<name> [LEVEL <level>] [SOURCES ...] [PRIVATE ...] [LABELS ...]
#                  [ENVIRONMENT ...] [OWN_PROCESS ...] [GUI] [GL])
# Without SOURCES every tests/*.cpp of the current folder is taken. The test
# program links the shared test main (a QCoreApplication, or a QApplication
# with GUI); each GoogleTest suite of it is one CTest test that runs the
# suite's cases in one process (cmake/TolmarcTestSuites.cmake). OWN_PROCESS
# names the cases ("<suite>.<case>") or suites ("<suite>": each of its cases)
# that need a process of their own, each a CTest test "<suite>.<case>". It belongs to the
# layer of the library declared in its folder; a test program of a folder
# without a library gives its own LEVEL. GL (implies GUI): the program, and
# the listing of its cases, run under an X server of their own with Mesa's
# software OpenGL (scripts/with-xvfb) instead of the offscreen platform, which
# has no OpenGL; its cases carry the label "gl".
function(tolmarc_add_test name)
  cmake_parse_arguments(ARG "GUI;GL" "LEVEL" "SOURCES;PRIVATE;LABELS;ENVIRONMENT;OWN_PROCESS"
    ${ARGN})
  if(ARG_GL)
    set(ARG_GUI TRUE)
    list(APPEND ARG_LABELS gl)
  endif()
  _tolmarc_reject_unparsed(tolmarc_add_test ${ARG_UNPARSED_ARGUMENTS})
  get_property(folder_libraries DIRECTORY PROPERTY TOLMARC_LIBRARIES)
  list(LENGTH folder_libraries folder_library_count)
  if(ARG_LEVEL)
    set(owner ${name})
    set(level ${ARG_LEVEL})
  elseif(folder_library_count EQUAL 1)
    set(owner ${folder_libraries})
    get_target_property(level ${owner} TOLMARC_LEVEL_NAME)
  else()
    message(FATAL_ERROR "tolmarc_add_test(${name}): its folder declares "
      "${folder_library_count} libraries; give the test program its LEVEL")
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOLMARC_TEST_CODE_OPTIONS})
  if(TOLMARC_TEST_UNITY)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLMARC_TEST_UNITY_BATCH_SIZE})
  endif()
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE tolmarc_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE tolmarc_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
  _tolmarc_set_layer(${name} ${level} ${owner} test)
  # One set of GoogleTest printers for Qt types in every test source: the
  # shared precompiled header holds it (_tolmarc_add_shared_pchs), or, without
  # precompiled headers, it is included first.
  if(TOLMARC_SHARED_PCH)
    set_property(GLOBAL APPEND PROPERTY TOLMARC_TEST_PROGRAMS ${name})
  else()
    target_compile_options(${name} PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/support/qtprinters.h")
  endif()
  target_compile_definitions(${name} PRIVATE
    TOLMARC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOLMARC_PYTHON="${Python3_EXECUTABLE}")
  if(ARG_GL)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/with-xvfb")
    set_property(GLOBAL APPEND PROPERTY TOLMARC_GL_TEST_PROGRAMS ${name})
    target_link_libraries(${name} PRIVATE Qt5::Gui)
    set(env ${TOLMARC_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  else()
    set(env QT_QPA_PLATFORM=offscreen ${TOLMARC_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  endif()
  if(name IN_LIST TOLMARC_TSAN_TESTS)
    list(APPEND ARG_LABELS tsan)
  endif()
  # Every suite also carries its program's name, so that `ctest -L '^<name>$'`
  # runs one program's suites (make dev).
  list(APPEND ARG_LABELS ${name})
  _tolmarc_register_suites(${name} "${env}" "${ARG_LABELS}" "${ARG_OWN_PROCESS}")
endfunction()

# The headers of the test programs' shared precompiled headers, by the Qt
# modules that a test program sees.
set(TOLMARC_TEST_PCH_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <set> <string> <thread>
  <vector>
  <gtest/gtest.h> <gmock/gmock.h>
  <QByteArray> <QCoreApplication> <QDateTime> <QDeadlineTimer> <QDir>
  <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QMap> <QMutex> <QObject> <QProcess> <QRegularExpression> <QSet> <QSettings>
  <QSignalSpy> <QString> <QStringList> <QTemporaryDir> <QTest> <QThread> <QTimer> <QVariant>
  <QVector>)
set(TOLMARC_TEST_PCH_GUI_HEADERS <QColor> <QImage> <QKeyEvent> <QMouseEvent>)
set(TOLMARC_TEST_PCH_WIDGETS_HEADERS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QLabel>
  <QLineEdit> <QListWidget> <QMenu> <QMimeData> <QPlainTextEdit> <QPushButton> <QSpinBox>
  <QTabWidget> <QTableWidget> <QToolButton> <QTreeWidget> <QWidget>)
set(TOLMARC_TEST_PCH_NETWORK_HEADERS <QHostAddress> <QTcpServer> <QTcpSocket>)

# <out>: the targets whose usage requirements (compile definitions) reach
# <target>: its own link list, then the interface link lists, transitively.
# Link-only entries and other generator expressions carry none that matter here.
function(_tolmarc_usage_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# <out>: the Qt modules among <modules> that reach <target>, joined by "_".
function(_tolmarc_test_pch_key target out)
  _tolmarc_usage_closure(${target} closure)
  set(key "")
  foreach(module Gui Widgets Network)
    set(t Qt5::${module})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST closure)
      string(TOLOWER ${module} lower)
      list(APPEND key ${lower})
    endif()
  endforeach()
  if(NOT key)
    set(key core)
  endif()
  string(JOIN _ key ${key})
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Called at the end of the top-level folder, when every library and test
# program exists.
function(_tolmarc_add_shared_pchs)
  get_property(libraries GLOBAL PROPERTY TOLMARC_QT_PCH_LIBRARIES)
  if(libraries)
    get_property(headers GLOBAL PROPERTY TOLMARC_QT_PCH_HEADERS)
    list(REMOVE_DUPLICATES headers)
    list(SORT headers)
    add_library(tolmarc_librarypch OBJECT "${CMAKE_SOURCE_DIR}/cmake/pchdonor.cpp")
    set_target_properties(tolmarc_librarypch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # GCC takes the header only where every macro of its build is defined
    # alike, and the libraries share no more than the Qt Core module's: the
    # donor sees the other modules' headers, not their QT_<module>_LIB macros
    # (which no header outside Qt Test reads).
    target_link_libraries(tolmarc_librarypch PRIVATE Qt5::Core)
    foreach(module Gui Widgets Network Sql Xml)
      target_include_directories(tolmarc_librarypch SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt5::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_precompile_headers(tolmarc_librarypch PRIVATE ${headers})
    foreach(library IN LISTS libraries)
      target_precompile_headers(${library} REUSE_FROM tolmarc_librarypch)
    endforeach()
  endif()
  get_property(tests GLOBAL PROPERTY TOLMARC_TEST_PROGRAMS)
  foreach(test IN LISTS tests)
    _tolmarc_test_pch_key(${test} key)
    set(donor tolmarc_testpch_${key})
    if(NOT TARGET ${donor})
      add_library(${donor} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pchdonor.cpp")
      set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      # Built with the test programs' options: GCC takes a precompiled header
      # only where the optimisation (its __OPTIMIZE__ macro) is the same.
      target_compile_options(${donor} PRIVATE ${TOLMARC_TEST_CODE_OPTIONS})
      set(headers ${TOLMARC_TEST_PCH_HEADERS})
      set(modules Qt5::Core Qt5::Test)
      foreach(module Gui Widgets Network)
        string(TOLOWER ${module} lower)
        string(TOUPPER ${module} upper)
        if(key MATCHES "(^|_)${lower}(_|$)")
          list(APPEND modules Qt5::${module})
          list(APPEND headers ${TOLMARC_TEST_PCH_${upper}_HEADERS})
        endif()
      endforeach()
      target_link_libraries(${donor} PRIVATE tolmarc_testsupport ${modules})
      target_compile_definitions(${donor} PRIVATE
        TOLMARC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        TOLMARC_PYTHON="${Python3_EXECUTABLE}")
      target_precompile_headers(${donor} PRIVATE ${headers}
        "${CMAKE_SOURCE_DIR}/tests/support/qtprinters.h")
      _tolmarc_test_pch_key(${donor} donor_key)
      if(NOT donor_key STREQUAL key)
        message(FATAL_ERROR "${donor}: sees the Qt modules ${donor_key}, not ${key}")
      endif()
    endif()
    target_precompile_headers(${test} REUSE_FROM ${donor})
  endforeach()
endfunction()
if(TOLMARC_SHARED_PCH)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tolmarc_add_shared_pchs)
endif()

# A target's moc file (<target>_autogen/mocs_compilation.cpp) holds the moc
# output of its headers that declare a Qt meta-object, and is compiled with
# the target's precompiled header. Most test programs and many libraries have
# no such header: their file is empty, yet loading the precompiled header
# (150 to 190 MB) made each empty compile take 1.7 CPU-s (0.03 s without it),
# about 420 CPU-s over some 255 targets of the Test build. Targets of whose
# headers none names one of AUTOMOC's macros compile that file without the
# precompiled header; a header that moc would find elsewhere still compiles,
# only without the header's help.
function(_tolmarc_skip_empty_moc_pchs)
  _tolmarc_dir_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(pch ${target} PRECOMPILE_HEADERS)
    get_target_property(pch_from ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT automoc OR (NOT pch AND NOT pch_from))
      continue()
    endif()
    get_target_property(macros ${target} AUTOMOC_MACRO_NAMES)
    if(NOT macros)
      set(macros Q_OBJECT Q_GADGET Q_NAMESPACE Q_NAMESPACE_EXPORT)
    endif()
    list(JOIN macros "|" pattern)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    # Its headers, and the header beside each of its sources, which moc
    # reads too.
    set(headers "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      if(path MATCHES "\\.(h|hh|hpp|hxx)$")
        list(APPEND headers "${path}")
      elseif(path MATCHES "^(.*)\\.(cpp|cc|cxx)$")
        foreach(suffix h hh hpp hxx)
          list(APPEND headers "${CMAKE_MATCH_1}.${suffix}")
        endforeach()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES headers)
    set(declares FALSE)
    foreach(header IN LISTS headers)
      if(EXISTS "${header}")
        file(STRINGS "${header}" found REGEX "(^|[^A-Za-z0-9_])(${pattern})([^A-Za-z0-9_]|$)"
          LIMIT_COUNT 1)
        if(found)
          set(declares TRUE)
          break()
        endif()
      endif()
    endforeach()
    if(NOT declares)
      get_target_property(binary_dir ${target} BINARY_DIR)
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        set(autogen_dir "${binary_dir}/${target}_autogen")
      endif()
      set_source_files_properties("${autogen_dir}/mocs_compilation.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tolmarc_skip_empty_moc_pchs)

# The console's OpenGL test programs under AddressSanitizer keep Mesa's
# driver loaded to their end, so that the leak check sees what it holds
# (tests/support/client/shell/mesadriver.cpp).
function(_tolmarc_add_gl_driver)
  get_property(tests GLOBAL PROPERTY TOLMARC_GL_TEST_PROGRAMS)
  foreach(test IN LISTS tests)
    _tolmarc_usage_closure(${test} closure)
    if(tolmarc_testsupport_client_shell IN_LIST closure)
      target_sources(${test} PRIVATE
        "${CMAKE_SOURCE_DIR}/tests/support/client/shell/mesadriver.cpp")
    endif()
  endforeach()
endfunction()
if(TOLMARC_SANITIZER MATCHES "address")
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tolmarc_add_gl_driver)
endif()

# tolmarc_pkg_check_modules(<prefix> <pkg_check_modules arguments...>)
# pkg_check_modules with IMPORTED_TARGET, whose target then carries the
# module's -I and -isystem flags one way in every configure. CMake's own gives
# them as include directories at the first configure of a build folder and as
# compile options at every later one, so a second cmake run there (make
# bench-compile after make test) changed the flags of every target that uses
# the module and rebuilt them and all that links them.
macro(tolmarc_pkg_check_modules prefix)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${prefix} ${ARGN})
  _tolmarc_pkg_settle_target(${prefix})
endmacro()

function(_tolmarc_pkg_settle_target prefix)
  set(includes "")
  set(options "")
  set(directory_follows FALSE)
  foreach(flag IN LISTS ${prefix}_CFLAGS)
    if(directory_follows)
      list(APPEND includes "${flag}")
      set(directory_follows FALSE)
    elseif(flag STREQUAL "-I" OR flag STREQUAL "-isystem")
      set(directory_follows TRUE)
    elseif(flag MATCHES "^-(I|isystem)(.+)$")
      list(APPEND includes "${CMAKE_MATCH_2}")
    else()
      list(APPEND options "${flag}")
    endif()
  endforeach()
  set_target_properties(PkgConfig::${prefix} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_OPTIONS "${options}")
endfunction()
