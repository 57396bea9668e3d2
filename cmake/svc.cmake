# The build's helpers: every target of the project is made by one of these, so
# that the warnings, the sanitizers, the include root and the test labels are
# set per target in one place.
#
#   svc_folder(NAME ...)       a folder's library and its tests
#   svc_program(TARGET ...)    a program that ships (built by `programs`)
#   svc_tool(TARGET ...)       a helper program of the tests (build/tools)
#   svc_tests(NAME ...)        one GoogleTest binary with a label
#   svc_test_objects(NAME ...) test code that several test binaries link
#   svc_benchmark(NAME ...)    a Google Benchmark binary (build/bench)
#   svc_unity_group(TARGET ..) files of a target compiled as one unit

# What every target of the project is compiled with.  Linked PRIVATE, so it
# reaches no code from outside.
add_library(svc_build_options INTERFACE)
target_compile_options(svc_build_options INTERFACE -Wall -Wextra)
if(SVC_SANITIZE)
  # UndefinedBehaviorSanitizer and AddressSanitizer's use-after-scope checks
  # cover the code under test: the libraries, the programs, the test
  # harness.  The test files themselves (a target with SVC_TEST_CODE set:
  # svc_test_code) carry AddressSanitizer without those: over
  # GoogleTest's macros UBSan's checks were a quarter of the whole build
  # (GCC's, on 4 cores 205 against 282 CPU seconds) and the scope checks
  # of their many temporaries a seventh of the rest (218 and 246 against
  # 250 and 293), spent on code that only drives the tests.  (An inline
  # function of a header that test files compile too may be linked from a
  # test's copy, which these do not check; the code's headers hold few.)
  set(test_code $<BOOL:$<TARGET_PROPERTY:SVC_TEST_CODE>>)
  set(undefined $<$<NOT:${test_code}>:$<COMMA>undefined>)
  target_compile_options(svc_build_options INTERFACE
    -fsanitize=address${undefined} -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<${test_code}:-fno-sanitize-address-use-after-scope>)
  target_link_options(svc_build_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Programs share the runtime, a shared object, as they do with GCC: the
    # ppdev interposer is preloaded into programs built without the
    # sanitizers too (the shell that svcprog starts the sender through), and
    # ppdev-model preloads the runtime it finds in itself before it.  clang
    # links the runtime into each program otherwise, and the interposer's
    # checks find no runtime in the shell.  A fuzz target keeps its own
    # (SVC_STATIC_SANITIZER): libFuzzer's main will not run on the shared
    # one ("ASan runtime does not come first").
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(shared $<NOT:$<BOOL:$<TARGET_PROPERTY:SVC_STATIC_SANITIZER>>>)
    target_link_options(svc_build_options INTERFACE
      $<${shared}:-shared-libsan$<SEMICOLON>-Wl,-rpath,${runtime_dir}>)
  endif()
endif()
if(SVC_FUZZ)
  # The fuzz targets are built in the sanitizer build, over the code its
  # tests run: that code carries libFuzzer's coverage hooks (the tests call
  # them to no effect; fuzz/coverage_ignore.txt names the files left
  # without), test code does not.  Only the fuzz targets link the fuzzer's
  # own main (fuzz/CMakeLists.txt).
  if(NOT SVC_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SVC_FUZZ is a part of the sanitizer build with clang (the asan preset)")
  endif()
  set(covered $<NOT:${test_code}>)
  target_compile_options(svc_build_options INTERFACE
    $<${covered}:-fsanitize=fuzzer-no-link$<SEMICOLON>-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignore.txt>)
endif()

# The source root is the include root: code names headers by folder
# ("console/screen.h").
function(svc_target_setup target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE svc_build_options)
    # Decided once the target is whole: its position independence may be
    # set after this call.
    # (EVAL, so that the call carries this target's name, not the variable.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL svc_use_pch [[${target}]])")
  endif()
endfunction()

# The standard headers that nearly every file of the code includes, compiled
# once per build: reading them again was about a fifth of each file's compile
# time, in every one of the builds (the dev build, the package's two and
# the sanitizer build).  A precompiled header serves only the
# compiles whose code generation matches its own, and position-independent
# code is part of that, so there are two: one for position-independent code
# (the libraries that go into the ppdev interposer) and one for the rest.
# Test code has its own (svc_test_pch), with GoogleTest's headers.
set(SVC_PCH_HEADERS <string> <vector> <cstdio> <cstring> <cstdint> <cerrno> <cstdlib> <cstddef>
                    <algorithm> <functional> <memory> <utility> <unistd.h> <fcntl.h> <sys/stat.h>)
function(svc_pch name pic)
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.cpp "// the precompiled standard headers' own unit\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE svc_build_options)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
  target_precompile_headers(${name} PRIVATE ${SVC_PCH_HEADERS})
endfunction()

# svc_use_pch(TARGET): the target's files are compiled with the precompiled
# standard headers that fit it; test code keeps the one it has.  Not with
# SVC_PCH off: GCC's debug information of a file compiled over a
# precompiled header is not the same from one build to the next (two
# package builds of one commit, in two directories, gave port_machine.cpp
# location lists in another order, and so the programs other build IDs),
# and a package must be the same bytes each time it is built.
function(svc_use_pch target)
  if(NOT SVC_PCH)
    return()
  endif()
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  # clang takes a precompiled header only for code compiled with the same
  # visibility: the ppdev interposer, which hides its own, reads the headers
  # itself.
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(reuse OR own OR visibility)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(type MATCHES "^(SHARED|MODULE)_LIBRARY$" OR pic)
    set(pch svc_pch_pic)
    set(pic ON)
  else()
    set(pch svc_pch)
    set(pic OFF)
  endif()
  if(NOT TARGET ${pch})
    svc_pch(${pch} ${pic})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# The options of test code, the test files' and their precompiled header's
# alike (the compiler takes a precompiled header only for files compiled as
# it was).
function(svc_test_code target)
  svc_target_setup(${target})
  # Test code itself is compiled without optimisation: GoogleTest's
  # templates take over twice as long at -O2, and the code under test, in
  # the libraries and the programs, keeps the build type's flags.  The
  # sanitizer build leaves some of its checks out of it (SVC_TEST_CODE).
  set_target_properties(${target} PROPERTIES SVC_TEST_CODE ON)
  target_compile_options(${target} PRIVATE -O0)
  # Tests find the source tree and the built programs by these two.
  target_compile_definitions(${target} PRIVATE SVC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               SVC_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endfunction()

# The precompiled GoogleTest headers that every test binary reuses.
function(svc_test_pch)
  if(TARGET svc_test_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/svc_test_pch.cpp "// the precompiled test headers' own unit\n")
  add_library(svc_test_pch OBJECT ${CMAKE_BINARY_DIR}/svc_test_pch.cpp)
  svc_test_code(svc_test_pch)
  target_link_libraries(svc_test_pch PRIVATE GTest::gmock)
  target_precompile_headers(svc_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# svc_unity_group(TARGET NAME FILES file...): those files of the target are
# compiled as one unit, the rest one by one.  For files that build and read
# JSON values: nlohmann's templates (the parser, the serializer, every
# constructor) are instantiated and optimised once for them all, which is
# most of what each of them costs to compile alone.
function(svc_unity_group target name)
  cmake_parse_arguments(U "" "" "FILES" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_source_files_properties(${U_FILES} PROPERTIES UNITY_GROUP ${name})
endfunction()

# How test code is compiled, in a test binary or in test code that several
# binaries share (svc_test_objects).
function(svc_test_compile_setup target)
  svc_test_code(${target})
  # GoogleTest's and GoogleMock's headers are compiled once for all the
  # test binaries (about 1.3 of the 2 CPU seconds a small test file takes).
  svc_test_pch()
  target_precompile_headers(${target} REUSE_FROM svc_test_pch)
  # A test binary's files are compiled together, up to 16 in one unit: the
  # headers they share (the code under test, the harness, the standard
  # library's templates) are read and instantiated once for the batch.  On 4
  # cores the dev build's test objects took 138 to 152 CPU seconds compiled
  # one by one, 74 to 93 in batches of 16 and 80 to 108 in batches of 8;
  # under the sanitizers 216 to 239, 139 to 141 and 169 to 184 (the whole
  # build 365 to 385, 261 to 267 and 320 to 340).  No batch is the build's
  # last step, and the heaviest files (svcctl's, the JSON test, the vprinter
  # tool's) save nothing compiled alone.  The cost: an edit of one test file
  # compiles its whole batch again (the vprinter unit tests' twelve files,
  # 7 to 8 s, where one of them alone takes 1 to 3.5).  SVC_UNITY_TESTS=OFF
  # compiles each file on its own.  So that the files can be batched, no two
  # test files of one binary give one name at file scope to two things.
  if(SVC_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# svc_test_objects(NAME SOURCES src...): test code compiled once for the
# test binaries that each link it (SOURCES $<TARGET_OBJECTS:NAME>).
function(svc_test_objects name)
  cmake_parse_arguments(O "" "" "SOURCES" ${ARGN})
  add_library(${name} OBJECT ${O_SOURCES})
  svc_test_compile_setup(${name})
  target_link_libraries(${name} PRIVATE GTest::gmock)
endfunction()

# The scratch home every test process gives itself and the programs it
# starts (testing/test_home.cpp): linked as an object, so that it is in
# every test binary whether or not a test names anything of it.
function(svc_test_home)
  if(TARGET svc_test_home)
    return()
  endif()
  add_library(svc_test_home OBJECT ${PROJECT_SOURCE_DIR}/testing/test_home.cpp)
  svc_target_setup(svc_test_home)
endfunction()

# svc_tests(NAME SOURCES src... LIBS lib... LABEL unit|scenario|e2e
#           [PREFIX text]): one GoogleTest binary, its cases registered with
# ctest one by one (their names after PREFIX), each carrying the label.
function(svc_tests name)
  cmake_parse_arguments(T "" "LABEL;PREFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(NOT T_LABEL MATCHES "^(unit|scenario|e2e)$")
    message(FATAL_ERROR "svc_tests(${name}): LABEL is unit, scenario or e2e, not '${T_LABEL}'")
  endif()
  add_executable(${name} ${T_SOURCES})
  svc_test_compile_setup(${name})
  svc_test_home()
  target_link_libraries(${name} PRIVATE ${T_LIBS} svc_test_home GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # (The service records the programs keep by default go to the test
  # process's own scratch home: svc_test_home.)  A case of a parameterised
  # test is named as GoogleTest names it (Suite/Test.Case/offline): without
  # NO_PRETTY_VALUES CMake gave each a name that went on with "  # GetParam()
  # = ...", which ctest cannot keep in its record of the tests' times, so
  # that it started them last, the longest of them among them, in every run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_PREFIX}" NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "SVC_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
               TIMEOUT 300
               LABELS ${T_LABEL})
  if(T_LABEL STREQUAL "e2e")
    # They run the built programs.
    add_dependencies(${name} programs)
  endif()
endfunction()

# svc_folder(NAME [LIBS lib...] [TEST_LIBS lib...] [EXCLUDE file...]
#            [TESTS unit|scenario] [UNIT file...] [SCENARIO file...]
#            [E2E file...]): the folder's library from its
# .cpp files, and its tests from the *_test.cpp files beside them, in one
# binary per label: NAME_test (unit), NAME_scenario_test, NAME_e2e_test.
#   unit      the code alone
#   scenario  in one process on the scenario harness (testing/scenario.h):
#             scripted keys, the screen model, virtual time and printer
#   e2e       runs the built programs (in tmux, or as child processes)
# A test file is of the folder's kind (TESTS, unit when not given) unless
# named under UNIT, SCENARIO or E2E; a file named *_e2e_test.cpp is an
# end-to-end test without being named.  Program entry
# points (*_main.cpp) and benchmarks (*_bench.cpp) are left to the folder's
# own CMakeLists.
#
# The sources are globbed (CONFIGURE_DEPENDS, so a new file is seen by the
# next build): a folder's code is every .cpp in it, and a new file needs no
# edit here, which keeps the folders that several people add to mergeable.
function(svc_folder name)
  cmake_parse_arguments(F "" "TESTS" "LIBS;TEST_LIBS;EXCLUDE;UNIT;SCENARIO;E2E" ${ARGN})
  if(NOT F_TESTS)
    set(F_TESTS unit)
  elseif(NOT F_TESTS MATCHES "^(unit|scenario)$")
    message(FATAL_ERROR "svc_folder(${name}): TESTS is unit or scenario, not '${F_TESTS}'")
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(unit_sources "")
  set(scenario_sources "")
  set(e2e_sources "")
  foreach(f IN LISTS F_UNIT F_SCENARIO F_E2E)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      message(FATAL_ERROR "svc_folder(${name}): no test file ${f}")
    endif()
  endforeach()
  foreach(f IN LISTS all)
    get_filename_component(base ${f} NAME)
    if(base IN_LIST F_EXCLUDE)
      continue()
    elseif(base IN_LIST F_E2E OR base MATCHES "_e2e_test\\.cpp$")
      list(APPEND e2e_sources ${f})
    elseif(base IN_LIST F_SCENARIO)
      list(APPEND scenario_sources ${f})
    elseif(base IN_LIST F_UNIT)
      list(APPEND unit_sources ${f})
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND ${F_TESTS}_sources ${f})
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
  svc_target_setup(${name})
  if(unit_sources)
    svc_tests(${name}_test LABEL unit SOURCES ${unit_sources} LIBS ${name} ${F_TEST_LIBS})
  endif()
  if(scenario_sources)
    svc_tests(${name}_scenario_test LABEL scenario SOURCES ${scenario_sources}
              LIBS ${name} ${F_TEST_LIBS})
  endif()
  if(e2e_sources)
    svc_tests(${name}_e2e_test LABEL e2e SOURCES ${e2e_sources} LIBS ${name} ${F_TEST_LIBS})
  endif()
endfunction()

# svc_program(TARGET SOURCES src... LIBS lib... [OUTPUT_NAME name]): a program
# that ships: in build/bin, installed to bin/, built by the `programs` target
# that `make run` builds.
function(svc_program target)
  cmake_parse_arguments(P "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  svc_target_setup(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  if(P_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(programs ${target})
  # The package test checks that every program ships.
  if(P_OUTPUT_NAME)
    set_property(GLOBAL APPEND PROPERTY SVC_PROGRAM_NAMES ${P_OUTPUT_NAME})
  else()
    set_property(GLOBAL APPEND PROPERTY SVC_PROGRAM_NAMES ${target})
  endif()
endfunction()

# svc_tool(TARGET SOURCES src... LIBS lib...): a program the tests run, in
# build/tools; not installed, built only with the tests.
function(svc_tool target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  svc_target_setup(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()

# svc_benchmark(NAME SOURCES src... LIBS lib...): a Google Benchmark binary
# in bench/, built with the tests.
function(svc_benchmark name)
  if(NOT SVC_BENCHMARKS OR NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  svc_target_setup(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
