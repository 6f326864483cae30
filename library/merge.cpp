// The merge routines that pull and branch merge share.
#include "library/merge.h"

#include <cstring>

#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
#include "library/local_repository.h"
#include "library/signature.h"

namespace {

// The full name of the branch a symbolic HEAD points to; null (with the
// error written) when HEAD is detached or cannot be read.
const char* branch_of_head(Libgit2Binding& git, git_reference* head) {
  auto symbolic_target = GIT_ENTRY(git, git_reference_symbolic_target);
  if (symbolic_target == nullptr) {
    HOST_ERROR("The git2 module does not offer git_reference_symbolic_target.");
    return nullptr;
  }
  const char* branch = symbolic_target(head);
  if (branch == nullptr) HOST_ERROR("The HEAD of the current repository is detached; there is no branch to move.");
  return branch;
}

// A merge of a commit that is ahead of HEAD has already written that
// commit's tree to the index and the work tree. The checkout then starts
// from the index: from HEAD's tree, the files the merge added would count
// as untracked files in the way.
bool start_checkout_from_merged_index(Libgit2Binding& git, git_repository* repository,
                                      GitHandle<decltype(&git_index_free)>& index, git_checkout_options* checkout) {
  if (GIT_CALL_OR_SKIP(git, git_repository_state, repository) != GIT_REPOSITORY_STATE_MERGE) return true;
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) return false;
  checkout->baseline_index = index.get();
  return true;
}

// The fast-forward, under the index's lock: taken here unless the caller
// holds it already. The index is written before the branch moves.
int fast_forward_under_lock(Libgit2Binding& git, git_repository* repository, const git_oid* target, IndexLock& lock) {
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);

  auto commit = GIT_HANDLE(git, git_commit_free);
  auto head = GIT_HANDLE(git, git_reference_free);
  auto branch = GIT_HANDLE(git, git_reference_free);
  auto moved = GIT_HANDLE(git, git_reference_free);
  auto index = GIT_HANDLE(git, git_index_free);

  if (GIT_CALL_NEEDED(git, git_commit_lookup, commit.out(), repository, target) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_lookup, head.out(), repository, "HEAD") != 0) {
    git.report_error();
    return -1;
  }
  const char* branch_name = branch_of_head(git, head.get());
  if (branch_name == nullptr) return -1;
  // The branch as it stands now: it is moved only from this id, so a branch
  // that changed in the meantime is left alone.
  if (GIT_CALL_NEEDED(git, git_reference_lookup, branch.out(), repository, branch_name) != 0) {
    git.report_error();
    return -1;
  }
  if (!lock.held() && lock.take("fast-forward") != 0) return -1;
  // The tree goes first: when the checkout is refused, the branch has not
  // moved either, and the index has not changed.
  if (!start_checkout_from_merged_index(git, repository, index, &checkout) ||
      GIT_CALL_OR_SKIP(git, git_checkout_tree, repository, reinterpret_cast<const git_object*>(commit.get()),
                       &checkout) < 0) {
    git.report_error();
    return -1;
  }
  if (lock.write_index() != 0) return -1;
  if (GIT_CALL_NEEDED(git, git_reference_set_target, moved.out(), branch.get(), target, nullptr) < 0) {
    git.report_error();
    return -1;
  }
  HOST_NOTE("Head has successfully been fastforwarded.");
  return 0;
}

size_t text_length(const char* text) { return text != nullptr ? strlen(text) : 0; }

// Clears the merge state git_merge left and gives `code`.
int after_state_cleanup(Libgit2Binding& git, git_repository* repository, int code) {
  GIT_CALL_OR_SKIP(git, git_repository_state_cleanup, repository);
  return code;
}

// How the merge itself ended: its code, and whether the merge state is
// cleared. A failed step of the merge leaves the state as it stands.
struct MergeEnd {
  int code;
  bool clears_state;
};

MergeEnd merge_step_failed(int code) { return {code, false}; }
MergeEnd merge_done(int code) { return {code, true}; }

// The signature of a merge commit, made to be refused before the merge
// touches the index or the work tree.
int check_signature(Libgit2Binding& git, const char* name, const char* email) {
  auto signature = GIT_HANDLE(git, git_signature_free);
  return make_signature(git, signature, name, email);
}

