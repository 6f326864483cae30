// GITFN_DEL_REPO and GIT_DELETE_REPO: the "git2" module removes the
// repository's directory; the callback reports what it answered.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"

namespace {

constexpr int kDeleteFailed = -1;
constexpr int kLocationMissing = -2;

}  // namespace

int gitDeleteRepo(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  Call call(ENTRY_OF(gitDeleteRepo), result);
  if (!call.bind()) return 0;

  const PoolBlock path = copy_path(call.pool(), directory);
  if (!path) return call.fail();
  auto delete_repo = GIT_ENTRY(call.git(), git_delete_repo);
  if (delete_repo == nullptr) return 0;

  const int code = delete_repo(path.data());
  if (code == kDeleteFailed) {
    HOST_ERROR("An error occurred while trying to delete %s.", path.data());
  } else if (code == kLocationMissing) {
    HOST_ERROR("An error occurred while trying to delete %s. Location does not exist.", path.data());
  }
  return call.end_with(code);
}
