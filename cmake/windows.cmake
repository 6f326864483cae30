# What the Windows build adds to the project (cmake/mingw-w64.cmake is its
# toolchain file): libgit2 comes from the cross-built static libraries that
# scripts/build-git2-windows leaves in its cache (VYN_WINDOWS_LIBGIT2), the
# files are reproducible, and resources are compiled.
enable_language(RC)

set(VYN_WINDOWS_LIBGIT2 "" CACHE PATH "Folder printed by scripts/build-git2-windows")
if(NOT EXISTS "${VYN_WINDOWS_LIBGIT2}/.complete")
  message(FATAL_ERROR "VYN_WINDOWS_LIBGIT2 must name a finished build of scripts/build-git2-windows")
endif()
# The modules take only the types from libgit2's headers: those of the
# libgit2 that git2.dll is built from.
set(LIBGIT2_INCLUDE_DIRS ${VYN_WINDOWS_LIBGIT2}/include)

# No time stamp and no build path in the files: the same sources give the
# same bytes, whatever the folder (the modules' build stamp aside).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
add_link_options(-Wl,--no-insert-timestamp -Wl,--disable-auto-image-base)
