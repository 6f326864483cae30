/*
 * Opens and ends every callback: the constructor applies the callback's table row, bind() loads
 * libgit2, and the end methods write the host's result while returning 0. RepositoryCall adds
 * opening the callback's repository, writing a host error and ending with -1 when it cannot.
 */
#include "library/call.h"

#include "frame/host_objects.h"
#include "frame/services.h"

Call::Call(const CallbackEntry& entry, double* result) : entry_(entry), result_(result) {
  // This runs before the pool is created, so the row's value (-1 for gitClone, 0 for gitDiff)
  // stands if the callback returns early; kNotWritten rows leave the result untouched.
  if (entry.result_on_entry) *result = *entry.result_on_entry;
  if (entry.pool_name != nullptr) pool_ = host_pool_create(entry.pool_name);
}

bool Call::bind() {
  // Only rows marked kUnableNote (gitVersion, gitClone, gitStatus) ask for the note.
  const auto unable_note = entry_.unable_note ? Libgit2Binding::UnableNote::kWrite : Libgit2Binding::UnableNote::kOmit;
  return git_.bind(unable_note) == Libgit2Binding::State::kReady;
}

int Call::report_and_fail(double result) {
  git_.report_error();
  return end_with(result);
}

bool RepositoryCall::open(CharArgument directory) {
  directory_ = copy_path(pool(), directory);
  if (!directory_) {
    fail();
    return false;
  }
  auto repository_open = GIT_ENTRY(git(), git_repository_open);
  // A missing git_repository_open entry and a nonzero libgit2 code both fall through to the same
  // message and -1.
  if (repository_open != nullptr && repository_open(repository_.out(), directory_.data()) == 0) return true;
  HOST_ERROR("Unable to open local repository '%s'.", directory_.data());
  fail();
  return false;
}

bool RepositoryCall::open_work_tree(CharArgument directory) {
  if (!open(directory)) return false;
  if (GIT_CALL_OR_SKIP(git(), git_repository_is_bare, repository()) == 0) return true;
  HOST_ERROR("Unable to use '%s': it is a bare repository, without a work tree.", directory_.data());
  fail();
  return false;
}

int RepositoryCall::open_at(const char* path) {
  return GIT_CALL_NEEDED(git(), git_repository_open, repository_.out(), path);
}
