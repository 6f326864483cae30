/*
 * Opens the local repository and its remote "origin" for a fetch, pull or push, then readies the
 * transfer. open must run first: prepare_transfer and origin_url use the origin_ it looks up.
 * prepare_transfer builds the credentials and stores the HEAD that head_name then reads. Each step
 * returns kStepFailed, or report_failure's result, with the reason written.
 */
#include "library/remote.h"

#include "frame/services.h"
#include "library/transfer.h"

int LocalRepository::open(HostPool* pool, const RemoteArguments& arguments) {
  if (!libgit2_release_supported(git_)) return kStepFailed;
  directory_ = copy_path(pool, *arguments.directory);
  if (!directory_) return kStepFailed;
  auto repository_open = GIT_ENTRY(git_, git_repository_open);
  if (repository_open == nullptr || repository_open(repository_.out(), directory_.data()) != 0) {
    HOST_ERROR("An error occurred while opening local repository '%s'.", directory_.data());
    return kStepFailed;
  }
  if (GIT_CALL_NEEDED(git_, git_remote_lookup, origin_.out(), repository_.get(), "origin") < 0) {
    return report_failure(git_);
  }
  return 0;
}

// The URL libgit2 connects to: for a push the push URL of "origin" when it
// has one. Null when the module cannot tell, which leaves the call no server
// to give its credential to.
const char* LocalRepository::origin_url(git_direction direction) {
  // A push uses the push URL first. It falls back to the plain URL when the module lacks
  // git_remote_pushurl or "origin" has no push URL.
  if (direction == GIT_DIRECTION_PUSH) {
    auto pushurl = GIT_ENTRY(git_, git_remote_pushurl);
    const char* url = pushurl != nullptr ? pushurl(origin_.get()) : nullptr;
    if (url != nullptr) return url;
  }
  auto url = GIT_ENTRY(git_, git_remote_url);
  return url != nullptr ? url(origin_.get()) : nullptr;
}

int LocalRepository::prepare_transfer(HostPool* pool, const RemoteArguments& arguments, git_remote_callbacks& callbacks,
                                      git_direction direction) {
  if (kerberos_refused(arguments.kerberos_flag)) return kStepFailed;
  // credentials() dereferences this optional, so it is valid only once this line has run. A
  // Kerberos refusal returns before it.
  credentials_.emplace(pool, arguments, EmptyUserName::kSend, origin_url(direction));
  credentials_->set_up(callbacks);
  if (GIT_CALL_NEEDED(git_, git_repository_head, head_.out(), repository_.get()) < 0) return report_failure(git_);
  return 0;
}

const char* LocalRepository::head_name() {
  auto reference_name = GIT_NEEDED_ENTRY(git_, git_reference_name);
  return reference_name != nullptr ? reference_name(head_.get()) : nullptr;
}
