// The merge routines that pull and branch merge share: the merge of one
// commit into the branch HEAD is on, and the fast-forward, merge commit and
// conflict listing it ends with. None binds libgit2: each works through the
// binding of the call in progress and resolves its entry points by name just
// before use.
#pragma once

#include <git2.h>

#include "frame/arguments.h"
#include "library/binding.h"

// What merge_into_head gives besides 0 and kStepFailed.
inline constexpr int kMergeUpToDate = 1;
inline constexpr int kMergeConflicts = -2;

// Who signs a merge commit: texts of the function's own, or the caller's
// name and e-mail arguments, which are copied into the pool on the way to a
// merge and, when a merge commit is to follow, refused before the merge
// touches the index or the work tree if they cannot sign it.
struct MergeSigner {
  static MergeSigner texts(const char* name, const char* email) { return {name, email, {}, {}}; }
  static MergeSigner arguments(CharArgument name, CharArgument email) { return {nullptr, nullptr, name, email}; }

  const char* name;  // null: the arguments sign
  const char* email;
  CharArgument name_argument;
  CharArgument email_argument;
};

// One merge of a commit into the branch HEAD is on, as pull and branch merge
// make it; the fields hold what differs between the two.
struct HeadMerge {
  git_repository* repository;
  const git_annotated_commit* their_head;  // what is merged
  const git_oid* their_commit;             // its id, where a fast-forward takes the branch
  const char* their_name;                  // how the merge commit's message names it
  // How a conflicted file names the two sides; the base is "Ancestor".
  const char* our_label;
  const char* their_label;
  // HEAD and the short name of its branch when the caller has looked them
  // up; otherwise both are looked up for the merge commit, after the merge.
  git_reference* head;
  const char* head_branch;
  MergeSigner signer;
  // What an unborn HEAD gives, after its note.
  int unborn;
  // What a failed git_merge gives, reported.
  int merge_failed;
  // Any other analysis merges nothing: it fails, with "Unable to merge
  // '<their_name>': ...", or gives 0 with nothing written.
  bool other_analysis_fails;
  // The index is asked for before the merge as well as after it.
  bool index_read_before_merge;
};

// Acts on the merge analysis of `merge`: the repository is already up to
// date (kMergeUpToDate), HEAD is unborn, or the commit is merged into the
// index and the work tree (under the checkout guard and the index's lock,
// "Unable to merge: the index is locked ..." when another process holds
// it; the merged index replaces the index before the branch moves or the
// merge commit is made from it) and then the
// conflicts are listed (kMergeConflicts) or the merge is completed by a
// fast-forward when the commit is ahead, otherwise by a merge commit (0, or
// kStepFailed, reported). The merge state is cleared at the end, after
// conflicts too (the conflicted index and the marked files stay for the
// user), except when a step of the merge itself fails or the merge commit
// is not made: the staged merge and MERGE_HEAD then stay for a commit that
// completes it. `pool` lends the scratch blocks.
int merge_into_head(Libgit2Binding& git, HostPool* pool, const HeadMerge& merge, unsigned analysis);

// Moves the branch HEAD points to onto `target` and checks its tree out,
// under the index's lock ("Unable to fast-forward: the index is locked
// ..." when another process holds it). 0 on success, -1 on failure
// (reported). `pool` lends the lock's paths.
int fast_forward_head(Libgit2Binding& git, HostPool* pool, git_repository* repository, const git_oid* target);

// Writes `index` as a tree and commits it on HEAD's branch with the parents
// HEAD's commit and `their_commit`, the commit being merged; `their_name`
// names it in the message "Merge '<their_name>' into branch <branch_name>".
// One signature is author and committer. The caller's pool lends the
// scratch blocks, returned before the routine returns. 0 when the commit
// can be read back and HEAD's branch names it, -1 otherwise (reported).
int create_merge_commit(Libgit2Binding& git, HostPool* pool, git_repository* repository, git_index* index,
                        git_reference* head, const char* branch_name, const char* their_name,
                        const git_oid* their_commit, const char* signature_name, const char* signature_email);

// One note "Conflict in file: <path>" per conflicted path of `index`.
// Always 0.
int report_index_conflicts(Libgit2Binding& git, git_index* index);
