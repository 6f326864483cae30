// What both forms of git_delete_repo ask libgit2: where the repository that
// opens at a path has its root.
#pragma once

#include <string>

// The root libgit2 gives the repository at `path` (its work tree, or a bare
// repository's own directory), opened without searching upward, so that a
// directory below a work tree opens none; empty when no repository opens
// there. The caller compares it with `path` itself, which rules out the .git
// directory and anything else whose root lies elsewhere.
std::string libgit2_repository_root(const char* path);
