# Project-wide compile settings and helpers.
add_library(kovelta_options INTERFACE)
target_compile_options(kovelta_options INTERFACE -Wall -Wextra)
target_include_directories(kovelta_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(KOVELTA_SANITIZE)
  target_compile_options(kovelta_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kovelta_options INTERFACE -fsanitize=address,undefined)
endif()

# Sources come from globs, so a new file appears only at re-configure. The moc step of a target
# reruns only when files it already knows change: when the list of sources changes, drop its
# timestamp so that a new header or source is moc'ed in an existing build folder too.
function(kovelta_autogen_on_new_files target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${sources}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${content}")
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# kovelta_library(<target> <folder>...): one static library from every source file in the folders.
function(kovelta_library target)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A subsystem whose units are not written yet still gives a library to link against.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// No units yet.\n")
    set(sources ${stub})
  endif()
  add_library(${target} STATIC ${sources})
  kovelta_autogen_on_new_files(${target} "${sources}")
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
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  kovelta_autogen_on_new_files(${target} "${sources}")
  target_link_libraries(${target} PRIVATE ${T_LIBS} kovelta_testsupport)
  target_precompile_headers(${target} REUSE_FROM kovelta_testsupport)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
