// git_delete_repo for Windows: removes a repository's whole tree, and nothing
// else. It refuses anything that is not where a repository begins, never
// follows a symbolic link or junction (any reparse point is removed as the
// link it is, its target untouched), and clears the read-only attribute that
// Git gives object and pack files before removing them.
//
// Paths are UTF-8, as everywhere in libgit2, in any Windows form: drive
// letter or UNC, backslashes or slashes, relative to the current directory,
// with or without a trailing separator.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "git2/repository_root.h"
#include "interface/git2_entry_points.h"

namespace {

constexpr int kRemoved = 0;
constexpr int kRefused = -1;
constexpr int kMissing = -2;

std::wstring widen(const char* utf8) {
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), needed);
  wide.resize(static_cast<size_t>(needed) - 1);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};
  std::string utf8(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), needed, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(needed) - 1);
  return utf8;
}

// The absolute, normalised form (backslashes, no "." or "..", no trailing
// separator except in a root), or empty.
std::wstring full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  return full;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the part after `count` components that start at `from` begins, each
// component with the separator after it.
size_t after_components(const std::wstring& path, size_t from, int count) {
  size_t at = from;
  for (int i = 0; i < count && at < path.size(); ++i) {
    while (at < path.size() && !is_separator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

// The length of a full path's root, which ".." never climbs above: "C:\",
// "\\server\share\", and the device and verbatim forms "\\?\C:\",
// "\\.\C:\", "\\?\Volume{...}\", "\\?\UNC\server\share\".
size_t root_length(const std::wstring& full) {
  const auto starts_with = [&full](const wchar_t* prefix) { return full.rfind(prefix, 0) == 0; };
  if (starts_with(L"\\\\?\\UNC\\") || starts_with(L"\\\\.\\UNC\\")) return after_components(full, 8, 2);
  if (starts_with(L"\\\\?\\") || starts_with(L"\\\\.\\")) return after_components(full, 4, 1);
  if (starts_with(L"\\\\")) return after_components(full, 2, 2);
  if (full.size() >= 3 && full[1] == L':') return 3;
  return 0;
}

// The full path with "." and ".." taken out and separators single, by the
// text alone. GetFullPathNameW does this for every form but the verbatim one
// ("\\?\..."), which it passes through as it is: "\\?\C:\r\link\." would
// still lead through the link to its target.
std::wstring lexically_normal(const std::wstring& full) {
  const size_t root = root_length(full);
  std::vector<std::wstring> parts;
  size_t at = root;
  while (at < full.size()) {
    size_t end = at;
    while (end < full.size() && !is_separator(full[end])) ++end;
    const std::wstring part = full.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring normal = full.substr(0, root);
  for (size_t i = 0; i < parts.size(); ++i) normal += (i == 0 ? L"" : L"\\") + parts[i];
  return normal;
}

// "C:\", "\\server\share\" and the like: what has no parent to be removed from.
bool is_root(const std::wstring& full) {
  std::wstring trimmed = full;
  while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  if (trimmed.size() <= 2) return true;  // "C:" or nothing
  if (trimmed.rfind(L"\\\\", 0) == 0) {
    // UNC: \\server\share is the root; anything below has a third separator.
    const size_t share = trimmed.find(L'\\', 2);
    return share == std::wstring::npos || trimmed.find(L'\\', share + 1) == std::wstring::npos;
  }
  return trimmed.find(L'\\') == std::wstring::npos;
}

std::wstring without_trailing_separator(std::wstring path) {
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return path;
}

// The same path in the form that lifts the MAX_PATH limit; repositories
// often hold deeper paths than 260 characters.
std::wstring long_form(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens a directory itself (never what a reparse point leads to). Others
// may read it meanwhile, but neither rename nor delete it, so it cannot be
// swapped for a link while the walk is inside.
Handle open_directory(const std::wstring& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool is_plain_directory(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(handle, info)) return false;
  return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the directory is the one libgit2 takes for a repository's root (its
// work tree, or a bare repository's own folder), without searching upward:
// a folder inside a work tree, and the .git folder itself, are not.
bool is_repository_root(const std::wstring& full, const BY_HANDLE_FILE_INFORMATION& directory) {
  const std::string root = libgit2_repository_root(narrow(full).c_str());
  if (root.empty()) return false;
  const Handle root_handle = open_directory(long_form(full_path(widen(root.c_str()))));
  BY_HANDLE_FILE_INFORMATION root_info;
  return root_handle && GetFileInformationByHandle(root_handle.get(), &root_info) && same_file(root_info, directory);
}

bool remove_file(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(path.c_str()) != 0;
}

// A reparse point goes as the link it is: opened as itself (never what it
// leads to) and marked for deletion, which removes the link alone, whether
// it stands for a directory or a file.
bool remove_link(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  HANDLE link = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return false;
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool marked = SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  CloseHandle(link);
  return marked;
}

bool remove_directory(const std::wstring& path);

void remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_link(path, attributes);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    remove_directory(path);
  } else {
    remove_file(path, attributes);
  }
}

// Removes everything the directory holds, then the directory. Entries that
// resist are left behind; the directory's own removal then fails, which is
// how the failure reaches the caller: a directory can only go once
// everything under it has, so that one result speaks for the whole tree.
bool remove_directory(const std::wstring& path) {
  {
    const Handle held = open_directory(path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!held || !is_plain_directory(held.get(), &info)) return false;

    WIN32_FIND_DATAW entry;
    HANDLE listing =
        FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") remove_entry(path + L"\\" + name, entry.dwFileAttributes);
      } while (FindNextFileW(listing, &entry));
      FindClose(listing);
    }
  }
  // A read-only directory cannot be removed either.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The attributes of the path's last component as its parent lists it: a
// link shows as a reparse point here even where opening it (Wine) would
// lead to its target.
bool is_listed_as_link(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE found = FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return true;  // cannot tell: refuse
  FindClose(found);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int delete_repository(const char* path) {
  if (path == nullptr || *path == '\0') return kRefused;
  const std::wstring given = widen(path);
  if (given.empty()) return kRefused;  // not UTF-8
  const std::wstring full = lexically_normal(full_path(given));
  if (full.empty() || is_root(full)) return kRefused;
  const std::wstring target = long_form(without_trailing_separator(full));

  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_missing(GetLastError()) ? kMissing : kRefused;

  if (is_listed_as_link(target)) return kRefused;
  BY_HANDLE_FILE_INFORMATION directory;
  {
    const Handle held = open_directory(target);
    // Links and files alike are refused.
    if (!held || !is_plain_directory(held.get(), &directory)) return kRefused;
  }
  if (!is_repository_root(without_trailing_separator(full), directory)) return kRefused;
  return remove_directory(target) ? kRemoved : kRefused;
}

}  // namespace

extern "C" int git_delete_repo(const char* path) {
  // No exception may reach the host; the only one possible is std::bad_alloc.
  try {
    return delete_repository(path);
  } catch (...) {
    return kRefused;
  }
}
