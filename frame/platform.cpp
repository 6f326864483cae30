// The platform layer's file-system checks: the only calls of the module into
// the operating system, made for the checkouts of the library
// (library/checkout_guard.cpp) and for the paths it stages
// (library/index_commit.cpp).
#include "frame/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(_WIN32)

namespace {

// Windows' own limit for a path that is not in the \\?\ form.
constexpr int kLongestWidePath = MAX_PATH * 4;

// The UTF-8 path as UTF-16 in `wide`; false when it does not fit or is not
// UTF-8.
bool widen(const char* path, wchar_t (&wide)[kLongestWidePath]) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kLongestWidePath) > 0;
}

}  // namespace

PathKind path_kind(const char* path) {
  wchar_t wide[kLongestWidePath];
  if (!widen(path, wide)) return PathKind::kUncheckable;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing : PathKind::kUncheckable;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

bool remove_link(const char* path) {
  wchar_t wide[kLongestWidePath];
  if (!widen(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  // A link to a directory is removed as a directory, which leaves its
  // target alone.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wide) != 0 : DeleteFileW(wide) != 0;
}

int checkout_file_open_flags() { return 0; }

#else

PathKind path_kind(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kUncheckable;
  }
  if (S_ISLNK(status.st_mode)) return PathKind::kLink;
  return S_ISDIR(status.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool remove_link(const char* path) { return path_kind(path) == PathKind::kLink && unlink(path) == 0; }

int checkout_file_open_flags() { return O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW; }

#endif
