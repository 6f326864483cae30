// Opening the repository a callback works on.
#pragma once

#include "library/binding.h"

using RepositoryHandle = GitHandle<decltype(&::git_repository_free)>;

// Opens the repository at `directory` into `repository`. When it cannot be
// opened, or the module does not offer git_repository_open, sets the result
// to -1, writes "Unable to open local repository '<directory>'." and returns
// false.
bool open_local_repository(const Libgit2Binding& git, const char* directory, RepositoryHandle& repository,
                           double* result);
