// The branch functions: GITFN_NEW_BRANCH and GIT_BRANCH_NEW create a
// branch, GITFN_DEL_BRANCH and GIT_BRANCH_DELETE delete one,
// GITFN_CO_BRANCH and GIT_BRANCH_CHKOUT check one out, GITFN_MRG_BRANCH
// and GIT_BRANCH_MERGE merge a local or remote-tracking branch into the
// branch HEAD is on.
#include <cstring>
#include <optional>

#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/local_repository.h"
#include "library/merge.h"
#include "library/signature.h"

namespace {

// A numeric argument that selects a remote-tracking branch.
constexpr int32_t kRemoteFlag = 1;

// One side of a path in a tree or the index: its id and mode, or nothing.
struct PathVersion {
  bool present;
  git_oid id;
  uint32_t mode;
};

bool same_version(const PathVersion& a, const PathVersion& b) {
  if (a.present != b.present) return false;
  return !a.present || (a.mode == b.mode && memcmp(a.id.id, b.id.id, GIT_OID_RAWSZ) == 0);
}

PathVersion version_of(const git_diff_file& file, bool present) { return {present, file.id, file.mode}; }

// The version of `path` in `tree`; nullopt when it cannot be read.
std::optional<PathVersion> version_in_tree(Libgit2Binding& git, const git_tree* tree, const char* path) {
  auto entry = GIT_HANDLE(git, git_tree_entry_free);
  const int found = GIT_CALL_NEEDED(git, git_tree_entry_bypath, entry.out(), tree, path);
  if (found == GIT_ENOTFOUND) return PathVersion{false, {}, 0};
  auto entry_id = GIT_NEEDED_ENTRY(git, git_tree_entry_id);
  auto entry_mode = GIT_NEEDED_ENTRY(git, git_tree_entry_filemode);
  if (found != 0 || entry_id == nullptr || entry_mode == nullptr) return std::nullopt;
  return PathVersion{true, *entry_id(entry.get()), static_cast<uint32_t>(entry_mode(entry.get()))};
}

// Whether switching to `target` keeps every change staged in the index, as
// git checkout does: a staged change survives where the switch leaves the
// path as HEAD has it, or brings exactly the staged version. false, with
// the first path written, otherwise; nullopt when something cannot be read
// (libgit2's error is pending).
std::optional<bool> staged_changes_kept(Libgit2Binding& git, git_repository* repository, const git_object* target,
                                        const char* branch) {
  ObjectHandle head_tree = GIT_HANDLE(git, git_object_free);
  look_up_head_tree(git, repository, head_tree);
  auto target_tree = GIT_HANDLE(git, git_object_free);
  auto index = GIT_HANDLE(git, git_index_free);
  auto staged = GIT_HANDLE(git, git_diff_free);
  auto delta_at = GIT_NEEDED_ENTRY(git, git_diff_get_delta);
  auto delta_count = GIT_NEEDED_ENTRY(git, git_diff_num_deltas);
  if (delta_at == nullptr || delta_count == nullptr ||
      GIT_CALL_NEEDED(git, git_object_peel, target_tree.out(), target, GIT_OBJECT_TREE) < 0 ||
      GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) < 0 ||
      GIT_CALL_NEEDED(git, git_diff_tree_to_index, staged.out(), repository,
               reinterpret_cast<git_tree*>(head_tree.get()), index.get(), nullptr) < 0) {
    return std::nullopt;
  }
  const auto* tree = reinterpret_cast<const git_tree*>(target_tree.get());
  for (size_t i = 0; i < delta_count(staged.get()); ++i) {
    const git_diff_delta* delta = delta_at(staged.get(), i);
    const PathVersion in_head = version_of(delta->old_file, delta->status != GIT_DELTA_ADDED);
    const PathVersion in_index = version_of(delta->new_file, delta->status != GIT_DELTA_DELETED);
    const std::optional<PathVersion> in_target = version_in_tree(git, tree, delta->new_file.path);
    if (!in_target) return std::nullopt;
    // An unmerged path has no staged version the switch could bring.
    const bool brings_the_staged_version =
        delta->status != GIT_DELTA_CONFLICTED && same_version(*in_target, in_index);
    if (same_version(*in_target, in_head) || brings_the_staged_version) continue;
    HOST_ERROR("Unable to check out branch '%s': the change staged in '%s' would be lost; commit or unstage it first.",
               branch, delta->new_file.path);
    return false;
  }
  return true;
}

}  // namespace

