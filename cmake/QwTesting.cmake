# qw_add_test(<folder>_<topic> SOURCES ... [LIBS ...]
#             [DESKTOP [SESSIONS x11|gnome|kde ...] [SPLIT ROW_COST s ROW_TIMEOUT s [PARTS n]]])
# The label is the src/ folder (the part of the name before the first "_"). Tests without
# DESKTOP run offscreen; DESKTOP tests run on an X display, each in a test desktop of its own
# (scripts/test-desktop.sh), so that several can run side by side; scripts/test.sh bounds how
# many at once through the "desktops" resource. SESSIONS (default x11) registers the executable
# once per session: <name> in the X11 desktop, <name>_gnome and <name>_kde in those Wayland
# sessions, where the test runs on XWayland's display. SPLIT (X11 only): see
# qw_split_desktop_test.
function(qw_add_test name)
  cmake_parse_arguments(T "DESKTOP;SPLIT" "ROW_COST;ROW_TIMEOUT;PARTS" "SOURCES;LIBS;SESSIONS" ${ARGN})
  string(REGEX MATCH "^[^_]+" layer "${name}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qw_test_support ${T_LIBS})
  if(T_SPLIT)
    if(T_SESSIONS AND NOT T_SESSIONS STREQUAL "x11")
      message(FATAL_ERROR "qw_add_test(${name}): SPLIT runs in the X11 desktop only")
    endif()
    if(NOT T_PARTS)
      set(T_PARTS 0)
    endif()
    qw_split_desktop_test(${name} "${layer}" ROW_COST ${T_ROW_COST} ROW_TIMEOUT ${T_ROW_TIMEOUT} PARTS ${T_PARTS})
    return()
  elseif(T_DESKTOP)
    if(NOT T_SESSIONS)
      set(T_SESSIONS x11)
    endif()
    foreach(session IN LISTS T_SESSIONS)
      if(session STREQUAL "x11")
        qw_add_desktop_test(${name} "${layer}" $<TARGET_FILE:${name}>)
      else()
        qw_add_desktop_test(${name}_${session} "${layer}" SESSION ${session} $<TARGET_FILE:${name}>)
      endif()
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(environment "QT_QPA_PLATFORM=offscreen" ${QW_TEST_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES LABELS "${layer}" ENVIRONMENT "${environment}" TIMEOUT 300)
  endif()
endfunction()

# qw_add_desktop_test(<name> <layer> [SESSION gnome|kde] [--no-wm] <command> [args...])
# A test in a desktop of its own: its own display, bus, keyring and home, also when ctest itself
# runs inside a test desktop. A Wayland session's tests carry the labels "wayland" and the
# session's name. A GNOME Shell desktop takes two "desktops" slots: while it starts and draws
# an editor it keeps about twice the CPU of an X11 or KWin desktop busy (HACKING.md).
function(qw_add_desktop_test name layer)
  set(args ${ARGN})
  set(session x11)
  list(GET args 0 first)
  if(first STREQUAL "SESSION")
    list(GET args 1 session)
    list(REMOVE_AT args 0 1)
    if(NOT session MATCHES "^(x11|gnome|kde)$")
      message(FATAL_ERROR "qw_add_desktop_test(${name}): SESSION is x11, gnome or kde, not '${session}'")
    endif()
  endif()
  set(labels "${layer};desktop")
  set(slots 1)
  if(NOT session STREQUAL "x11")
    list(APPEND labels wayland ${session})
  endif()
  if(session STREQUAL "gnome")
    set(slots 2)
  endif()
  add_test(NAME ${name} COMMAND env -u QW_DESKTOP_INNER -u DISPLAY ${PROJECT_SOURCE_DIR}/scripts/test-desktop.sh
    --session ${session} ${args})
  set(environment "QT_QPA_PLATFORM=xcb" "QW_TEST_DESKTOP=1" ${QW_TEST_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" RESOURCE_GROUPS desktops:${slots}
    ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()

# qw_split_desktop_test(<name> <layer> ROW_COST <s> ROW_TIMEOUT <s> [PARTS <n>])
# A long desktop test as several CTest tests over its one executable, so that CTest runs them
# side by side: one per application, "<name>.<app>" running every row whose data tag starts with
# that word ("Firefox textarea, typed over": firefox), and "<name>.rest" with the functions
# without rows. The split is made from the executable's own -datatags after each link, so that
# no row is lost or run twice (tools_desktopsplit checks it). Each part's COST is its rows times
# ROW_COST (seconds on a quiet machine: the longest start first), its TIMEOUT a minute more than
# its rows times ROW_TIMEOUT (also QtTest's limit per function). With PARTS n (a test whose rows
# are not per application), the functions are cut in their order into n runs of neighbours,
# "<name>.part1" … "<name>.partn", each function whole in one part.
function(qw_split_desktop_test name layer)
  cmake_parse_arguments(S "" "ROW_COST;ROW_TIMEOUT;PARTS" "" ${ARGN})
  if(NOT S_PARTS)
    set(S_PARTS 0)
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_split")
  set(settings "${dir}/settings.cmake")
  set(generated "${dir}/tests.cmake")
  set(environment "QT_QPA_PLATFORM=xcb" "QW_TEST_DESKTOP=1" ${QW_TEST_ENVIRONMENT})
  file(WRITE "${settings}" "set(name [==[${name}]==])\nset(layer [==[${layer}]==])\n"
    "set(desktop [==[${PROJECT_SOURCE_DIR}/scripts/test-desktop.sh]==])\n"
    "set(environment [==[${environment}]==])\nset(row_cost ${S_ROW_COST})\nset(row_timeout ${S_ROW_TIMEOUT})\n"
    "set(parts ${S_PARTS})\n"
    "set(generated [==[${generated}]==])\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D QW_SPLIT_SETTINGS=${settings} -D QW_SPLIT_EXECUTABLE=$<TARGET_FILE:${name}>
      -P ${PROJECT_SOURCE_DIR}/cmake/QwTesting.cmake
    BYPRODUCTS "${generated}" VERBATIM)
  file(WRITE "${dir}/include.cmake" "if(EXISTS [==[${generated}]==])\n  include([==[${generated}]==])\n"
    "else()\n  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${dir}/include.cmake")
endfunction()

# cmake -D QW_SPLIT_SETTINGS=... -D QW_SPLIT_EXECUTABLE=... -P QwTesting.cmake: writes the split's
# add_test calls from the executable's data tags.
if(CMAKE_SCRIPT_MODE_FILE AND QW_SPLIT_SETTINGS)
  cmake_minimum_required(VERSION 3.25)
  include("${QW_SPLIT_SETTINGS}")
  # Lists its tags only: offscreen, and leaks of a program that ran nothing are no report.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    "${QW_SPLIT_EXECUTABLE}" -datatags
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${QW_SPLIT_EXECUTABLE} -datatags failed (${status}): ${errors}")
  endif()
  string(REPLACE ";" "<semicolon>" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(groups "")
  # PARTS: the functions in their order, dealt in runs of neighbours.
  set(functions "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)")
      if(NOT CMAKE_MATCH_1 IN_LIST functions)
        list(APPEND functions ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  list(LENGTH functions function_count)
  foreach(line IN LISTS lines)
    # "Class function" or "Class function tag words"
    if(line MATCHES "<semicolon>")
      message(FATAL_ERROR "${name}: a data tag with a semicolon cannot be a CTest argument: ${line}")
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)( (.+))?$")
      continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(tag "${CMAKE_MATCH_3}")
    if(tag MATCHES "__global__")
      message(FATAL_ERROR "${name}: global data tags are not split: ${line}")
    endif()
    if(parts GREATER 0)
      list(FIND functions ${function} index)
      math(EXPR part "${index} * ${parts} / ${function_count} + 1")
      set(group "part${part}")
      if(tag STREQUAL "")
        set(argument "${function}")
      else()
        set(argument "${function}:${tag}")
      endif()
    elseif(tag STREQUAL "")
      set(group rest)
      set(argument "${function}")
    else()
      string(REGEX MATCH "^[^ ,]+" group "${tag}")
      string(TOLOWER "${group}" group)
      string(REGEX REPLACE "[^a-z0-9-]" "_" group "${group}")
      set(argument "${function}:${tag}")
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(rows_${group} 0)
      set(arguments_${group} "")
    endif()
    math(EXPR rows_${group} "${rows_${group}} + 1")
    string(APPEND arguments_${group} " [==[${argument}]==]")
  endforeach()
  if(groups STREQUAL "")
    message(FATAL_ERROR "${name}: -datatags listed no test function")
  endif()
  set(out "# Made from ${QW_SPLIT_EXECUTABLE} -datatags by cmake/QwTesting.cmake.\n")
  foreach(group IN LISTS groups)
    math(EXPR cost "${rows_${group}} * ${row_cost}")
    math(EXPR timeout "60 + ${rows_${group}} * ${row_timeout}")
    math(EXPR function_timeout "${timeout} * 1000")
    set(test "${name}.${group}")
    string(APPEND out "add_test([==[${test}]==] env -u QW_DESKTOP_INNER -u DISPLAY [==[${desktop}]==] "
      "[==[${QW_SPLIT_EXECUTABLE}]==]${arguments_${group}})\n"
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${layer};desktop]==] "
      "RESOURCE_GROUPS desktops:1 COST ${cost} TIMEOUT ${timeout} "
      "ENVIRONMENT [==[${environment};QTEST_FUNCTION_TIMEOUT=${function_timeout}]==])\n")
  endforeach()
  file(WRITE "${generated}" "${out}")
endif()
