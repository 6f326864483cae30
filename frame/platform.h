// What differs between the platforms a module is built for: how the two
// exports are marked, the texts of the records that name the platform, the
// form of the paths handed to libgit2, and what a path names on disk.
// Linux: the exports have default visibility (everything else is hidden and
// the linker's version script keeps only them). Windows: the module
// definition file lists them, and the file has a load entry of its own
// (frame/exports.cpp).
#pragma once

struct HostPool;

#if defined(_WIN32)
#define VYN_EXPORT
#define VYN_HOST_RELEASE "VYN-0901-WIN-X64"
#define VYN_RELEASE_ID "rvcgit-1.0.0-win64"
#define VYN_PLATFORM "WIN64"
#else
#define VYN_EXPORT [[gnu::visibility("default")]]
#define VYN_HOST_RELEASE "VYN-0901-LNX-X64"
#define VYN_RELEASE_ID "rvcgit-1.0.0-linux"
#define VYN_PLATFORM "LNX64"
#endif

// libgit2 takes '/' as the separator on every platform: where it makes
// missing directories it splits at '/' only, and the paths of the index and
// of the work tree it compares with a path it is given have '/' between
// their components. On Windows a path the host
// passes with backslashes is turned into that form, in place. On Linux a
// backslash is an ordinary character of a file name and stays.
inline void to_libgit2_path([[maybe_unused]] char* path) {
#if defined(_WIN32)
  for (; *path != '\0'; ++path) {
    if (*path == '\\') *path = '/';
  }
#endif
}

// Whether `path` (UTF-8, as libgit2 gives the paths of a work tree) names a
// directory itself: false for a symbolic link to one (on Windows for any
// reparse point, a junction included), a file, or nothing at all. On
// Windows the path's wide-character form lives in a block of `pool` for the
// time of the call. (frame/platform.cpp)
bool is_directory_itself(HostPool* pool, const char* path);