// The merge commit on HEAD's branch, HEAD looked up first when the caller
// has not.
MergeEnd commit_merge(Libgit2Binding& git, HostPool* pool, const HeadMerge& merge, git_index* index, const char* name,
                      const char* email) {
  git_reference* head = merge.head;
  const char* head_branch = merge.head_branch;
  auto looked_up_head = GIT_HANDLE(git, git_reference_free);
  if (head == nullptr) {
    if (GIT_CALL_NEEDED(git, git_repository_head, looked_up_head.out(), merge.repository) < 0 ||
        GIT_CALL_NEEDED(git, git_branch_name, &head_branch, looked_up_head.get()) < 0) {
      return merge_step_failed(report_failure(git));
    }
    head = looked_up_head.get();
  }
  // The merge is staged and MERGE_HEAD names the merged commit: when the
  // merge commit is not made, that state stays, so that the next commit
  // still records both parents.
  const int committed = create_merge_commit(git, pool, merge.repository, index, head, head_branch, merge.their_name,
                                            merge.their_commit, name, email);
  return committed == 0 ? merge_done(0) : merge_step_failed(committed);
}

// git_merge writes the merge into the index and the work tree; then the
// conflicts are listed, or the merge is completed.
MergeEnd merge_and_complete(Libgit2Binding& git, HostPool* pool, const HeadMerge& merge, bool fast_forward) {
  // The index is read, merged and written back under its lock.
  IndexLock lock(git, pool, merge.repository);
  if (lock.take("merge") != 0) return merge_step_failed(kStepFailed);
  auto index = GIT_HANDLE(git, git_index_free);
  if (merge.index_read_before_merge && GIT_CALL_NEEDED(git, git_repository_index, index.out(), merge.repository) < 0) {
    return merge_step_failed(report_failure(git));
  }
  PoolBlock name_copy;
  PoolBlock email_copy;
  const char* name = merge.signer.name;
  const char* email = merge.signer.email;
  if (name == nullptr) {
    name_copy = copy_text(pool, merge.signer.name_argument);
    email_copy = copy_text(pool, merge.signer.email_argument);
    name = name_copy.data();
    email = email_copy.data();
    if (!fast_forward && check_signature(git, name, email) != 0) return merge_step_failed(kStepFailed);
  }

  // libgit2's initial values find renames.
  git_merge_options merge_options = GIT_MERGE_OPTIONS_INIT;
  merge_options.file_flags = GIT_MERGE_FILE_STYLE_DIFF3;
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // The conflicted files are written by the checkout, in its own style: the
  // merge's diff3 style has to be asked of it too, or the "Ancestor" part
  // is left out.
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS | GIT_CHECKOUT_CONFLICT_STYLE_DIFF3;
  checkout.ancestor_label = "Ancestor";
  checkout.our_label = merge.our_label;
  checkout.their_label = merge.their_label;
  CheckoutGuard guard(git, merge.repository);
  guard.watch(checkout);
  const git_annotated_commit* heads[] = {merge.their_head};
  if (GIT_CALL_NEEDED(git, git_merge, merge.repository, heads, 1, &merge_options, &checkout) != 0) {
    git.report_error();
    return merge_step_failed(merge.merge_failed);
  }

  // The merge wrote the index anew.
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), merge.repository) < 0) {
    return merge_step_failed(report_failure(git));
  }
  if (fast_forward && GIT_CALL_OR_SKIP(git, git_index_has_conflicts, index.get()) == 0) {
    return merge_done(fast_forward_under_lock(git, merge.repository, merge.their_commit, lock));
  }
  // The merged index, conflicts and all, replaces the index before the
  // merge commit is made from it: from the index file, read again.
  if (lock.write_index() != 0) return merge_step_failed(kStepFailed);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), merge.repository) < 0) {
    return merge_step_failed(report_failure(git));
  }
  if (GIT_CALL_OR_SKIP(git, git_index_has_conflicts, index.get()) != 0) {
    report_index_conflicts(git, index.get());
    return merge_done(kMergeConflicts);
  }
  return commit_merge(git, pool, merge, index.get(), name, email);
}

}  // namespace

