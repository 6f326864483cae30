// GITFN_PUSH and GIT_PUSH: push the branch HEAD is on to the branch of the
// same name on the remote "origin".
#include "frame/services.h"
#include "library/call.h"
#include "library/credentials.h"
#include "library/remote.h"
#include "library/remote_arguments.h"
#include "library/transfer.h"

namespace {

// libgit2 reports per reference what the server did with it; a reference the
// server refused (a non-fast-forward, a hook's refusal) makes the push fail.
int note_rejected_reference(const char* reference, const char* status, void* payload) {
  if (status == nullptr) return 0;
  HOST_ERROR("The remote repository refused to update '%s': %s", reference, status);
  ++static_cast<Credentials*>(payload)->rejected_pushes;
  return 0;
}

}  // namespace

int gitPush(HostArgList* arguments, double* result) {
  const RemoteArguments remote = read_remote_arguments(arguments, kPullPushArguments);
  Call call(ENTRY_OF(gitPush), result);
  // libgit2's initial values; only the remote callbacks and their payload are
  // changed (see transfer.cpp on the layout across releases).
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();

  LocalRepository local(git);
  options.callbacks.push_update_reference = note_rejected_reference;
  if (local.open(call.pool(), remote) != 0 ||
      local.prepare_transfer(call.pool(), remote, options.callbacks, GIT_DIRECTION_PUSH) != 0) {
    return call.fail();
  }
  const char* head_name = local.head_name();
  if (head_name == nullptr) return call.fail();
  apply_certificate_file(git, call.pool(), remote.certificate);

  auto push = GIT_NEEDED_ENTRY(git, git_remote_push);
  if (push == nullptr) return call.fail();
  const SingleRefspec refspecs(head_name);
  if (push(local.origin(), &refspecs.array, &options) != 0) {
    return call.end_with(failed_transfer_result(git, local.credentials()));
  }
  // Each reference the server refused is written already.
  if (local.credentials().rejected_pushes > 0) return call.fail();
  HOST_NOTE("Push successful!");
  return call.succeed();
}
