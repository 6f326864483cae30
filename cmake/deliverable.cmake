# Building Vyn modules.
#
# Every module is a shared library named after the module: on Linux an ELF
# shared object with the module name as SONAME, on Windows a DLL with its
# own load entry and a version resource naming the module. It exports only
# pmx_main and qxbldtg1, runs no static initialiser of its own and never
# links libgit2: the libgit2 headers give the types, and entry points are
# resolved by name through the host at each call. What differs between the
# two lies in vyn_module_file below.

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
# The module's own sources hold its table and its records; they see the
# generated build stamp as "build_stamp.h". The stamp is made again only when
# something the module is built from has changed (its own sources, the
# objects of the frame and the library, the list of module identities), so a
# build with no change relinks nothing. The target <name>_objects lets tests link the same code
# into a test program. Every module is listed in the global property
# VYN_MODULES.
function(add_vyn_deliverable name)
  cmake_parse_arguments(arg "" "" "SOURCES" ${ARGN})
  set(stamp_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_stamp)
  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE own_sources)
  add_custom_command(
    OUTPUT ${stamp_dir}/build_stamp.h
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp_dir}/build_stamp.h -P ${PROJECT_SOURCE_DIR}/cmake/build_stamp.cmake
    DEPENDS ${own_sources} $<TARGET_OBJECTS:vyn_module_code> ${PROJECT_SOURCE_DIR}/modules/identities.h
            ${PROJECT_SOURCE_DIR}/cmake/build_stamp.cmake ${VYN_MODULE_LINK_INPUTS}
    COMMENT "Build stamp of ${name}"
    VERBATIM)

  add_library(${name}_objects OBJECT ${own_sources} ${stamp_dir}/build_stamp.h)
  vyn_module_code(${name}_objects)
  target_include_directories(${name}_objects PRIVATE ${stamp_dir})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects> $<TARGET_OBJECTS:vyn_module_code>)
  vyn_module_file(${name})
  set_property(GLOBAL APPEND PROPERTY VYN_MODULES ${name})
endfunction()

# The files that decide what a module file exports and carries besides its
# code: a change to them makes the build stamp anew.
if(WIN32)
  set(VYN_MODULE_LINK_INPUTS ${PROJECT_SOURCE_DIR}/cmake/module.def ${PROJECT_SOURCE_DIR}/cmake/module_version.rc.in)
else()
  set(VYN_MODULE_LINK_INPUTS ${PROJECT_SOURCE_DIR}/cmake/module.map)
endif()

# The module file itself: name, exports and what the platform adds.
function(vyn_module_file name)
  if(WIN32)
    # No C runtime start-up code: vyn_load_entry (frame/exports.cpp) is the
    # entry point and all that runs at load and unload. Nothing may then
    # need the runtime's fix-ups, so the link fails if anything would.
    set(VYN_MODULE_NAME ${name})
    string(REPLACE "." "," VYN_VERSION_COMMAS ${PROJECT_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/module_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    set_target_properties(${name} PROPERTIES
      PREFIX ""
      SUFFIX ".dll"
      RUNTIME_OUTPUT_DIRECTORY ${VYN_MODULE_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_import
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.def)
    target_link_options(${name} PRIVATE
      -nostartfiles -Wl,--entry=vyn_load_entry
      ${PROJECT_SOURCE_DIR}/cmake/module.def -Wl,--exclude-all-symbols
      -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
  else()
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
  endif()
endfunction()
