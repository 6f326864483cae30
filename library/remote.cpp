// What the remote functions share: arguments, credentials, the certificate
// step, the Kerberos test, the release check and the result of a failed
// transfer.
#include "library/remote.h"

#include <cstring>
#include <new>

#include "frame/text.h"
#include "library/fetch_refspec.h"

// The option records these functions hand to libgit2 are made from the
// headers' initial values, and only fields in front of `follow_redirects`
// are changed (the remote callbacks and their payload). That field came with
// release 1.4 and moved what follows it by 8 bytes; everything after it stays
// zero here, so a 1.2 or 1.3 library, which reads its own fields there,
// reads zeros as well, and the same record serves 1.2 up to 1.7.
static_assert(sizeof(git_remote_callbacks) == 120, "remote callbacks as from 1.2 to 1.9");
static_assert(sizeof(git_proxy_options) == 40, "proxy options as from 1.2 to 1.9");
static_assert(sizeof(git_checkout_options) == 144, "checkout options as from 1.2 to 1.9");
static_assert(offsetof(git_fetch_options, callbacks) + sizeof(git_remote_callbacks) <=
              offsetof(git_fetch_options, follow_redirects));
static_assert(offsetof(git_push_options, callbacks) + sizeof(git_remote_callbacks) <=
              offsetof(git_push_options, follow_redirects));
static_assert(offsetof(git_clone_options, fetch_opts) == 8 + sizeof(git_checkout_options),
              "the fetch options of a clone lie where 1.2 and 1.3 have them");

RemoteArguments read_remote_arguments(HostArgList* arguments, const RemoteArgumentLayout& layout) {
  auto optional_at = [arguments](int position) {
    return position > 0 ? optional_char_argument(arguments, position) : std::nullopt;
  };
  RemoteArguments read;
  read.url = optional_at(layout.url);
  read.directory = optional_at(layout.directory);
  read.user_name = optional_at(layout.user_name);
  read.password = optional_at(layout.password);
  read.public_key = optional_at(layout.public_key);
  read.private_key = optional_at(layout.private_key);
  read.refspec = optional_at(layout.refspec);
  read.certificate = optional_at(layout.certificate);
  read.kerberos_flag = optional_integer_argument(arguments, layout.kerberos).value_or(0);
  return read;
}

// ---------------------------------------------------------------------------
// Credentials.

namespace {

PoolBlock copy_if_passed(HostPool* pool, const std::optional<CharArgument>& argument) {
  return argument ? copy_text(pool, *argument) : PoolBlock();
}

// Neither empty nor all blanks.
bool is_set_and_not_blank(const char* text) { return text != nullptr && !equal_blank_padded(text, ""); }

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

// The user name to send: the argument, or when it is unset or empty the one
// the URL names, or else the argument as it stands (null, or the empty text
// that pull, fetch and push send).
const char* user_name_for(const Credentials& credentials, const char* username_from_url) {
  if (!is_empty(credentials.user_name)) return credentials.user_name;
  if (!is_empty(username_from_url)) return username_from_url;
  return credentials.user_name;
}

int credentials_required(Credentials& credentials) {
  HOST_ERROR("Credentials Required.");
  credentials.outcome = CredentialOutcome::kRequired;
  return -1;
}

int entry_missing(Credentials& credentials, const char* name) {
  report_missing_git_entry(name);
  credentials.outcome = CredentialOutcome::kMissingEntry;
  return -1;
}

constexpr int kRefusedAgain = -3;

int answer_user_name(git_credential** out, Credentials& credentials, const char* user_name) {
  if (credentials.user_name_requests > 0) {
    credentials.outcome = CredentialOutcome::kRefused;
    return kRefusedAgain;
  }
  if (is_empty(user_name)) return credentials_required(credentials);
  auto username_new = GIT_MODULE_ENTRY(current_libgit2_module, git_credential_username_new);
  if (username_new == nullptr) return entry_missing(credentials, "git_credential_username_new");
  ++credentials.user_name_requests;
  return username_new(out, user_name);
}

int answer_ssh_key(git_credential** out, Credentials& credentials, const char* user_name) {
  if (is_empty(user_name)) return credentials_required(credentials);
  auto ssh_key_new = GIT_MODULE_ENTRY(current_libgit2_module, git_credential_ssh_key_new);
  if (ssh_key_new == nullptr) return entry_missing(credentials, "git_credential_ssh_key_new");
  credentials.outcome = CredentialOutcome::kAnswered;
  return ssh_key_new(out, user_name, credentials.public_key, credentials.private_key, credentials.password);
}

int answer_user_and_password(git_credential** out, Credentials& credentials, const char* user_name) {
  auto userpass_new = GIT_MODULE_ENTRY(current_libgit2_module, git_credential_userpass_plaintext_new);
  if (userpass_new == nullptr) return entry_missing(credentials, "git_credential_userpass_plaintext_new");
  credentials.outcome = CredentialOutcome::kAnswered;
  return userpass_new(out, user_name, credentials.password);
}

}  // namespace

