# qw_add_test(<folder>_<topic> SOURCES ... [LIBS ...] [DESKTOP [SESSIONS x11|gnome|kde ...]])
# The label is the src/ folder (the part of the name before the first "_"). Tests without
# DESKTOP run offscreen; DESKTOP tests run on an X display, each in a test desktop of its own
# (scripts/test-desktop.sh), so that several can run side by side; scripts/test.sh bounds how
# many at once through the "desktops" resource. SESSIONS (default x11) registers the executable
# once per session: <name> in the X11 desktop, <name>_gnome and <name>_kde in those Wayland
# sessions, where the test runs on XWayland's display.
function(qw_add_test name)
  cmake_parse_arguments(T "DESKTOP" "" "SOURCES;LIBS;SESSIONS" ${ARGN})
  string(REGEX MATCH "^[^_]+" layer "${name}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qw_test_support ${T_LIBS})
  if(T_DESKTOP)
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
