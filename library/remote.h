// What clone, fetch, pull and push share: the layout and reading of their
// arguments, the Credentials record and the credential callback they hand to
// libgit2, the certificate step, the Kerberos test, the check of the libgit2
// release and the result of a failed transfer.
#pragma once

#include <git2.h>

#include <optional>

#include "frame/host.h"
#include "library/binding.h"

// Where each argument stands, counted from 1; 0 where the function has none.
struct RemoteArgumentLayout {
  int url;
  int directory;
  int user_name;
  int password;
  int public_key;
  int private_key;
  int refspec;
  int certificate;
  int kerberos;  // the last argument: read only when the call passes them all
};

inline constexpr RemoteArgumentLayout kCloneArguments{1, 2, 3, 4, 5, 6, 0, 7, 8};
inline constexpr RemoteArgumentLayout kPullPushArguments{0, 1, 2, 3, 4, 5, 0, 6, 7};
inline constexpr RemoteArgumentLayout kFetchArguments{0, 1, 2, 3, 4, 5, 6, 7, 8};

// The arguments as the call passed them; an argument beyond the count is
// absent (nullopt).
struct RemoteArguments {
  std::optional<CharArgument> url;
  std::optional<CharArgument> directory;
  std::optional<CharArgument> user_name;
  std::optional<CharArgument> password;
  std::optional<CharArgument> public_key;
  std::optional<CharArgument> private_key;
  std::optional<CharArgument> refspec;
  std::optional<CharArgument> certificate;
  int32_t kerberos_flag = 0;
};

// Reads every argument at the start of the call, before anything else.
RemoteArguments read_remote_arguments(HostArgList* arguments, const RemoteArgumentLayout& layout);

// How the credential callback ended, so that a failed transfer is reported
// for what happened rather than by libgit2's last error, which the callback
// does not set and which may be left from an earlier, unrelated step.
enum class CredentialOutcome : int32_t {
  kNotAsked,
  kAnswered,      // a credential went to the server
  kRequired,      // none could be formed: "Credentials Required." was written
  kRefused,       // the server refused the one credential the call offers
  kMissingEntry,  // the module lacks the credential function: reported
};

// The payload of the remote callbacks during one transfer; a block of the
// call's pool. The texts are null when not set.
struct Credentials {
  const char* user_name;
  const char* password;  // decoded; also the passphrase of the SSH private key
  const char* public_key;
  const char* private_key;
  int32_t request_count;       // credentials (not user names) offered: 0 or 1
  int32_t user_name_requests;  // user-name requests answered
  CredentialOutcome outcome;
  int32_t rejected_pushes;  // references the server refused to update
};

// What an empty user name argument gives: clone leaves the field unset, pull,
// fetch and push send the empty text.
enum class EmptyUserName { kLeaveUnset, kSend };

// The Credentials record of a call and the copies it points to, in the
// call's pool; the password copy is wiped before it is freed.
class CallCredentials {
 public:
  CallCredentials(HostPool* pool, const RemoteArguments& arguments, EmptyUserName empty_user_name);
  CallCredentials(const CallCredentials&) = delete;
  CallCredentials& operator=(const CallCredentials&) = delete;

  Credentials& record() const { return *reinterpret_cast<Credentials*>(record_.data()); }
  // Sets the credential callback and its payload, the record, in the
  // remote callbacks of the transfer's option record.
  void set_up(git_remote_callbacks& callbacks) const;

 private:
  PoolBlock user_name_;
  PoolBlock password_;
  PoolBlock public_key_;
  PoolBlock private_key_;
  PoolBlock record_;
};

// libgit2's credential callback: answers a user-name request, and then at
// most one credential request per call, with a type the server allows: the
// SSH key pair when a public key file is named, otherwise the user name and
// password. A request after the one credential was refused ends the
// transfer with -3.
int acquire_credentials(git_credential** out, const char* url, const char* username_from_url,
                        unsigned int allowed_types, void* payload);

