// git_delete_repo: removes a repository's whole tree, and nothing else. It
// refuses anything that is not where a repository begins, and walks the tree
// through directory descriptors opened with O_NOFOLLOW so that no symbolic
// link, placed beforehand or swapped in meanwhile, leads it outside.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "git2/repository_root.h"
#include "interface/git2_entry_points.h"

namespace {

constexpr int kRemoved = 0;
constexpr int kRefused = -1;
constexpr int kMissing = -2;

struct FreeDeleter {
  void operator()(char* text) const noexcept { std::free(text); }
};

// Empty when `path` cannot be resolved.
std::string canonical_path(const char* path) {
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(path, nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

// The path made absolute from the working directory and lexically normal:
// no "." or ".." component, no repeated or trailing '/'. Everything after
// looks at this form alone, so "link/.", "link/" and "link/x/.." are judged
// as "link", the symbolic link they name, and never as the directory that
// the kernel would reach through it. (With a trailing "/" or "/." lstat
// itself would look through a final link.)
std::string normal_absolute_path(const char* path) {
  std::string normal = std::filesystem::absolute(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// `dir` must be canonical.
bool is_repository_root(const std::string& dir) {
  const std::string root = libgit2_repository_root(dir.c_str());
  return !root.empty() && canonical_path(root.c_str()) == dir;
}

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool is_same_file(int fd, const struct stat& expected) {
  struct stat opened;
  return fstat(fd, &opened) == 0 && opened.st_dev == expected.st_dev && opened.st_ino == expected.st_ino;
}

bool remove_directory(int parent_fd, const char* name, const struct stat& expected);

void remove_entry(int parent_fd, const char* name, dev_t device) {
  struct stat entry;
  if (fstatat(parent_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(entry.st_mode)) {
    unlinkat(parent_fd, name, 0);  // a symbolic link goes as a link
    return;
  }
  // A file system mounted inside the tree is not part of the repository: its
  // mount point stays, and so the removal reports the failure.
  if (entry.st_dev != device) return;
  remove_directory(parent_fd, name, entry);
}

// Takes over `dir_fd`. Entries that resist are left behind; the directory's
// own removal then fails, which is how the failure reaches the caller.
void empty_directory(int dir_fd, dev_t device) {
  DIR* const dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (!is_dot_or_dot_dot(entry->d_name)) remove_entry(dirfd(dir), entry->d_name, device);
  }
  closedir(dir);
}

// Removes directory `name` below `parent_fd` with all it holds, provided it is
// still the directory `expected` describes. Returns whether it is gone: a
// directory can only go once everything under it has, so that one result
// speaks for the whole tree.
bool remove_directory(int parent_fd, const char* name, const struct stat& expected) {
  const int dir_fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd >= 0) {
    if (!is_same_file(dir_fd, expected)) {
      close(dir_fd);
      return false;
    }
    empty_directory(dir_fd, expected.st_dev);
  }
  // Also tried when the directory could not be opened (no read permission):
  // if it is empty, it still goes.
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0;
}

// `dir` is canonical and not "/", so it has a parent and a last component.
int remove_tree(const std::string& dir, const struct stat& checked) {
  const std::string::size_type slash = dir.rfind('/');
  const std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);

  // O_PATH: removing entries needs only search permission on the parent.
  const int parent_fd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return kRefused;
  const bool removed = remove_directory(parent_fd, name.c_str(), checked);
  close(parent_fd);
  return removed ? kRemoved : kRefused;
}

int delete_repository(const char* path) {
  if (path == nullptr || *path == '\0') return kRefused;

  const std::string named = normal_absolute_path(path);
  if (named == "/") return kRefused;

  struct stat checked;
  if (lstat(named.c_str(), &checked) != 0) return errno == ENOENT || errno == ENOTDIR ? kMissing : kRefused;
  if (!S_ISDIR(checked.st_mode)) return kRefused;  // symbolic links and files alike

  const std::string dir = canonical_path(named.c_str());
  if (dir.empty() || dir == "/" || !is_repository_root(dir)) return kRefused;
  return remove_tree(dir, checked);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int git_delete_repo(const char* path) {
  // No exception may reach the host: std::bad_alloc, or the working
  // directory that a relative path needs cannot be found.
  try {
    return delete_repository(path);
  } catch (...) {
    return kRefused;
  }
}
