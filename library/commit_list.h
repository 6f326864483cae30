// The commit lists that GITFN_COMMIT_LOG builds and GITFN_COMMIT_GET and
// GITFN_COMMITFREE read and remove: one list per repository path, kept in
// the module between calls.
#pragma once

#include "library/object_list.h"

inline constexpr size_t kCommitIdLength = 40;

struct CommitEntry {
  char id[kCommitIdLength + 1];  // 40 lower-case hexadecimal digits
  const char* message;
  const char* author_name;
  const char* author_email;
  const char* committer_name;
  const char* committer_email;
  const char* stash;                  // "TRUE" for the commit "refs/stash" points to
  const char* in_current_branch;      // "TRUE" for HEAD's commit and its ancestors
  int32_t in_branch_state;            // kUndecided, kOutsideHead or kInHead
  int32_t time;                       // the commit time's low 32 bits
  ArenaArray<CommitEntry*> parents;   // in libgit2's parent order
  ArenaArray<CommitEntry*> children;  // in the order the walk met them
};

inline constexpr int32_t kUndecided = -1;
inline constexpr int32_t kOutsideHead = 0;
inline constexpr int32_t kInHead = 1;

// One repository's commits in walk order, keyed by the path exactly as the
// caller passed it (trailing blanks aside).
struct CommitList {
  const char* key;
  HostPool* pool;
  PoolArena arena;
  ArenaArray<CommitEntry*> entries;
  CommitList* next;
  CommitList* previous;
};

// The chain of this module's commit lists.
extern ListChain<CommitList> commit_lists;

CommitList* find_commit_list(const char* path);
