// The branch functions: GITFN_NEW_BRANCH and GIT_BRANCH_NEW create a
// branch, GITFN_DEL_BRANCH and GIT_BRANCH_DELETE delete one,
// GITFN_CO_BRANCH and GIT_BRANCH_CHKOUT check one out, GITFN_MRG_BRANCH
// and GIT_BRANCH_MERGE merge a local or remote-tracking branch into the
// branch HEAD is on.
#include <cstring>
#include <optional>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
#include "library/local_repository.h"
#include "library/merge.h"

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

using IndexHandle = GitHandle<decltype(&git_index_free)>;

// Makes the switch's checkout take `path` as the switch leaves it: its
// baseline, HEAD's tree as an index of its own in `baseline` (made at the
// first such path), gets the version staged in `index` there. From HEAD's
// tree the staged file would stand in the way of the branch's same version,
// and a further edit in the work tree would count as a conflict; git keeps
// both. False when something cannot be done (libgit2's error is pending).
bool take_staged_version(Libgit2Binding& git, const git_tree* head_tree, git_index* index, const char* path,
                         IndexHandle& baseline) {
  if (!baseline &&
      (GIT_CALL_NEEDED(git, git_index_new, baseline.out()) < 0 ||
       (head_tree != nullptr && GIT_CALL_NEEDED(git, git_index_read_tree, baseline.get(), head_tree) < 0))) {
    return false;
  }
  auto entry_at = GIT_NEEDED_ENTRY(git, git_index_get_bypath);
  const git_index_entry* entry = entry_at != nullptr ? entry_at(index, path, 0) : nullptr;
  return entry != nullptr && GIT_CALL_NEEDED(git, git_index_add, baseline.get(), entry) >= 0;
}

// Whether switching to `target` keeps every change staged in the index, as
// git checkout does: a staged change survives where the switch leaves the
// path as HEAD has it, or brings exactly the staged version; for the latter
// the checkout's baseline is filled into `baseline`, which stays empty when
// HEAD's tree will do. false, with the first path written, otherwise;
// nullopt when something cannot be read (libgit2's error is pending).
std::optional<bool> staged_changes_kept(Libgit2Binding& git, git_repository* repository, const git_object* target,
                                        const char* branch, IndexHandle& baseline) {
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
    const bool brings_the_staged_version = delta->status != GIT_DELTA_CONFLICTED && same_version(*in_target, in_index);
    if (same_version(*in_target, in_head)) continue;
    if (brings_the_staged_version) {
      // A deletion the branch makes too stays with HEAD's tree as the
      // baseline: the checkout deletes HEAD's version from the work tree.
      if (in_index.present && !take_staged_version(git, reinterpret_cast<const git_tree*>(head_tree.get()), index.get(),
                                                   delta->new_file.path, baseline)) {
        return std::nullopt;
      }
      continue;
    }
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
  RepositoryCall call(ENTRY_OF(gitBranchNew), result);
  if (!call.bind() || !call.open(directory)) return 0;
  Libgit2Binding& git = call.git();

  PoolBlock start_copy = copy_text(call.pool(), start_point);
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  // libgit2 would make another name of one that is not valid ("/etc/passwd"
  // becomes refs/heads/etc/passwd): such a name is refused as git refuses
  // it, before anything is made.
  const PoolBlock branch_reference = join_reference_name(call.pool(), kLocalBranchPrefix, branch_copy);
  const std::optional<bool> valid = is_valid_branch_name(git, branch, branch_reference);
  if (!valid) return call.fail();
  if (!*valid) {
    HOST_ERROR("Unable to create branch '%s': the name is not a valid branch name.", branch_copy.data());
    return call.fail();
  }
  const char* start = drop_trailing_blanks(start_copy);
  // The start point is a commit id, or else the name of a reference.
  git_oid start_id{};
  auto from_id = GIT_ENTRY(git, git_oid_fromstrp);
  auto from_reference = GIT_ENTRY(git, git_reference_name_to_id);
  if ((from_id == nullptr || from_id(&start_id, start) != 0) &&
      (from_reference == nullptr || from_reference(&start_id, call.repository(), start) != 0)) {
    HOST_ERROR("Unable to create branch '%s'. A valid commit id or reference name is required.", branch_copy.data());
    return call.fail();
  }
  auto start_commit = GIT_HANDLE(git, git_commit_free);
  auto created = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_commit_lookup, start_commit.out(), call.repository(), &start_id) < 0 ||
      GIT_CALL_OR_SKIP(git, git_branch_create, created.out(), call.repository(), branch_copy.data(), start_commit.get(),
                       force) < 0) {
    return call.report_and_fail();
  }
  HOST_NOTE("Branch \"%s\" successfully created.", branch_copy.data());
  return call.succeed();
}

