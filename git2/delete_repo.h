// The one entry point git2.so adds to libgit2's. Modules include this only to
// know the function's type: they resolve it by name through the host, never
// link it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Removes the Git repository whose root is `path` (a work tree holding .git, or
// a bare repository) with everything under it, never following a symbolic link.
// Returns 0 once the tree is gone, -2 when `path` does not exist, and -1 when
// it is refused (not a repository root, a link, a file, the root directory) or
// something in it could not be removed.
int git_delete_repo(const char* path);

#ifdef __cplusplus
}
#endif
