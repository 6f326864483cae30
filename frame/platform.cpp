// The platform layer's file-system checks: the only calls of the module into
// the operating system, made for the checkouts of the library
// (library/checkout_guard.cpp), for the paths it stages
// (library/index_commit.cpp) and for the index lock it takes
// (library/index_lock.cpp).
#include "frame/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

namespace {

// Closes a file handle at the end of its scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool write_all(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (WriteFile(file, data, chunk, &written, nullptr) == 0 || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Copies `source` into `target`, or writes `fallback` when `source` does
// not exist.
bool fill_from(HANDLE target, const wchar_t* source, const char* fallback, size_t fallback_size) {
  // Shared for deletion too: a writer may move a new file over `source`
  // meanwhile, and this handle goes on reading the old one whole.
  const FileHandle input(CreateFileW(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND && write_all(target, fallback, fallback_size);
  }
  char buffer[0x10000];
  for (;;) {
    DWORD read_size = 0;
    if (ReadFile(input.get(), buffer, sizeof buffer, &read_size, nullptr) == 0) return false;
    if (read_size == 0) break;
    if (!write_all(target, buffer, read_size)) return false;
  }
  // The copy keeps the time `source` was written: what is read from it
  // judges the entries changed since then, as it would `source` itself.
  FILETIME written;
  return GetFileTime(input.get(), nullptr, nullptr, &written) != 0 &&
         SetFileTime(target, nullptr, nullptr, &written) != 0;
}

}  // namespace

LockFileResult create_lock_file(const char* lock, const char* source, const char* content_without_source, size_t size) {
  wchar_t wide_lock[kLongestWidePath];
  wchar_t wide_source[kLongestWidePath];
  if (!widen(lock, wide_lock) || !widen(source, wide_source)) return LockFileResult::kFailed;
  bool filled = false;
  {
    // CREATE_NEW fails when the file exists: creating it is taking the lock.
    const FileHandle created(
        CreateFileW(wide_lock, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created.valid()) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? LockFileResult::kHeld
                                                                         : LockFileResult::kFailed;
    }
    filled = fill_from(created.get(), wide_source, content_without_source, size);
  }
  if (filled) return LockFileResult::kTaken;
  DeleteFileW(wide_lock);
  return LockFileResult::kFailed;
}

bool replace_file(const char* from, const char* to) {
  wchar_t wide_from[kLongestWidePath];
  wchar_t wide_to[kLongestWidePath];
  return widen(from, wide_from) && widen(to, wide_to) &&
         MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const char* path) {
  wchar_t wide[kLongestWidePath];
  return widen(path, wide) && DeleteFileW(wide) != 0;
}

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

namespace {

// Closes a file descriptor at the end of its scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes it now: false when the data written may not have reached the file.
  bool close_now() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies `source` into `target`, or writes `fallback` when `source` does
// not exist.
bool fill_from(int target, const char* source, const char* fallback, size_t fallback_size) {
  // A writer may move a new file over `source` meanwhile: the open file is
  // the old one, read whole.
  const FileDescriptor input(open(source, O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return errno == ENOENT && write_all(target, fallback, fallback_size);
  char buffer[0x10000];
  for (;;) {
    const ssize_t read_size = read(input.get(), buffer, sizeof buffer);
    if (read_size < 0 && errno == EINTR) continue;
    if (read_size < 0) return false;
    if (read_size == 0) break;
    if (!write_all(target, buffer, static_cast<size_t>(read_size))) return false;
  }
  // The copy keeps the time `source` was written: what is read from it
  // judges the entries changed since then, as it would `source` itself.
  struct stat status;
  if (fstat(input.get(), &status) != 0) return false;
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  return futimens(target, times) == 0;
}

}  // namespace

LockFileResult create_lock_file(const char* lock, const char* source, const char* content_without_source, size_t size) {
  // O_EXCL fails when the file exists: creating it is taking the lock.
  FileDescriptor created(open(lock, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (created.get() < 0) return errno == EEXIST ? LockFileResult::kHeld : LockFileResult::kFailed;
  const bool filled = fill_from(created.get(), source, content_without_source, size);
  if (created.close_now() && filled) return LockFileResult::kTaken;
  unlink(lock);
  return LockFileResult::kFailed;
}

bool replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

bool remove_file(const char* path) { return unlink(path) == 0; }

#endif
