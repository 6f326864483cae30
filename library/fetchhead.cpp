// The merge after a pull, one FETCH_HEAD line at a time.
#include "library/fetchhead.h"

#include "frame/host_objects.h"
#include "library/merge.h"

namespace {

// The pool of one entry, "fetchhead", deleted when the entry is done.
class EntryPool {
 public:
  // Each merge gets its own pool, and the destructor deletes it on every return from merge_line,
  // failures included.
  EntryPool() : pool_(host_pool_create("fetchhead")) {}
  ~EntryPool() { host_pool_delete(pool_); }
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;
  HostPool* get() const { return pool_; }

 private:
  HostPool* pool_;
};

// Merges the fetched commit of a line marked for merge into HEAD's branch.
int merge_line(const FetchheadContext& context, const char* ref_name, const char* remote_url, const git_oid* oid) {
  Libgit2Binding& git = *context.git;
  git_repository* repository = context.repository;
  const EntryPool pool;
  auto fetched = GIT_HANDLE(git, git_annotated_commit_free);
  git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
  git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
  // A failure returns report_failure's value, which the walk then stores as last_value.
  if (GIT_CALL_NEEDED(git, git_annotated_commit_from_fetchhead, fetched.out(), repository, ref_name, remote_url, oid) !=
      0) {
    return report_failure(git);
  }
  const git_annotated_commit* heads[] = {fetched.get()};
  // Only a negative result counts as a failure here.
  if (GIT_CALL_NEEDED(git, git_merge_analysis, &analysis, &preference, repository, heads, 1) < 0) {
    return report_failure(git);
  }

  const HeadMerge merge{
      .repository = repository,
      .their_head = fetched.get(),
      .their_commit = oid,
      .their_name = "FETCH_HEAD",
      .our_label = "Local",
      .their_label = "Remote",
      .head = nullptr,
      .head_branch = nullptr,
      .signer = MergeSigner::texts("Merge", "No Email"),
      .unborn = 0,
      .merge_failed = kStepFailed,
      .other_analysis_fails = false,
      .index_read_before_merge = true,
  };
  return merge_into_head(git, pool.get(), merge, analysis);
}

}  // namespace

int merge_fetchhead_entry(const char* ref_name, const char* remote_url, const git_oid* oid, unsigned int is_merge,
                          void* payload) {
  auto& context = *static_cast<FetchheadContext*>(payload);
  // A line not marked for merge gives 0, so the walk goes on to the next line. libgit2 stops the
  // walk on a nonzero return, so last_value ends up holding a merge's 1, -1 or -2.
  context.last_value = is_merge == 1 ? merge_line(context, ref_name, remote_url, oid) : 0;
  return context.last_value;
}