// Sets the certificate file of the call as libgit2's certificate location
// when one is named and not blank. A refusal is reported and the call goes
// on.
void apply_certificate_file(Libgit2Binding& git, HostPool* pool, const std::optional<CharArgument>& certificate);

// True when the flag asks for Kerberos, which is refused with its message.
bool kerberos_refused(int32_t flag);

// True when the "git2" module's libgit2 is a release whose option records
// these functions build (1.2.0 up to, not including, 1.8.0); otherwise
// writes which release it found.
bool libgit2_release_supported(Libgit2Binding& git);

// The result of a failed transfer, with its message: an authentication
// failure only when the server refused the credential offered; otherwise
// libgit2's error and class.
double failed_transfer_result(Libgit2Binding& git, const Credentials& credentials);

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
  // credential set-up in the transfer's remote callbacks, and HEAD.
  // kStepFailed (written) when one of them ends the call.
  int prepare_transfer(HostPool* pool, const RemoteArguments& arguments, git_remote_callbacks& callbacks);
  // HEAD's full reference name ("refs/heads/main"); null (reported) when the
  // module cannot tell.
  const char* head_name();

  git_repository* repository() const { return repository_.get(); }
  git_remote* origin() const { return origin_.get(); }
  Credentials& credentials() const { return credentials_->record(); }

 private:
  Libgit2Binding& git_;
  PoolBlock directory_;
  std::optional<CallCredentials> credentials_;
  GitHandle<decltype(&::git_repository_free)> repository_;
  GitHandle<decltype(&::git_remote_free)> origin_;
  GitHandle<decltype(&::git_reference_free)> head_;
};

// How a call says that origin advertises nothing its refspec names.
using MissingSourceNote = void (*)(const char* refspec);

// Fetch and pull: the repository, its "origin" and the fetch from it.
class OriginFetch {
 public:
  OriginFetch(Libgit2Binding& git, HostPool* pool, const RemoteArguments& arguments)
      : git_(git), pool_(pool), arguments_(arguments), local_(git) {}

  // Opens the repository and "origin", resolves git_remote_fetch and does
  // the Kerberos test, the credential set-up and the look-up of HEAD;
  // kStepFailed (written) when one of them ends the call.
  int prepare();
  // Fetches with the refspec, or with those of "origin" when it is null.
  // Before anything is written: a refspec of either kind whose destination
  // is the checked-out branch is refused, then the certificate step, and a
  // refspec whose source origin does not advertise fails with
  // `missing_source`. kStepFailed, written, when the fetch is refused or
  // fails; failure_result() then gives the call's result.
  int fetch(const char* refspec, MissingSourceNote missing_source);
  // The result of a fetch that failed: -1, or that of a failed transfer
  // (failed_transfer_result), which a module without git_error_last may
  // give as 0.
  double failure_result() const { return failure_result_; }

  LocalRepository& local() { return local_; }

 private:
  bool spares_checked_out_branch(const git_refspec* argument, const char* refspec);
  bool source_advertised(const git_refspec* argument, const char* refspec, MissingSourceNote missing_source);
  int transfer_failed();

  Libgit2Binding& git_;
  HostPool* pool_;
  const RemoteArguments& arguments_;
  // libgit2's initial values; prepare() changes only the credential
  // callback and its payload (see remote.cpp on the layout across releases).
  git_fetch_options options_ = GIT_FETCH_OPTIONS_INIT;
  LocalRepository local_;
  decltype(&::git_remote_fetch) remote_fetch_ = nullptr;
  double failure_result_ = -1;
};

// A one-element refspec array over a text that outlives it.
struct SingleRefspec {
  explicit SingleRefspec(const char* refspec) : text(const_cast<char*>(refspec)), array{&text, 1} {}
  SingleRefspec(const SingleRefspec&) = delete;
  SingleRefspec& operator=(const SingleRefspec&) = delete;
  char* text;
  git_strarray array;
};
