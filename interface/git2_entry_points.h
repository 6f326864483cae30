// The entry points the modules expect of the "git2" module beyond libgit2's
// own. The modules take only the declaration, for the type of the entry they
// resolve by name through the host; the stand-in "git2" module defines it.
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