int gitBranchNew(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument start_point = char_argument(arguments, 2);
  const CharArgument branch = char_argument(arguments, 3);
  const int32_t force = integer_argument(arguments, 4);
  CallPreamble call(ENTRY_OF(gitBranchNew), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();
  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_call_repository(call, directory, result, repository)) return 0;

  PoolBlock start_copy = copy_text(call.pool(), start_point);
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  const char* start = drop_trailing_blanks(start_copy);
  // The start point is a commit id, or else the name of a reference.
  git_oid start_id{};
  auto from_id = GIT_ENTRY(git, git_oid_fromstrp);
  auto from_reference = GIT_ENTRY(git, git_reference_name_to_id);
  if ((from_id == nullptr || from_id(&start_id, start) != 0) &&
      (from_reference == nullptr || from_reference(&start_id, repository.get(), start) != 0)) {
    HOST_ERROR("Unable to create branch '%s'. A valid commit id or reference name is required.", branch_copy.data());
    *result = kCallFailed;
    return 0;
  }
  auto start_commit = GIT_HANDLE(git, git_commit_free);
  auto created = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_commit_lookup, start_commit.out(), repository.get(), &start_id) < 0 ||
      GIT_CALL_OR_SKIP(git, git_branch_create, created.out(), repository.get(), branch_copy.data(), start_commit.get(),
               force) < 0) {
    *result = report_failure(git);
    return 0;
  }
  *result = 0;
  HOST_NOTE("Branch \"%s\" successfully created.", branch_copy.data());
  return 0;
}

int gitBranchDelete(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const bool remote = optional_integer_argument(arguments, 3).value_or(0) == kRemoteFlag;
  CallPreamble call(ENTRY_OF(gitBranchDelete), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();
  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_call_repository(call, directory, result, repository)) return 0;

  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  auto reference = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_branch_lookup, reference.out(), repository.get(), branch_copy.data(),
               remote ? GIT_BRANCH_REMOTE : GIT_BRANCH_LOCAL) < 0 ||
      GIT_CALL_OR_SKIP(git, git_branch_delete, reference.get()) < 0) {
    *result = report_failure(git);
    return 0;
  }
  *result = 0;
  HOST_NOTE("Branch \"%s\" successfully deleted.", branch_copy.data());
  return 0;
}

int gitBranchCheckout(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  CallPreamble call(ENTRY_OF(gitBranchCheckout), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();
  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_work_tree_repository(call, directory, result, repository)) return 0;

  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  const PoolBlock branch_reference = join_reference_name(call.pool(), kLocalBranchPrefix, branch_copy);
  // The tree is the local branch's, by its full name and nothing else: a tag
  // of the same name does not stand in for it, and revision syntax
  // ("main~1", "main^{tree}") names no branch HEAD could be attached to. A
  // name without a local branch is refused before the work tree changes.
  auto reference = GIT_HANDLE(git, git_reference_free);
  auto commit = GIT_HANDLE(git, git_object_free);
  if (GIT_CALL_NEEDED(git, git_reference_lookup, reference.out(), repository.get(), branch_reference.data()) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_peel, commit.out(), reference.get(), GIT_OBJECT_COMMIT) < 0) {
    *result = report_failure(git);
    return 0;
  }
  const std::optional<bool> kept = staged_changes_kept(git, repository.get(), commit.get(), branch_copy.data());
  if (!kept) {
    *result = report_failure(git);
    return 0;
  }
  if (!*kept || !index_unlocked(git, repository.get(), "check out a branch")) {
    *result = kCallFailed;
    return 0;
  }
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  CheckoutGuard guard(git, repository.get());
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_checkout_tree, repository.get(), commit.get(), &checkout) < 0 ||
      GIT_CALL_OR_SKIP(git, git_repository_set_head, repository.get(), branch_reference.data()) < 0) {
    *result = report_failure(git);
    return 0;
  }
  *result = 0;
  HOST_NOTE("Branch \"%s\" successfully checked out.", branch_copy.data());
  return 0;
}

