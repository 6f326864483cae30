// The merge after a pull, one FETCH_HEAD line at a time.
#include "library/fetchhead.h"

#include <optional>

#include "library/checkout_guard.h"
#include "library/merge.h"

namespace {

constexpr int kUpToDate = 1;
constexpr int kFailed = -1;
constexpr int kConflicts = -2;

// The pool of one entry, "fetchhead", deleted when the entry is done.
class EntryPool {
 public:
  EntryPool() : pool_(host_pool_create("fetchhead")) {}
  ~EntryPool() { host_pool_delete(pool_); }
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;
  HostPool* get() const { return pool_; }

 private:
  HostPool* pool_;
};

std::nullopt_t reported(Libgit2Binding& git) {
  git.report_error();
  return std::nullopt;
}

// git_merge writes the merge into the index and the work tree; without
// conflicts the branch is then fast-forwarded, or the merge committed with
// the fetched commit as second parent. nullopt when a step failed
// (reported): the merge state is left as it stands.
std::optional<int> merge_fetched_commit(Libgit2Binding& git, HostPool* pool, git_repository* repository,
                                        const git_annotated_commit* fetched, const git_oid* fetched_id,
                                        bool fast_forward) {
  auto index = GIT_HANDLE(git, git_index_free);
  auto head = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) < 0) return reported(git);

  // libgit2's initial values with the fields below set.
  git_merge_options merge_options = GIT_MERGE_OPTIONS_INIT;
  merge_options.flags = GIT_MERGE_FIND_RENAMES;
  merge_options.file_flags = GIT_MERGE_FILE_STYLE_DIFF3;
  git_checkout_options checkout_options = GIT_CHECKOUT_OPTIONS_INIT;
  // The conflicted files are written by the checkout, in its own style: the
  // merge's diff3 style has to be asked of it too, or the "Ancestor" part
  // is left out.
  checkout_options.checkout_strategy =
      GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS | GIT_CHECKOUT_CONFLICT_STYLE_DIFF3;
  checkout_options.ancestor_label = "Ancestor";
  checkout_options.our_label = "Local";
  checkout_options.their_label = "Remote";
  CheckoutGuard guard(git, repository);
  guard.watch(checkout_options);
  const git_annotated_commit* heads[] = {fetched};
  if (GIT_CALL_NEEDED(git, git_merge, repository, heads, 1, &merge_options, &checkout_options) != 0) return reported(git);

  // The merge wrote the index anew.
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) < 0) return reported(git);
  if (GIT_CALL_OR_SKIP(git, git_index_has_conflicts, index.get()) != 0) {
    report_index_conflicts(git, index.get());
    return kConflicts;
  }
  if (fast_forward) return fast_forward_head(git, repository, fetched_id);

  const char* branch_name = nullptr;
  if (GIT_CALL_NEEDED(git, git_repository_head, head.out(), repository) < 0 ||
      GIT_CALL_NEEDED(git, git_branch_name, &branch_name, head.get()) < 0) {
    return reported(git);
  }
  return create_merge_commit(git, pool, repository, index.get(), head.get(), branch_name, "FETCH_HEAD", fetched_id,
                             "Merge", "No Email");
}

int merge_line(const FetchheadContext& context, const char* ref_name, const char* remote_url, const git_oid* oid) {
  Libgit2Binding& git = *context.git;
  git_repository* repository = context.repository;
  const EntryPool pool;
  auto fetched = GIT_HANDLE(git, git_annotated_commit_free);
  git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
  git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
  if (GIT_CALL_NEEDED(git, git_annotated_commit_from_fetchhead, fetched.out(), repository, ref_name, remote_url, oid) != 0) {
    git.report_error();
    return kFailed;
  }
  const git_annotated_commit* heads[] = {fetched.get()};
  if (GIT_CALL_NEEDED(git, git_merge_analysis, &analysis, &preference, repository, heads, 1) < 0) {
    git.report_error();
    return kFailed;
  }

  int value = 0;
  // The analysis as a whole: a value that combines other flags than these
  // merges nothing.
  switch (static_cast<int>(analysis)) {
    case GIT_MERGE_ANALYSIS_UP_TO_DATE:
      HOST_NOTE("Repository is already up-to-date.");
      value = kUpToDate;
      break;
    case GIT_MERGE_ANALYSIS_UNBORN:
      HOST_NOTE("The HEAD of the current repository is \"unborn\" and does not point to a valid commit.");
      break;
    case GIT_MERGE_ANALYSIS_NORMAL:
    case GIT_MERGE_ANALYSIS_NORMAL | GIT_MERGE_ANALYSIS_FASTFORWARD: {
      const bool fast_forward = analysis != GIT_MERGE_ANALYSIS_NORMAL;
      const std::optional<int> merged =
          merge_fetched_commit(git, pool.get(), repository, fetched.get(), oid, fast_forward);
      if (!merged) return kFailed;
      value = *merged;
      break;
    }
    case GIT_MERGE_ANALYSIS_FASTFORWARD:
      value = fast_forward_head(git, repository, oid);
      break;
    default:
      break;
  }
  // Clears the merge state git_merge left, after conflicts too: the
  // conflicted index and the marked files stay for the user.
  GIT_CALL_OR_SKIP(git, git_repository_state_cleanup, repository);
  return value;
}

}  // namespace

int merge_fetchhead_entry(const char* ref_name, const char* remote_url, const git_oid* oid, unsigned int is_merge,
                          void* payload) {
  auto& context = *static_cast<FetchheadContext*>(payload);
  context.last_value = is_merge == 1 ? merge_line(context, ref_name, remote_url, oid) : 0;
  return context.last_value;
}
