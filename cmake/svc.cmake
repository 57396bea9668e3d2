# svc_tests(NAME src... LIBS lib...): one GoogleTest binary for a folder,
# its cases registered with ctest one by one.
function(svc_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests find the source tree and the built programs by these two.
  target_compile_definitions(${name} PRIVATE SVC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             SVC_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SVC_BIN_DIR=${CMAKE_BINARY_DIR}/bin" TIMEOUT 300)
endfunction()

# svc_folder(NAME [LIBS lib...] [TEST_LIBS lib...]): the folder's library from
# its .cpp files, and its test binary NAME_test from the *_test.cpp files
# beside them.  Program entry points (*_main.cpp) and benchmarks (*_bench.cpp)
# are left to the folder's own CMakeLists.
function(svc_folder name)
  cmake_parse_arguments(F "" "" "LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(f IN LISTS all)
    get_filename_component(base ${f} NAME)
    if(base IN_LIST F_EXCLUDE)
      continue()
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    elseif(NOT base MATCHES "_(main|bench)\\.cpp$")
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_link_libraries(${name} PUBLIC ${F_LIBS})
  else()  # a folder whose code has not arrived yet
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${F_LIBS})
  endif()
  if(test_sources)
    svc_tests(${name}_test SOURCES ${test_sources} LIBS ${name} ${F_TEST_LIBS})
  endif()
endfunction()

# svc_benchmark(NAME src... LIBS lib...): a Google Benchmark binary in bench/.
function(svc_benchmark name)
  if(NOT SVC_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
