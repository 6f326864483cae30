// The local repository of a fetch, pull or push.
#pragma once

#include <git2.h>

#include <optional>

#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/binding.h"
#include "library/credentials.h"
#include "library/remote_arguments.h"

// The repository a fetch, pull or push works on, its remote "origin", the
// call's credentials and HEAD; the libgit2 objects are freed in the order
// HEAD, remote, repository.
class LocalRepository {
 public:
  explicit LocalRepository(Libgit2Binding& git)
      : git_(git),
        repository_(GIT_HANDLE(git, git_repository_free)),
        origin_(GIT_HANDLE(git, git_remote_free)),
        head_(GIT_HANDLE(git, git_reference_free)) {}

  // Checks the libgit2 release, opens the repository at the directory and
  // looks up its remote "origin"; kStepFailed, with why not written, when
  // one of them fails.
  int open(HostPool* pool, const RemoteArguments& arguments);
  // The steps between the look-up and the transfer: the Kerberos test, the
  // credential set-up in the transfer's remote callbacks (for the URL of
  // "origin" that a transfer in `direction` connects to), and HEAD.
  // kStepFailed (written) when one of them ends the call.
  int prepare_transfer(HostPool* pool, const RemoteArguments& arguments, git_remote_callbacks& callbacks,
                       git_direction direction);
  // HEAD's full reference name ("refs/heads/main"); null (reported) when the
  // module cannot tell.
  const char* head_name();

  git_repository* repository() const { return repository_.get(); }
  git_remote* origin() const { return origin_.get(); }
  Credentials& credentials() const { return credentials_->record(); }

 private:
  const char* origin_url(git_direction direction);

  Libgit2Binding& git_;
  PoolBlock directory_;
  std::optional<CallCredentials> credentials_;
  GitHandle<decltype(&::git_repository_free)> repository_;
  GitHandle<decltype(&::git_remote_free)> origin_;
  GitHandle<decltype(&::git_reference_free)> head_;
};

// A one-element refspec array over a text that outlives it.
struct SingleRefspec {
  explicit SingleRefspec(const char* refspec) : text(const_cast<char*>(refspec)), array{&text, 1} {}
  SingleRefspec(const SingleRefspec&) = delete;
  SingleRefspec& operator=(const SingleRefspec&) = delete;
  char* text;
  git_strarray array;
};