CallCredentials::CallCredentials(HostPool* pool, const RemoteArguments& arguments, EmptyUserName empty_user_name) {
  const bool user_name_counts = arguments.user_name && (arguments.user_name->length > 0 ||
                                                        empty_user_name == EmptyUserName::kSend);
  if (user_name_counts) user_name_ = copy_text(pool, *arguments.user_name);
  if (arguments.password) password_ = copy_password(pool, *arguments.password);
  public_key_ = copy_if_passed(pool, arguments.public_key);
  private_key_ = copy_if_passed(pool, arguments.private_key);
  record_.allocate(pool, sizeof(Credentials));
  new (record_.data()) Credentials{user_name_.data(), password_.data(), public_key_.data(), private_key_.data(),
                                   0, 0, CredentialOutcome::kNotAsked, 0};
}

void CallCredentials::set_up(git_remote_callbacks& callbacks) const {
  callbacks.credentials = acquire_credentials;
  callbacks.payload = &record();
}

int acquire_credentials(git_credential** out, const char* /*url*/, const char* username_from_url,
                        unsigned int allowed_types, void* payload) {
  Credentials& credentials = *static_cast<Credentials*>(payload);
  const char* user_name = user_name_for(credentials, username_from_url);
  // SSH asks for the user name first when the URL names none; that is not
  // the credential the call offers.
  if (allowed_types == GIT_CREDENTIAL_USERNAME) return answer_user_name(out, credentials, user_name);

  if (credentials.request_count == 1) {
    credentials.outcome = CredentialOutcome::kRefused;
    return kRefusedAgain;
  }
  credentials.request_count = 1;
  // With a key pair named the password is the key's passphrase: it is never
  // sent as a password, whatever else the server would take.
  if (is_set_and_not_blank(credentials.public_key)) {
    if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) == 0) return credentials_required(credentials);
    return answer_ssh_key(out, credentials, user_name);
  }
  if (user_name != nullptr && credentials.password != nullptr &&
      (allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0) {
    return answer_user_and_password(out, credentials, user_name);
  }
  return credentials_required(credentials);
}

// ---------------------------------------------------------------------------
// Certificate, Kerberos, release, failed transfer.

void apply_certificate_file(Libgit2Binding& git, HostPool* pool, const std::optional<CharArgument>& certificate) {
  auto opts = GIT_ENTRY(git, git_libgit2_opts);
  if (opts == nullptr || !certificate || certificate->length <= 0) return;
  const PoolBlock file = copy_text(pool, *certificate);
  if (!is_set_and_not_blank(file.data())) return;
  if (opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, file.data(), static_cast<const char*>(nullptr)) != 0) {
    git.report_error();
  }
}

bool kerberos_refused(int32_t flag) {
  if (flag != 1) return false;
  HOST_ERROR("Kerberos integration with Vyn git is currently not supported on Windows.");
  return true;
}

namespace {

struct Release {
  int major;
  int minor;
};
constexpr Release kOldestRelease{1, 2};
constexpr Release kFirstUnsupportedRelease{1, 8};

bool is_before(int major, int minor, Release release) {
  return major < release.major || (major == release.major && minor < release.minor);
}

}  // namespace

bool libgit2_release_supported(Libgit2Binding& git) {
  auto version = GIT_NEEDED_ENTRY(git, git_libgit2_version);
  if (version == nullptr) return false;
  int major = 0;
  int minor = 0;
  int revision = 0;
  version(&major, &minor, &revision);
  if (!is_before(major, minor, kOldestRelease) && is_before(major, minor, kFirstUnsupportedRelease)) return true;
  HOST_ERROR("The git2 module provides libgit2 %d.%d.%d; clone, fetch, pull and push need a release from %d.%d.0 "
             "up to, not including, %d.%d.0.",
             major, minor, revision, kOldestRelease.major, kOldestRelease.minor, kFirstUnsupportedRelease.major,
             kFirstUnsupportedRelease.minor);
  return false;
}

double failed_transfer_result(Libgit2Binding& git, const Credentials& credentials) {
  switch (credentials.outcome) {
    case CredentialOutcome::kRequired:
    case CredentialOutcome::kMissingEntry:
      return -1;  // already written
    case CredentialOutcome::kRefused:
      HOST_ERROR("Failed to authenticate with the remote repository.");
      return -3;
    case CredentialOutcome::kNotAsked:
    case CredentialOutcome::kAnswered:
      break;
  }
  // libgit2 also fails with -3 (GIT_ENOTFOUND) for what is not there, an
  // object or a reference: that is no refused credential.
  return git.report_error();
}

// ---------------------------------------------------------------------------
// The local repository.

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

int LocalRepository::prepare_transfer(HostPool* pool, const RemoteArguments& arguments,
                                      git_remote_callbacks& callbacks) {
  if (kerberos_refused(arguments.kerberos_flag)) return kStepFailed;
  credentials_.emplace(pool, arguments, EmptyUserName::kSend);
  credentials_->set_up(callbacks);
  if (GIT_CALL_NEEDED(git_, git_repository_head, head_.out(), repository_.get()) < 0) return report_failure(git_);
  return 0;
}

