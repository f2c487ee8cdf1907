# qw_add_test(<folder>_<topic> SOURCES ... [LIBS ...] [DESKTOP])
# The label is the src/ folder (the part of the name before the first "_"). Tests without
# DESKTOP run offscreen; DESKTOP tests run on an X display, each in a test desktop of its own
# (scripts/test-desktop.sh), so that several can run side by side; scripts/test.sh bounds how
# many at once through the "desktops" resource.
function(qw_add_test name)
  cmake_parse_arguments(T "DESKTOP" "" "SOURCES;LIBS" ${ARGN})
  string(REGEX MATCH "^[^_]+" layer "${name}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qw_test_support ${T_LIBS})
  if(T_DESKTOP)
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
