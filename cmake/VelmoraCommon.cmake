# One interface target carries the language level, warnings, defines and
# sanitizer flags; every Velmora target links it instead of touching globals.
add_library(velmora_common INTERFACE)
target_compile_features(velmora_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(velmora_common INTERFACE -Wall -Wextra -Wpedantic)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  message(STATUS "CI build: warnings are errors")
  target_compile_options(velmora_common INTERFACE -Werror)
endif()
target_compile_definitions(velmora_common INTERFACE
  VELMORA_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")

if(VELMORA_SANITIZE)
  string(REPLACE "," ";" _san_list "${VELMORA_SANITIZE}")
  if("thread" IN_LIST _san_list AND ("address" IN_LIST _san_list))
    message(FATAL_ERROR "thread and address sanitizers cannot be combined")
  endif()
  target_compile_options(velmora_common INTERFACE
    -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velmora_common INTERFACE -fsanitize=${VELMORA_SANITIZE})
  # GCC's flow analysis sees through the sanitizers' checks badly and reports
  # std::function members inside <regex> as maybe uninitialized; the plain
  # build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(velmora_common INTERFACE -Wno-maybe-uninitialized)
  endif()
  message(STATUS "Sanitizers: ${VELMORA_SANITIZE}")
endif()

# Adds every listed sub-folder that exists, so modules can arrive one at a time.
function(velmora_add_existing_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# velmora_module(<target> [PUBLIC deps...] [PRIVATE deps...])
# A static engine library made of every .cpp in the calling folder, so a new
# source file needs no CMake edit.
function(velmora_module target)
  cmake_parse_arguments(M "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    # A module without sources yet still exists as a target, so modules that
    # already name it as a dependency link.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE velmora_common ${M_PUBLIC})
    return()
  endif()
  add_library(${target} STATIC ${_srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC velmora_common ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()
