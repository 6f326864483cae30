// GITFN_CLONE and GIT_CLONE: clone the repository at a remote URL into a
// local directory.
#include "frame/pool_block.h"
#include "library/call.h"
#include "library/credentials.h"
#include "library/local_repository.h"
#include "library/remote_arguments.h"
#include "library/transfer.h"

int gitClone(HostArgList* arguments, double* result) {
  const RemoteArguments remote = read_remote_arguments(arguments, kCloneArguments);
  Call call(ENTRY_OF(gitClone), result);
  // libgit2's initial values; set_up() changes only the credential callback
  // and its payload (see transfer.cpp on the layout across releases).
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();
  if (!libgit2_release_supported(git)) return 0;

  auto clone = GIT_NEEDED_ENTRY(git, git_clone);
  apply_certificate_file(git, call.pool(), remote.certificate);
  if (clone == nullptr) return 0;
  const PoolBlock url = copy_text(call.pool(), *remote.url);
  // libgit2 makes the directory and its missing parents, splitting the path
  // at '/' only.
  const PoolBlock directory = copy_libgit2_path(call.pool(), *remote.directory);
  if (!directory) return call.fail();
  if (kerberos_refused(remote.kerberos_flag)) return 0;

  const CallCredentials credentials(call.pool(), remote, EmptyUserName::kLeaveUnset, url.data());
  credentials.set_up(options.fetch_opts.callbacks);
  auto repository = GIT_HANDLE(git, git_repository_free);
  if (clone(repository.out(), url.data(), directory.data(), &options) != 0) {
    return call.end_with(failed_transfer_result(git, credentials.record()));
  }
  return call.succeed();
}
