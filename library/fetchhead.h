// The merge after a pull: a walk over the lines of the repository's
// FETCH_HEAD that merges the line marked for merge into the current branch.
#pragma once

#include <git2.h>

#include "library/binding.h"

// The walk's payload, made by the pull in its call pool; the walk only reads
// the binding and the repository.
struct FetchheadContext {
  Libgit2Binding* git;         // the binding of the pull call
  git_repository* repository;  // the repository the pull opened
  int32_t last_value;          // what merge_fetchhead_entry last returned
};

// A git_repository_fetchhead_foreach_cb. For the line marked for merge it
// analyses the fetched commit against HEAD and then reports that the
// repository is up to date (1), fast-forwards or makes the merge commit (0),
// or lists the conflicts (-2); -1 on failure. Any other line gives 0 and the
// walk goes on.
int merge_fetchhead_entry(const char* ref_name, const char* remote_url, const git_oid* oid, unsigned int is_merge,
                          void* payload);
