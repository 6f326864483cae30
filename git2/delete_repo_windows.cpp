// git_delete_repo for Windows: removes a repository's whole tree, and nothing
// else. It refuses anything that is not where a repository begins, never
// follows a symbolic link or junction (any reparse point is removed as the
// link it is, its target untouched), and clears the read-only attribute that
// Git gives object and pack files before removing them. It deletes nothing
// unless it can delete everything: an entry that a program holds open
// without letting it be deleted, or a folder that is a program's current
// folder (the host's own included), refuses the whole deletion, with the
// reason left as libgit2's last error.
//
// Paths are UTF-8, as everywhere in libgit2, in any Windows form: drive
// letter or UNC, backslashes or slashes, relative to the current directory,
// with or without a trailing separator.
#include <git2.h>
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

// Why the tree cannot go: the first entry that refused to be held for
// deletion, or that resisted it, and Windows' error code.
struct Obstacle {
  std::wstring path;
  DWORD error = ERROR_SUCCESS;
  bool directory = false;
};

// An entry of the tree, held open for its deletion.
struct HeldEntry {
  Handle handle;
  std::wstring path;
  DWORD attributes;
};

// Opens an entry as itself (a link, never what it leads to) with the right
// to delete it. Windows grants that only when no one else holds the entry
// open without letting it be deleted: a file an editor has open, a folder
// that is a program's current folder. Others may go on reading and writing
// it, but no one can delete or rename it, nor newly open it without letting
// it be deleted, while the handle is held.
Handle open_for_deletion(const std::wstring& path, DWORD access) {
  HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(attributes); }

bool hold_directory(const std::wstring& path, Handle directory, DWORD attributes, std::vector<HeldEntry>* held,
                    Obstacle* obstacle);

// Holds the entry `path` (with the attributes its parent lists for it) and,
// for a directory, everything under it: children before their directory,
// the order they can be deleted in. A link goes as the link it is.
bool hold_entry(const std::wstring& path, DWORD listed, std::vector<HeldEntry>* held, Obstacle* obstacle) {
  const bool directory = is_directory(listed);
  Handle handle = open_for_deletion(path, directory ? FILE_LIST_DIRECTORY : 0);
  if (!handle) {
    *obstacle = {path, GetLastError(), directory};
    return false;
  }
  if (!directory) {
    held->push_back({std::move(handle), path, listed});
    return true;
  }
  return hold_directory(path, std::move(handle), listed, held, obstacle);
}

// Lists the directory through the handle held on it (Windows lets no one
// else open it for listing while it is held for deletion), calling
// `visit(name, attributes)` for each entry until it gives false. False when
// the listing failed or was stopped.
template <typename Visit>
bool list_held_directory(HANDLE directory, Visit visit) {
  std::vector<LONGLONG> buffer(8192);  // 64 kB, aligned as the records need
  FILE_INFO_BY_HANDLE_CLASS next = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(directory, next, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
    next = FileFullDirectoryInfo;
    const auto* record = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(record);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L".." && !visit(name, entry->FileAttributes)) return false;
      if (entry->NextEntryOffset == 0) break;
      record += entry->NextEntryOffset;
    }
  }
  return GetLastError() == ERROR_NO_MORE_FILES;
}

bool hold_directory(const std::wstring& path, Handle directory, DWORD attributes, std::vector<HeldEntry>* held,
                    Obstacle* obstacle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!is_plain_directory(directory.get(), &info)) {
    *obstacle = {path, ERROR_DIRECTORY, true};
    return false;
  }
  bool holding = true;
  const bool listed = list_held_directory(directory.get(), [&](const std::wstring& name, DWORD listed_attributes) {
    holding = hold_entry(path + L"\\" + name, listed_attributes, held, obstacle);
    return holding;
  });
  if (!holding) return false;
  if (!listed) {
    *obstacle = {path, GetLastError(), true};
    return false;
  }
  held->push_back({std::move(directory), path, attributes});
  return true;
}

// Marks a held entry for deletion, which happens as its handle closes; Git
// writes objects and packs read-only, and Windows deletes no read-only
// entry, so that attribute goes first.
bool mark_for_deletion(const HeldEntry& entry) {
  if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = entry.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(entry.handle.get(), FileBasicInfo, &basic, sizeof basic)) return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(entry.handle.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes the held entries in their order, each one's handle closed before
// its directory is marked, so that the directory is empty by then. An entry
// that still resists is the obstacle.
bool delete_held(std::vector<HeldEntry>* held, Obstacle* obstacle) {
  for (HeldEntry& entry : *held) {
    if (!mark_for_deletion(entry)) {
      *obstacle = {entry.path, GetLastError(), is_directory(entry.attributes)};
      return false;
    }
    entry.handle.reset();
  }
  return true;
}

// The path as the user knows it: without the \\?\ prefix of the long form.
std::wstring short_form(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

constexpr char kNothingDeleted[] = "; nothing was deleted.";

// Leaves the reason with libgit2's last error, where the caller reads it.
// Only a refusal found while holding the tree has left everything as it
// was.
void report_obstacle(const Obstacle& obstacle, const char* outcome) {
  const std::string path = narrow(short_form(obstacle.path));
  std::string reason;
  if (obstacle.error == ERROR_SHARING_VIOLATION) {
    reason = obstacle.directory ? "'" + path + "' is in use as a program's current folder or held open by a program"
                                : "'" + path + "' is open in another program";
  } else if (obstacle.error == ERROR_ACCESS_DENIED) {
    reason = "'" + path + "' may not be deleted (access denied)";
  } else {
    reason = "'" + path + "' cannot be deleted (Windows error " + std::to_string(obstacle.error) + ")";
  }
  git_error_set_str(GIT_ERROR_OS, (reason + outcome).c_str());
}

// Removes the tree only when every entry in it can be deleted: first every
// entry is opened with the right to delete it and held so, which finds
// whatever a program holds before anything is touched; then each is deleted
// through its handle. A refusal leaves the whole repository as it was.
int remove_tree(const std::wstring& root, const BY_HANDLE_FILE_INFORMATION& checked) {
  Handle directory = open_for_deletion(root, FILE_LIST_DIRECTORY);
  if (!directory) {
    report_obstacle({root, GetLastError(), true}, kNothingDeleted);
    return kRefused;
  }
  BY_HANDLE_FILE_INFORMATION opened;
  // The directory that was judged a repository, not one put in its place.
  if (!GetFileInformationByHandle(directory.get(), &opened) || !same_file(opened, checked)) return kRefused;
  std::vector<HeldEntry> held;
  Obstacle obstacle;
  if (!hold_directory(root, std::move(directory), opened.dwFileAttributes, &held, &obstacle)) {
    report_obstacle(obstacle, kNothingDeleted);
    return kRefused;
  }
  if (delete_held(&held, &obstacle)) return kRemoved;
  report_obstacle(obstacle, "; what came before it was deleted.");
  return kRefused;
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
  return remove_tree(target, directory);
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
