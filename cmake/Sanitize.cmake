# QW_SANITIZE: every target with AddressSanitizer and UndefinedBehaviorSanitizer (GCC or
# clang); the tests then run with leak detection on and stop at the first report.
# QW_FUZZ: clang only; our code is built for coverage-guided fuzzing and the targets in
# tests/fuzz are linked with libFuzzer. Qt stays the system's (GCC) build.
option(QW_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(QW_FUZZ "Build the libFuzzer targets of tests/fuzz (clang)" OFF)

set(QW_TEST_ENVIRONMENT "")
set(QW_SANITIZER_FLAGS -fsanitize=address,undefined -fsanitize=float-cast-overflow
    -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)

if(QW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QW_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # clang 14 cannot emit coroutines with coverage and the whole undefined group together
  # ("Cannot represent a difference across sections"); this subset of it builds.
  set(QW_FUZZ_UNDEFINED float-cast-overflow,signed-integer-overflow,shift,bounds,null,alignment,return,bool,enum,integer-divide-by-zero,unreachable,pointer-overflow)
  add_compile_options(-fsanitize=address,${QW_FUZZ_UNDEFINED} -fno-sanitize-recover=${QW_FUZZ_UNDEFINED}
    -fno-omit-frame-pointer -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,${QW_FUZZ_UNDEFINED})
elseif(QW_SANITIZE)
  add_compile_options(${QW_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

if(QW_SANITIZE OR QW_FUZZ)
  # Reports from inside system libraries are suppressed one by one, each with its reason
  # (asan.supp, lsan.supp); none of ours ever is.
  set(QW_ASAN_OPTIONS
    "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/asan.supp")
  set(QW_TEST_ENVIRONMENT
    "ASAN_OPTIONS=${QW_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/ubsan.supp")
endif()
