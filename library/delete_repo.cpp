// GITFN_DEL_REPO and GIT_DELETE_REPO: the "git2" module removes the
// repository's directory; the callback reports what it answered.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"

namespace {

constexpr int kDeleteFailed = -1;
constexpr int kLocationMissing = -2;

// "An error occurred while trying to delete PATH.", followed by the reason
// "git2" gives as libgit2's last error when it gives one (on Windows: what
// a program holds in the repository).
void report_delete_failed(const Libgit2Binding& git, const char* path) {
  auto error_last = GIT_ENTRY(git, git_error_last);
  const git_error* reason = error_last != nullptr ? error_last() : nullptr;
  if (reason != nullptr && reason->klass != GIT_ERROR_NONE && reason->message != nullptr && *reason->message != '\0') {
    HOST_ERROR("An error occurred while trying to delete %s. %s", path, reason->message);
  } else {
    HOST_ERROR("An error occurred while trying to delete %s.", path);
  }
}

}  // namespace

int gitDeleteRepo(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  Call call(ENTRY_OF(gitDeleteRepo), result);
  if (!call.bind()) return 0;

  const PoolBlock path = copy_path(call.pool(), directory);
  if (!path) return call.fail();
  auto delete_repo = GIT_ENTRY(call.git(), git_delete_repo);
  if (delete_repo == nullptr) return 0;

  // Whatever libgit2 last reported before is no reason of this deletion.
  GIT_CALL_OR_SKIP(call.git(), git_error_clear);
  const int code = delete_repo(path.data());
  if (code == kDeleteFailed) {
    report_delete_failed(call.git(), path.data());
  } else if (code == kLocationMissing) {
    HOST_ERROR("An error occurred while trying to delete %s. Location does not exist.", path.data());
  }
  return call.end_with(code);
}
