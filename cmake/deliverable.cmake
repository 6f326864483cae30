# Building Vyn modules.
#
# Every module is an ELF shared object named after the module, with the module
# name as SONAME. It exports only pmx_main and qxbldtg1, runs no static
# initialiser of its own and never links libgit2: the libgit2 headers give the
# types, and entry points are resolved by name through the host at each call.

# Compile settings for code that goes into a module.
function(vyn_module_code target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_include_directories(${target} SYSTEM PUBLIC ${LIBGIT2_INCLUDE_DIRS})
endfunction()

# The frame and the function library, compiled once for every module.
add_library(vyn_module_code OBJECT)
vyn_module_code(vyn_module_code)

# add_vyn_deliverable(<name> SOURCES <the module's own sources>)
# The module's own sources hold its function table, handler and static
# records; they see the generated build stamp as "build_stamp.h". The target
# <name>_objects lets tests link the same code into a test program.
function(add_vyn_deliverable name)
  cmake_parse_arguments(arg "" "" "SOURCES" ${ARGN})
  set(stamp_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_stamp)
  add_custom_target(${name}_stamp
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp_dir}/build_stamp.h -P ${PROJECT_SOURCE_DIR}/cmake/build_stamp.cmake
    BYPRODUCTS ${stamp_dir}/build_stamp.h
    VERBATIM)

  add_library(${name}_objects OBJECT ${arg_SOURCES})
  vyn_module_code(${name}_objects)
  target_include_directories(${name}_objects PRIVATE ${stamp_dir})
  add_dependencies(${name}_objects ${name}_stamp)

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects> $<TARGET_OBJECTS:vyn_module_code>)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${VYN_MODULE_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.map)
  target_link_options(${name} PRIVATE
    -Wl,-soname,${name}
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map
    -Wl,--as-needed
    -Wl,-z,defs)
endfunction()
