#include "library/index_lock.h"

#include <git2/sys/repository.h>

#include <cstring>

#include "frame/platform.h"
#include "frame/services.h"

namespace {

// An index without entries, as git writes it: the header (signature "DIRC",
// version 2, no entries) and the SHA-1 of the header. The lock file gets it
// when the repository has no index file yet, so that it always holds an
// index libgit2 can read.
constexpr char kEmptyIndex[] =
    "DIRC\x00\x00\x00\x02\x00\x00\x00\x00"
    "\x39\xd8\x90\x13\x9e\xe5\x35\x6c\x7e\xf5\x72\x21\x6c\xeb\xcd\x27\xaa\x41\xf9\xdf";
constexpr size_t kEmptyIndexSize = sizeof kEmptyIndex - 1;
static_assert(kEmptyIndexSize == 32);

// `first` followed by `second`, as a NUL-terminated text in a block of the
// pool.
PoolBlock joined(HostPool* pool, const char* first, const char* second) {
  const size_t first_length = strlen(first);
  const size_t second_length = strlen(second);
  PoolBlock block;
  char* text = block.allocate(pool, first_length + second_length + 1);
  memcpy(text, first, first_length);
  memcpy(text + first_length, second, second_length + 1);
  return block;
}

}  // namespace

IndexLock::IndexLock(Libgit2Binding& git, HostPool* pool, git_repository* repository)
    : git_(git), pool_(pool), repository_(repository) {}

IndexLock::~IndexLock() { release(); }

int IndexLock::take(const char* action) {
  action_ = action;
  auto repository_path = GIT_NEEDED_ENTRY(git_, git_repository_path);
  if (repository_path == nullptr) return kStepFailed;
  // The index file libgit2 reads: "index" in the repository's git
  // directory, whose path ends with '/'.
  index_path_ = joined(pool_, repository_path(repository_), "index");
  lock_path_ = joined(pool_, index_path_.data(), ".lock");
  switch (create_lock_file(lock_path_.data(), index_path_.data(), kEmptyIndex, kEmptyIndexSize)) {
    case LockFileResult::kTaken:
      held_ = true;
      return use_locked_copy();
    case LockFileResult::kHeld:
      HOST_ERROR(
          "Unable to %s: the index is locked ('%s' exists); another git process may be at work in the "
          "repository.",
          action, lock_path_.data());
      return kStepFailed;
    case LockFileResult::kFailed:
      break;
  }
  HOST_ERROR("Unable to %s: the index lock '%s' cannot be created.", action, lock_path_.data());
  return kStepFailed;
}

// The lock file, read as an index, becomes the repository's index; libgit2
// then writes it back to the lock file.
int IndexLock::use_locked_copy() {
  auto copy = GIT_HANDLE(git_, git_index_free);
  int code = GIT_CALL_NEEDED(git_, git_index_open, copy.out(), lock_path_.data());
  if (code == 0) code = GIT_CALL_NEEDED(git_, git_repository_set_index, repository_, copy.get());
  copy_in_use_ = code == 0;
  // The repository's settings (core.filemode, core.ignorecase,
  // core.symlinks), as libgit2 gives them to an index it opens itself.
  if (code == 0) code = GIT_CALL_OR_SKIP(git_, git_index_set_caps, copy.get(), GIT_INDEX_CAPABILITY_FROM_OWNER);
  if (code != 0) {
    const int failed = report_failure(git_);
    release();
    return failed;
  }
  return 0;
}

int IndexLock::write_index() {
  if (!held_) return kStepFailed;
  auto index = GIT_HANDLE(git_, git_index_free);
  if (GIT_CALL_NEEDED(git_, git_repository_index, index.out(), repository_) != 0 ||
      GIT_CALL_OR_SKIP(git_, git_index_write, index.get()) != 0) {
    const int failed = report_failure(git_);
    release();
    return failed;
  }
  if (!replace_file(lock_path_.data(), index_path_.data())) {
    HOST_ERROR("Unable to %s: '%s' cannot replace the index.", action_, lock_path_.data());
    release();
    return kStepFailed;
  }
  held_ = false;
  release();
  return 0;
}

void IndexLock::release() {
  if (held_) remove_file(lock_path_.data());
  held_ = false;
  // Whatever the repository does after this reads its own index file.
  if (copy_in_use_) GIT_CALL_OR_SKIP(git_, git_repository_set_index, repository_, nullptr);
  copy_in_use_ = false;
}