const char* LocalRepository::head_name() {
  auto reference_name = GIT_NEEDED_ENTRY(git_, git_reference_name);
  return reference_name != nullptr ? reference_name(head_.get()) : nullptr;
}

// ---------------------------------------------------------------------------
// Fetch and pull.

int OriginFetch::prepare() {
  if (local_.open(pool_, arguments_) != 0) return kStepFailed;
  remote_fetch_ = GIT_NEEDED_ENTRY(git_, git_remote_fetch);
  if (remote_fetch_ == nullptr) return kStepFailed;
  return local_.prepare_transfer(pool_, arguments_, options_.callbacks);
}

int OriginFetch::transfer_failed() {
  failure_result_ = failed_transfer_result(git_, local_.credentials());
  return kStepFailed;
}

namespace {

// A fetch into the branch the work tree has checked out would leave the work
// tree and index behind it: the next commit would undo what was fetched.
bool refspec_spares_branch(Libgit2Binding& git, const git_refspec* refspec, const char* shown, const char* branch,
                           bool configured) {
  const std::optional<bool> writes = refspec_writes_into(git, refspec, branch);
  if (!writes) return false;
  if (!*writes) return true;
  if (configured) {
    HOST_ERROR("The fetch refspec '%s' of origin would fetch into the checked-out branch '%s'; nothing was fetched.",
               shown, branch);
  } else {
    HOST_ERROR("The refspec '%s' would fetch into the checked-out branch '%s'; nothing was fetched.", shown, branch);
  }
  return false;
}

}  // namespace

// libgit2 also applies the fetch refspecs of origin when it is given one of
// its own, to update what they map the fetched references to.
bool OriginFetch::spares_checked_out_branch(const git_refspec* argument, const char* refspec) {
  if (GIT_CALL_OR_SKIP(git_, git_repository_is_bare, local_.repository()) == 1) return true;  // no work tree
  const char* branch = local_.head_name();
  if (branch == nullptr) return false;
  if (argument != nullptr && !refspec_spares_branch(git_, argument, refspec, branch, false)) return false;
  auto refspec_count = GIT_NEEDED_ENTRY(git_, git_remote_refspec_count);
  auto get_refspec = refspec_count != nullptr ? GIT_NEEDED_ENTRY(git_, git_remote_get_refspec) : nullptr;
  auto direction_of = get_refspec != nullptr ? GIT_NEEDED_ENTRY(git_, git_refspec_direction) : nullptr;
  auto text_of = direction_of != nullptr ? GIT_NEEDED_ENTRY(git_, git_refspec_string) : nullptr;
  if (text_of == nullptr) return false;
  for (size_t i = 0, count = refspec_count(local_.origin()); i < count; ++i) {
    const git_refspec* configured = get_refspec(local_.origin(), i);
    if (configured == nullptr || direction_of(configured) != GIT_DIRECTION_FETCH) continue;
    if (!refspec_spares_branch(git_, configured, text_of(configured), branch, true)) return false;
  }
  return true;
}

// Asks origin what it advertises over the connection the fetch then uses.
bool OriginFetch::source_advertised(const git_refspec* argument, const char* refspec,
                                    MissingSourceNote missing_source) {
  auto connect = GIT_ENTRY(git_, git_remote_connect);
  auto remote_ls = GIT_ENTRY(git_, git_remote_ls);
  if (connect == nullptr || remote_ls == nullptr) return true;  // the module cannot tell; the fetch goes on
  if (connect(local_.origin(), GIT_DIRECTION_FETCH, &options_.callbacks, &options_.proxy_opts,
              &options_.custom_headers) != 0) {
    transfer_failed();
    return false;
  }
  const git_remote_head** heads = nullptr;
  size_t count = 0;
  if (remote_ls(&heads, &count, local_.origin()) < 0) {
    git_.report_error();
    return false;
  }
  const std::optional<bool> advertised = refspec_source_advertised(git_, argument, heads, count);
  if (advertised == false) missing_source(refspec);
  return advertised == true;
}

int OriginFetch::fetch(const char* refspec, MissingSourceNote missing_source) {
  auto parsed = GIT_HANDLE(git_, git_refspec_free);
  if (refspec != nullptr && GIT_CALL_NEEDED(git_, git_refspec_parse, parsed.out(), refspec, 1) < 0) {
    return report_failure(git_);
  }
  if (!spares_checked_out_branch(parsed.get(), refspec)) return kStepFailed;
  apply_certificate_file(git_, pool_, arguments_.certificate);
  if (refspec != nullptr && !source_advertised(parsed.get(), refspec, missing_source)) return kStepFailed;
  const SingleRefspec refspecs(refspec);
  const int code = remote_fetch_(local_.origin(), refspec != nullptr ? &refspecs.array : nullptr, &options_, nullptr);
  return code >= 0 ? 0 : transfer_failed();
}
