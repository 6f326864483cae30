// GITFN_DEL_REPO and GIT_DELETE_REPO: the "git2" module removes the
// repository's directory; the callback reports what it answered.
#include "library/binding.h"
#include "library/gitfn.h"

namespace {

constexpr int kDeleteFailed = -1;
constexpr int kLocationMissing = -2;

}  // namespace

int gitDeleteRepo(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  HostPool* pool = host_pool_create("delete_repo_pool");

  Libgit2Binding git;
  if (git.bind(Libgit2Binding::UnableNote::Omit) != Libgit2Binding::State::Ready) return 0;

  PoolBlock path;
  path.copy(pool, directory);
  auto delete_repo = GIT_ENTRY(git, git_delete_repo);
  if (delete_repo == nullptr) return 0;

  const int code = delete_repo(path.data());
  *result = code;
  if (code == kDeleteFailed) {
    HOST_ERROR("An error occurred while trying to delete %s.", path.data());
  } else if (code == kLocationMissing) {
    HOST_ERROR("An error occurred while trying to delete %s. Location does not exist.", path.data());
  }
  return 0;
}