namespace {

constexpr double kUpToDate = 1;
constexpr double kConflicts = -2;
constexpr double kMergeFailed = -3;

// What the merge is about, gathered before the analysis.
struct MergeSides {
  git_repository* repository;
  git_reference* head;
  const char* head_branch;           // HEAD's branch, short name
  const char* their_branch;          // the branch argument as given
  git_annotated_commit* their_head;  // the commit of the merged reference
  const git_oid* their_commit;
};

struct Signer {
  const char* name;
  const char* email;
};

// The signature of the merge commit is refused before the merge touches the
// index or the work tree.
bool signature_accepted(Libgit2Binding& git, const Signer& signer) {
  auto signature = GIT_HANDLE(git, git_signature_free);
  return make_signature(git, signature, signer.name, signer.email);
}

// Merges into the index and work tree, then lists the conflicts or
// completes the merge: a fast-forward when their commit is ahead, otherwise
// a merge commit.
double merge_into_head(Libgit2Binding& git, HostPool* pool, const MergeSides& sides, unsigned analysis,
                       const Signer& signer, bool* clean_up_state) {
  const bool fast_forward = (analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) != 0;
  *clean_up_state = false;
  if (!fast_forward && !signature_accepted(git, signer)) return kCallFailed;

  git_merge_options merge_options = GIT_MERGE_OPTIONS_INIT;
  merge_options.file_flags = GIT_MERGE_FILE_STYLE_DIFF3;
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS | GIT_CHECKOUT_CONFLICT_STYLE_DIFF3;
  checkout.ancestor_label = "Ancestor";
  checkout.our_label = sides.head_branch;
  checkout.their_label = sides.their_branch;
  CheckoutGuard guard(git, sides.repository);
  guard.watch(checkout);
  const git_annotated_commit* heads[] = {sides.their_head};
  if (GIT_CALL_NEEDED(git, git_merge, sides.repository, heads, 1, &merge_options, &checkout) != 0) {
    git.report_error();
    return kMergeFailed;
  }
  auto index = GIT_HANDLE(git, git_index_free);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), sides.repository) < 0) return report_failure(git);
  *clean_up_state = true;
  if (GIT_CALL_OR_SKIP(git, git_index_has_conflicts, index.get()) != 0) {
    report_index_conflicts(git, index.get());
    return kConflicts;
  }
  if (fast_forward) return fast_forward_head(git, sides.repository, sides.their_commit);
  return create_merge_commit(git, pool, sides.repository, index.get(), sides.head, sides.head_branch,
                             sides.their_branch, sides.their_commit, signer.name, signer.email) < 0
             ? kCallFailed
             : 0;
}

}  // namespace

int gitBranchMerge(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const CharArgument name = char_argument(arguments, 3);
  const CharArgument email = char_argument(arguments, 4);
  const bool remote = optional_integer_argument(arguments, 5).value_or(-1) == kRemoteFlag;
  CallPreamble call(ENTRY_OF(gitBranchMerge), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();

  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_work_tree_repository(call, directory, result, repository)) return 0;
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  const PoolBlock merged_name =
      join_reference_name(call.pool(), remote ? kRemoteBranchPrefix : kLocalBranchPrefix, branch_copy);

  auto head = GIT_HANDLE(git, git_reference_free);
  auto merged = GIT_HANDLE(git, git_reference_free);
  auto their_head = GIT_HANDLE(git, git_annotated_commit_free);
  const char* head_branch = nullptr;
  auto commit_id = GIT_NEEDED_ENTRY(git, git_annotated_commit_id);
  if (commit_id == nullptr || GIT_CALL_NEEDED(git, git_repository_head, head.out(), repository.get()) < 0 ||
      GIT_CALL_NEEDED(git, git_branch_name, &head_branch, head.get()) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_lookup, merged.out(), repository.get(), merged_name.data()) < 0 ||
      GIT_CALL_NEEDED(git, git_annotated_commit_from_ref, their_head.out(), repository.get(), merged.get()) < 0) {
    *result = report_failure(git);
    return 0;
  }
  const MergeSides sides{repository.get(), head.get(),      head_branch,
                         branch_copy.data(), their_head.get(), commit_id(their_head.get())};

  unsigned analysis = GIT_MERGE_ANALYSIS_NONE;
  git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
  const git_annotated_commit* heads[] = {their_head.get()};
  auto analyse = GIT_ENTRY(git, git_merge_analysis);
  if (analyse != nullptr) {
    git_merge_analysis_t value = GIT_MERGE_ANALYSIS_NONE;
    if (analyse(&value, &preference, repository.get(), heads, 1) < 0) {
      *result = report_failure(git);
      return 0;
    }
    analysis = value;
  }

  bool clean_up_state = true;
  switch (analysis) {
    case GIT_MERGE_ANALYSIS_UP_TO_DATE:
      HOST_NOTE("Repository is already up-to-date.");
      *result = kUpToDate;
      break;
    case GIT_MERGE_ANALYSIS_UNBORN:
      HOST_NOTE("The HEAD of the current repository is \"unborn\" and does not point to a valid commit.");
      *result = kCallFailed;
      break;
    case GIT_MERGE_ANALYSIS_NORMAL:
    case GIT_MERGE_ANALYSIS_NORMAL | GIT_MERGE_ANALYSIS_FASTFORWARD: {
      const PoolBlock name_copy = copy_text(call.pool(), name);
      const PoolBlock email_copy = copy_text(call.pool(), email);
      *result = merge_into_head(git, call.pool(), sides, analysis, {name_copy.data(), email_copy.data()},
                                &clean_up_state);
      break;
    }
    case GIT_MERGE_ANALYSIS_FASTFORWARD:
      *result = fast_forward_head(git, repository.get(), sides.their_commit);
      break;
    default:
      HOST_ERROR("Unable to merge '%s': the merge analysis gave %u.", branch_copy.data(), analysis);
      *result = kCallFailed;
      break;
  }
  if (clean_up_state) GIT_CALL_OR_SKIP(git, git_repository_state_cleanup, repository.get());
  return 0;
}