int gitBranchDelete(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const bool remote = optional_integer_argument(arguments, 3).value_or(0) == kRemoteFlag;
  RepositoryCall call(ENTRY_OF(gitBranchDelete), result);
  if (!call.bind() || !call.open(directory)) return 0;
  Libgit2Binding& git = call.git();

  if (branch_name_holds_nul(branch)) return call.fail();
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  auto reference = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_branch_lookup, reference.out(), call.repository(), branch_copy.data(),
                      remote ? GIT_BRANCH_REMOTE : GIT_BRANCH_LOCAL) < 0 ||
      GIT_CALL_OR_SKIP(git, git_branch_delete, reference.get()) < 0) {
    return call.report_and_fail();
  }
  HOST_NOTE("Branch \"%s\" successfully deleted.", branch_copy.data());
  return call.succeed();
}

int gitBranchCheckout(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  RepositoryCall call(ENTRY_OF(gitBranchCheckout), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();

  if (branch_name_holds_nul(branch)) return call.fail();
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  const PoolBlock branch_reference = join_reference_name(call.pool(), kLocalBranchPrefix, branch_copy);
  // The tree is the local branch's, by its full name and nothing else: a tag
  // of the same name does not stand in for it, and revision syntax
  // ("main~1", "main^{tree}") names no branch HEAD could be attached to. A
  // name without a local branch is refused before the work tree changes.
  auto reference = GIT_HANDLE(git, git_reference_free);
  auto commit = GIT_HANDLE(git, git_object_free);
  if (GIT_CALL_NEEDED(git, git_reference_lookup, reference.out(), repository, branch_reference.data()) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_peel, commit.out(), reference.get(), GIT_OBJECT_COMMIT) < 0) {
    return call.report_and_fail();
  }
  // The staged changes are looked at, and carried over, under the index's
  // lock.
  IndexLock lock(git, call.pool(), repository);
  if (lock.take("check out a branch") != 0) return call.fail();
  auto baseline = GIT_HANDLE(git, git_index_free);
  const std::optional<bool> kept = staged_changes_kept(git, repository, commit.get(), branch_copy.data(), baseline);
  if (!kept) return call.report_and_fail();
  if (!*kept) return call.fail();
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  if (baseline) checkout.baseline_index = baseline.get();
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_checkout_tree, repository, commit.get(), &checkout) < 0) return call.report_and_fail();
  if (lock.write_index() != 0) return call.fail();
  if (GIT_CALL_OR_SKIP(git, git_repository_set_head, repository, branch_reference.data()) < 0) {
    return call.report_and_fail();
  }
  HOST_NOTE("Branch \"%s\" successfully checked out.", branch_copy.data());
  return call.succeed();
}

namespace {

// What a failed git_merge gives.
constexpr int kMergeFailed = -3;

}  // namespace

int gitBranchMerge(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const CharArgument name = char_argument(arguments, 3);
  const CharArgument email = char_argument(arguments, 4);
  const bool remote = optional_integer_argument(arguments, 5).value_or(-1) == kRemoteFlag;
  RepositoryCall call(ENTRY_OF(gitBranchMerge), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();

  if (branch_name_holds_nul(branch)) return call.fail();
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  const PoolBlock merged_name =
      join_reference_name(call.pool(), remote ? kRemoteBranchPrefix : kLocalBranchPrefix, branch_copy);
  auto head = GIT_HANDLE(git, git_reference_free);
  auto merged = GIT_HANDLE(git, git_reference_free);
  auto their_head = GIT_HANDLE(git, git_annotated_commit_free);
  const char* head_branch = nullptr;
  auto commit_id = GIT_NEEDED_ENTRY(git, git_annotated_commit_id);
  if (commit_id == nullptr || GIT_CALL_NEEDED(git, git_repository_head, head.out(), repository) < 0 ||
      GIT_CALL_NEEDED(git, git_branch_name, &head_branch, head.get()) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_lookup, merged.out(), repository, merged_name.data()) < 0 ||
      GIT_CALL_NEEDED(git, git_annotated_commit_from_ref, their_head.out(), repository, merged.get()) < 0) {
    return call.report_and_fail();
  }

  // Without git_merge_analysis nothing tells how to merge: the analysis
  // stays GIT_MERGE_ANALYSIS_NONE, which merges nothing.
  unsigned analysis = GIT_MERGE_ANALYSIS_NONE;
  git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
  const git_annotated_commit* heads[] = {their_head.get()};
  if (auto analyse = GIT_ENTRY(git, git_merge_analysis)) {
    git_merge_analysis_t value = GIT_MERGE_ANALYSIS_NONE;
    if (analyse(&value, &preference, repository, heads, 1) < 0) return call.report_and_fail();
    analysis = value;
  }

  const HeadMerge merge{
      .repository = repository,
      .their_head = their_head.get(),
      .their_commit = commit_id(their_head.get()),
      .their_name = branch_copy.data(),
      .our_label = head_branch,
      .their_label = branch_copy.data(),
      .head = head.get(),
      .head_branch = head_branch,
      .signer = MergeSigner::arguments(name, email),
      .unborn = kStepFailed,
      .merge_failed = kMergeFailed,
      .other_analysis_fails = true,
      .index_read_before_merge = false,
  };
  return call.end_with(merge_into_head(git, call.pool(), merge, analysis));
}
