// The merge routines that pull and branch merge share. None binds libgit2:
// each works through the binding of the call in progress and resolves its
// entry points by name just before use.
#pragma once

#include <git2.h>

#include "frame/host.h"
#include "library/binding.h"

// Moves the branch HEAD points to onto `target` and checks its tree out.
// 0 on success, -1 on failure (reported).
int fast_forward_head(Libgit2Binding& git, git_repository* repository, const git_oid* target);

// Writes `index` as a tree and commits it on HEAD's branch with the parents
// HEAD's commit and `their_commit`, the commit being merged; `their_name`
// names it in the message "Merge '<their_name>' into branch <branch_name>".
// One signature is author and committer. The caller's pool lends the
// scratch blocks, returned before the routine returns. 0 on success, -1 on
// failure (reported).
int create_merge_commit(Libgit2Binding& git, HostPool* pool, git_repository* repository, git_index* index,
                        git_reference* head, const char* branch_name, const char* their_name,
                        const git_oid* their_commit, const char* signature_name, const char* signature_email);

// One note "Conflict in file: <path>" per conflicted path of `index`.
// Always 0.
int report_index_conflicts(Libgit2Binding& git, git_index* index);
