# qw_add_test(<folder>_<topic> SOURCES ... [LIBS ...] [DESKTOP [SPLIT ROW_COST s ROW_TIMEOUT s]])
# The label is the src/ folder (the part of the name before the first "_"). Tests without
# DESKTOP run offscreen; DESKTOP tests run on an X display, each in a test desktop of its own
# (scripts/test-desktop.sh), so that several can run side by side; scripts/test.sh bounds how
# many at once through the "desktops" resource. SPLIT: see qw_split_desktop_test.
function(qw_add_test name)
  cmake_parse_arguments(T "DESKTOP;SPLIT" "ROW_COST;ROW_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  string(REGEX MATCH "^[^_]+" layer "${name}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qw_test_support ${T_LIBS})
  if(T_SPLIT)
    qw_split_desktop_test(${name} "${layer}" ROW_COST ${T_ROW_COST} ROW_TIMEOUT ${T_ROW_TIMEOUT})
    return()
  elseif(T_DESKTOP)
    qw_add_desktop_test(${name} "${layer}" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(environment "QT_QPA_PLATFORM=offscreen" ${QW_TEST_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES LABELS "${layer}" ENVIRONMENT "${environment}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# qw_add_desktop_test(<name> <layer> [--no-wm] <command> [args...])
# A test in a desktop of its own: its own display, bus, keyring and home, also when ctest itself
# runs inside a test desktop.
function(qw_add_desktop_test name layer)
  add_test(NAME ${name} COMMAND env -u QW_DESKTOP_INNER -u DISPLAY ${PROJECT_SOURCE_DIR}/scripts/test-desktop.sh
    ${ARGN})
  set(environment "QT_QPA_PLATFORM=xcb" "QW_TEST_DESKTOP=1" ${QW_TEST_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${layer};desktop" RESOURCE_GROUPS desktops:1
    ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()

# qw_split_desktop_test(<name> <layer> ROW_COST <s> ROW_TIMEOUT <s>)
# A long desktop test as several CTest tests over its one executable, so that CTest runs them
# side by side: one per application, "<name>.<app>" running every row whose data tag starts with
# that word ("Firefox textarea, typed over": firefox), and "<name>.rest" with the functions
# without rows. The split is made from the executable's own -datatags after each link, so that
# no row is lost or run twice (tools_desktopsplit checks it). Each part's COST is its rows times
# ROW_COST (seconds on a quiet machine: the longest start first), its TIMEOUT a minute more than
# its rows times ROW_TIMEOUT (also QtTest's limit per function).
function(qw_split_desktop_test name layer)
  cmake_parse_arguments(S "" "ROW_COST;ROW_TIMEOUT" "" ${ARGN})
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_split")
  set(settings "${dir}/settings.cmake")
  set(generated "${dir}/tests.cmake")
  set(environment "QT_QPA_PLATFORM=xcb" "QW_TEST_DESKTOP=1" ${QW_TEST_ENVIRONMENT})
  file(WRITE "${settings}" "set(name [==[${name}]==])\nset(layer [==[${layer}]==])\n"
    "set(desktop [==[${PROJECT_SOURCE_DIR}/scripts/test-desktop.sh]==])\n"
    "set(environment [==[${environment}]==])\nset(row_cost ${S_ROW_COST})\nset(row_timeout ${S_ROW_TIMEOUT})\n"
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
    if(tag STREQUAL "")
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
