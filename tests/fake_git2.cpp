// A small "git2" module for the paths real libgit2 cannot take: an
// initialisation that fails, entry points that are missing, a release the
// modules do not support. Built in several forms: with git_libgit2_version
// and git_delete_repo (FAKE_GIT2_FULL), without them, and with only a
// version of its own (FAKE_GIT2_VERSION). The test reads and sets its state
// through the same handle.
#include "tests/fake_git2.h"

#include <cstring>

#define FAKE_EXPORT __attribute__((visibility("default")))

extern "C" {

FAKE_EXPORT FakeGit2State fake_git2_state = {1, 0, 0, 0, 0, 0, nullptr, {}};

FAKE_EXPORT int git_libgit2_init() {
  ++fake_git2_state.init_calls;
  return fake_git2_state.init_result;
}

FAKE_EXPORT int git_libgit2_shutdown() {
  ++fake_git2_state.shutdown_calls;
  return 0;
}

// libgit2 has no error to tell.
FAKE_EXPORT const void* git_error_last() { return nullptr; }

FAKE_EXPORT void git_repository_free(void* repository) {
  ++fake_git2_state.repository_free_calls;
  fake_git2_state.last_freed = repository;
}

#if defined(FAKE_GIT2_FULL) && !defined(FAKE_GIT2_VERSION)
#define FAKE_GIT2_VERSION 9, 8, 7
#endif

#ifdef FAKE_GIT2_VERSION
FAKE_EXPORT int git_libgit2_version(int* major, int* minor, int* revision) {
  constexpr int kVersion[] = {FAKE_GIT2_VERSION};
  *major = kVersion[0];
  *minor = kVersion[1];
  *revision = kVersion[2];
  return 0;
}
#endif

#ifdef FAKE_GIT2_FULL

FAKE_EXPORT int git_delete_repo(const char* path) {
  ++fake_git2_state.delete_calls;
  std::strncpy(fake_git2_state.last_deleted, path, sizeof fake_git2_state.last_deleted - 1);
  return fake_git2_state.delete_result;
}
#endif

}  // extern "C"
