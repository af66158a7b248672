# How test code is compiled. Most of a test build's time goes into the test programs, not the code
# they test: every test source parses GoogleTest (and, for Windows, windows.h) again, and the Windows
# release form optimizes them for size with debug information, for programs that spend their time
# waiting on Wine.

# Test code of the Windows release tree (test programs, their fixtures, the scenario player) is
# compiled at -Og without debug information: size optimization and debug information make no test
# faster or its failure clearer under Wine, and cost about a third of its compile time. Not -O0:
# without inlining every template function is a section of its own, and the linker takes three
# times as long over them. The deliverables, the simulated notebook and the benchmark and stress
# hosts keep the release form, so what is measured and shipped is what the tests run against.
# In a host tree that also builds the fuzz targets, test code leaves out libFuzzer's coverage
# instrumentation (a fifth of its compile time): only the code under fuzz needs it.
function(tessel_test_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-Og;-g0>")
  elseif(TESSEL_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# The headers every GoogleTest source of a tree includes, precompiled once (by tessel_test_headers,
# compiled as test code) and reused by every test program.
function(tessel_add_test_headers gtest_target)
  set(headers <gtest/gtest.h> ${TESSEL_STANDARD_HEADERS})
  if(WIN32)
    list(APPEND headers <windows.h>)
  endif()
  tessel_add_header_target(tessel_test_headers ${headers})
  target_link_libraries(tessel_test_headers PRIVATE ${gtest_target})
  tessel_test_code(tessel_test_headers)
endfunction()

# Every GoogleTest program and fixture library defined in the given directories (those that link
# GoogleTest or the Windows test fixtures directly): test code, with the shared precompiled header,
# and built as one source per program (helpers in anonymous namespaces need names unique within
# their program). Walked here rather than called per program, so a new test program gets it without
# being told.
function(tessel_test_programs)
  foreach(directory ${ARGN})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(libraries MATCHES "(^|;)(GTest::)?gtest(_main)?(;|$)|(^|;)win_test_support(;|$)")
        tessel_test_code(${target})
        target_precompile_headers(${target} REUSE_FROM tessel_test_headers)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
      endif()
    endforeach()
  endforeach()
endfunction()
