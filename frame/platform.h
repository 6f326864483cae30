// What differs between the platforms a module is built for: how the two
// exports are marked, the texts of the records that name the platform, the
// form of the paths handed to libgit2, and what a path names on disk.
// Linux: the exports have default visibility (everything else is hidden and
// the linker's version script keeps only them). Windows: the module
// definition file lists them, and the file has a load entry of its own
// (frame/exports.cpp).
#pragma once

#include <cstddef>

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

// Whether a path in libgit2's form starts at a root of the file system
// rather than at the work tree: "/..." everywhere, and on Windows also a
// drive's root ("C:/...").
inline bool is_absolute_path(const char* path) {
#if defined(_WIN32)
  const bool drive_letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  if (drive_letter && path[1] == ':' && path[2] == '/') return true;
#endif
  return path[0] == '/';
}

// What is at a path of the file system, found without following a symbolic
// link (or, on Windows, any reparse point: junctions too) at its end. A
// checkout must never write through one.
enum class PathKind {
  kMissing,     // nothing, not even a parent directory
  kDirectory,   // a real directory
  kLink,        // a symbolic link or reparse point, whatever it points to
  kOther,       // a file or another kind of entry
  kUncheckable  // it cannot be told (no access, a path too long)
};
PathKind path_kind(const char* path);

// Removes the link at `path` itself, never what it points to. True when it
// is gone.
bool remove_link(const char* path);

// The flags libgit2 opens the files a checkout writes with: its own
// (O_CREAT | O_TRUNC | O_WRONLY), and where the platform has it, a refusal
// to open through a symbolic link at the end of the path. 0 keeps libgit2's
// own.
int checkout_file_open_flags();

// What came of creating a lock file.
enum class LockFileResult {
  kTaken,  // created by this call: the caller holds the lock
  kHeld,   // it exists already: someone else holds the lock
  kFailed  // it could not be created or filled, and is not there
};

// Creates the file `lock` only when it does not exist yet, in one step of
// the file system, so that of all the processes that try at once exactly
// one holds the lock. The new file gets the content of `source`, or
// `content_without_source` (of `size` bytes) when there is no `source`.
LockFileResult create_lock_file(const char* lock, const char* source, const char* content_without_source, size_t size);

// Moves the file `from` over `to` in one step: whoever reads `to` finds
// either file whole. True when it moved.
bool replace_file(const char* from, const char* to);

// Removes the file at `path`. True when it is gone.
bool remove_file(const char* path);
