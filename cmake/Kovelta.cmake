# Project-wide compile settings and helpers.
add_library(kovelta_options INTERFACE)
target_compile_options(kovelta_options INTERFACE -Wall -Wextra)
target_include_directories(kovelta_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(KOVELTA_SANITIZE)
  target_compile_options(kovelta_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kovelta_options INTERFACE -fsanitize=address,undefined)
endif()

# kovelta_library(<target> <folder>...): one static library from every source file in the folders.
function(kovelta_library target)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC kovelta_options)
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/pch.h)
endfunction()

# kovelta_test(<target> <folder>... LIBS <libs>): one test executable per subsystem.
function(kovelta_test target)
  cmake_parse_arguments(T "" "" "LIBS;FOLDERS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS T_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${T_LIBS} kovelta_testsupport)
  target_precompile_headers(${target} REUSE_FROM kovelta_testsupport)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
