# GoogleTest from the Debian source package, built with this project's flags
# so that the same tests run natively, under the sanitizers and under wine.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ${CMAKE_CROSSCOMPILING} CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own sources are not ours to keep warning-free.
foreach(gtest_target gtest gtest_main gmock gmock_main)
  target_compile_options(${gtest_target} PRIVATE -w)
endforeach()

# add_unit_test(<name> SOURCES <files...> [LINK <libs...>] [MODULES <macro=target>...])
# One test program, run by CTest as one test (under wine on the Windows build,
# where starting a process is slow). MODULES gives the program the paths of
# built deliverables as compile definitions.
function(add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;MODULES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  module_path_definitions(${name} ${ARG_MODULES})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
