// GITFN_PULL and GIT_PULL: fetch the branch HEAD is on from the remote
// "origin" and merge it into the current branch.
#include <new>
#include <string_view>

#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/fetchhead.h"
#include "library/origin_fetch.h"
#include "library/reference_names.h"
#include "library/remote_arguments.h"

namespace {

// A pull merges into the branch HEAD is on; a detached HEAD has none.
bool is_branch(const char* head_name) {
  if (std::string_view(head_name).starts_with(kLocalBranchPrefix)) return true;
  HOST_ERROR("The HEAD of the repository is detached; there is no current branch to pull into.");
  return false;
}

// Without this a fetch of a branch that origin lacks would succeed with
// nothing fetched, and the walk would merge nothing, or what an earlier fetch
// left in FETCH_HEAD.
void note_missing_branch(const char* branch) {
  HOST_ERROR("The branch '%s' does not exist on origin; nothing was merged.", branch);
}

// The walk over FETCH_HEAD; its value is the pull's result (kStepFailed,
// reported, when the walk cannot be made).
int merge_fetched_head(Libgit2Binding& git, HostPool* pool, git_repository* repository) {
  auto fetchhead_foreach = GIT_NEEDED_ENTRY(git, git_repository_fetchhead_foreach);
  if (fetchhead_foreach == nullptr) return kStepFailed;
  PoolBlock block;
  auto* context = new (block.allocate(pool, sizeof(FetchheadContext))) FetchheadContext{&git, repository, 0};
  const int walked = fetchhead_foreach(repository, merge_fetchhead_entry, context);
  // Not a value of the walk's own: libgit2 could not read FETCH_HEAD.
  if (walked != 0 && walked != context->last_value) return report_failure(git);
  return walked;
}

}  // namespace

int gitPull(HostArgList* arguments, double* result) {
  const RemoteArguments remote = read_remote_arguments(arguments, kPullPushArguments);
  Call call(ENTRY_OF(gitPull), result);
  if (!call.bind()) return 0;

  OriginFetch origin(call.git(), call.pool(), remote);
  if (origin.prepare() != 0) return call.fail();
  const char* branch = origin.local().head_name();
  if (branch == nullptr || !is_branch(branch)) return call.fail();
  if (origin.fetch(branch, note_missing_branch) != 0) return call.end_with(origin.failure_result());
  return call.end_with(merge_fetched_head(call.git(), call.pool(), origin.local().repository()));
}
