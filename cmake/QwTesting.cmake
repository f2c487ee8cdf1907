# qw_add_test(<folder>_<topic> SOURCES ... [LIBS ...] [DESKTOP])
# The label is the src/ folder (the part of the name before the first "_"). Tests without
# DESKTOP run offscreen; DESKTOP tests run on the test desktop's X display, one at a time.
function(qw_add_test name)
  cmake_parse_arguments(T "DESKTOP" "" "SOURCES;LIBS" ${ARGN})
  string(REGEX MATCH "^[^_]+" layer "${name}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test qw_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(T_DESKTOP)
    set(environment "QT_QPA_PLATFORM=xcb" "QW_TEST_DESKTOP=1" ${QW_TEST_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES LABELS "${layer};desktop" RESOURCE_LOCK desktop
      ENVIRONMENT "${environment}")
  else()
    set(environment "QT_QPA_PLATFORM=offscreen" ${QW_TEST_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES LABELS "${layer}" ENVIRONMENT "${environment}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
