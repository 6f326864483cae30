// What a path names on disk, asked of the operating system: the one place
// where module code does so.
#include "frame/platform.h"

#include "frame/host.h"

#if defined(_WIN32)
#include <windows.h>

bool is_directory_itself(HostPool* pool, const char* path) {
  const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (wide_length <= 0) return false;
  PoolBlock wide;
  auto* wide_path = reinterpret_cast<wchar_t*>(
      wide.allocate(pool, static_cast<uint64_t>(wide_length) * sizeof(wchar_t)));
  if (wide_path == nullptr ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, wide_length) != wide_length) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide_path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

#else
#include <sys/stat.h>

bool is_directory_itself(HostPool* /*pool*/, const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

#endif