int merge_into_head(Libgit2Binding& git, HostPool* pool, const HeadMerge& merge, unsigned analysis) {
  // The analysis as a whole: a value that combines other flags than these
  // merges nothing.
  switch (analysis) {
    case GIT_MERGE_ANALYSIS_UP_TO_DATE:
      HOST_NOTE("Repository is already up-to-date.");
      return after_state_cleanup(git, merge.repository, kMergeUpToDate);
    case GIT_MERGE_ANALYSIS_UNBORN:
      HOST_NOTE("The HEAD of the current repository is \"unborn\" and does not point to a valid commit.");
      return after_state_cleanup(git, merge.repository, merge.unborn);
    case GIT_MERGE_ANALYSIS_NORMAL:
    case GIT_MERGE_ANALYSIS_NORMAL | GIT_MERGE_ANALYSIS_FASTFORWARD: {
      const MergeEnd end = merge_and_complete(git, pool, merge, analysis != GIT_MERGE_ANALYSIS_NORMAL);
      return end.clears_state ? after_state_cleanup(git, merge.repository, end.code) : end.code;
    }
    case GIT_MERGE_ANALYSIS_FASTFORWARD:
      return after_state_cleanup(git, merge.repository,
                                 fast_forward_head(git, pool, merge.repository, merge.their_commit));
    default:
      if (!merge.other_analysis_fails) return after_state_cleanup(git, merge.repository, 0);
      HOST_ERROR("Unable to merge '%s': the merge analysis gave %u.", merge.their_name, analysis);
      return after_state_cleanup(git, merge.repository, kStepFailed);
  }
}

int fast_forward_head(Libgit2Binding& git, HostPool* pool, git_repository* repository, const git_oid* target) {
  IndexLock lock(git, pool, repository);
  return fast_forward_under_lock(git, repository, target, lock);
}

int create_merge_commit(Libgit2Binding& git, HostPool* pool, git_repository* repository, git_index* index,
                        git_reference* head, const char* branch_name, const char* their_name,
                        const git_oid* their_commit, const char* signature_name, const char* signature_email) {
  auto signature = GIT_HANDLE(git, git_signature_free);
  auto ours = GIT_HANDLE(git, git_object_free);
  auto theirs = GIT_HANDLE(git, git_commit_free);
  auto tree = GIT_HANDLE(git, git_tree_free);
  git_oid tree_id{};

  if (GIT_CALL_NEEDED(git, git_signature_now, signature.out(), signature_name, signature_email) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_peel, ours.out(), head, GIT_OBJECT_COMMIT) < 0 ||
      GIT_CALL_NEEDED(git, git_commit_lookup, theirs.out(), repository, their_commit) < 0 ||
      GIT_CALL_NEEDED(git, git_index_write_tree, &tree_id, index) < 0 ||
      GIT_CALL_NEEDED(git, git_tree_lookup, tree.out(), repository, &tree_id) < 0) {
    git.report_error();
    return -1;
  }

  // "Merge '" and "' into branch " are the format's 21 fixed characters.
  const size_t length = text_length(their_name) + text_length(branch_name) + 21;
  PoolBlock message;
  char* text = message.allocate(pool, length + 1);
  host_format_buffer(text, static_cast<int64_t>(length + 1), "Merge '%s' into branch %s", their_name, branch_name);
  text[length] = '\0';

  auto commit_create = GIT_ENTRY(git, git_commit_create);
  auto reference_name = GIT_ENTRY(git, git_reference_name);
  if (commit_create != nullptr && reference_name != nullptr) {
    const git_commit* parents[] = {reinterpret_cast<const git_commit*>(ours.get()), theirs.get()};
    git_oid merge_commit{};
    const char* branch = reference_name(head);
    if (commit_create(&merge_commit, repository, branch, signature.get(), signature.get(), "UTF-8", text, tree.get(), 2,
                      parents) < 0) {
      git.report_error();
      return -1;
    }
    if (!commit_recorded(git, repository, branch, &merge_commit)) return -1;
  }
  HOST_NOTE("Merge '%s' into current branch '%s' successful.", their_name, branch_name);
  return 0;
}

int report_index_conflicts(Libgit2Binding& git, git_index* index) {
  auto iterator = GIT_HANDLE(git, git_index_conflict_iterator_free);
  if (GIT_CALL_NEEDED(git, git_index_conflict_iterator_new, iterator.out(), index) < 0) {
    git.report_error();
    return 0;
  }
  auto next = GIT_ENTRY(git, git_index_conflict_next);
  if (next == nullptr) return 0;
  const git_index_entry* ancestor = nullptr;
  const git_index_entry* ours = nullptr;
  const git_index_entry* theirs = nullptr;
  while (next(&ancestor, &ours, &theirs, iterator.get()) == 0) {
    // A conflict may lack any one side: both added (no ancestor), deleted on
    // our side, or known only from theirs.
    const git_index_entry* named = ancestor != nullptr ? ancestor : ours != nullptr ? ours : theirs;
    if (named != nullptr) HOST_NOTE("Conflict in file: %s", named->path);
  }
  return 0;
}
