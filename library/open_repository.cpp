/*
 * Opens a repository through the call's libgit2 binding; a missing entry point fails the same way
 * as a failed open.
 */
#include "library/open_repository.h"

bool open_local_repository(const Libgit2Binding& git, const char* directory, RepositoryHandle& repository,
                           double* result) {
  auto open = GIT_ENTRY(git, git_repository_open);
  if (open != nullptr && open(repository.out(), directory) == 0) return true;
  *result = -1;
  HOST_ERROR("Unable to open local repository '%s'.", directory);
  return false;
}
