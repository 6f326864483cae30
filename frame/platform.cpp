// The platform layer's file-system checks: the only calls of the module into
// the operating system, made for the checkouts of the library
// (library/checkout_guard.cpp) and for the paths it stages
// (library/index_commit.cpp).
#include "frame/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(_WIN32)

namespace {

// The longest path the modules check, in UTF-8 (library/checkout_guard.h),
// is never more UTF-16 units; with room for the "\\?\UNC\" prefix of the
// long form. Without that prefix Windows' own limit would be MAX_PATH, 260
// characters, which a work tree's paths often pass.
constexpr int kLongestUtf8Path = 4096;
constexpr int kLongPrefix = 8;
constexpr int kLongestWidePath = kLongestUtf8Path + kLongPrefix;
using WidePath = wchar_t[kLongestWidePath];

// The UTF-8 path as UTF-16 in `wide`; false when it does not fit or is not
// UTF-8.
bool widen(const char* path, WidePath& wide) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kLongestUtf8Path) > 0;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The UTF-8 path in the long form "\\?\C:\..." or "\\?\UNC\server\...",
// which lifts MAX_PATH. That form is taken as it stands: the path is made
// full first, with '/' turned into '\' and "." and ".." taken out, so that
// it names what the plain path names. A path already in that form, or in
// the device form "\\.\...", stays as it is. False when it does not fit.
bool long_form(const char* path, WidePath& long_path) {
  WidePath given;
  if (!widen(path, given)) return false;
  if (starts_with(given, L"\\\\?\\") || starts_with(given, L"\\\\.\\")) {
    wcscpy(long_path, given);
    return true;
  }
  WidePath full;
  const DWORD length = GetFullPathNameW(given, kLongestUtf8Path, full, nullptr);
  if (length == 0 || length >= kLongestUtf8Path) return false;
  const bool unc = starts_with(full, L"\\\\");
  wcscpy(long_path, unc ? L"\\\\?\\UNC\\" : L"\\\\?\\");
  wcscat(long_path, unc ? full + 2 : full);
  return true;
}

}  // namespace

PathKind path_kind(const char* path) {
  WidePath wide;
  if (!long_form(path, wide)) return PathKind::kUncheckable;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing : PathKind::kUncheckable;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

bool remove_link(const char* path) {
  WidePath wide;
  if (!long_form(path, wide)) return false;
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
