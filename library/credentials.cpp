#include "library/credentials.h"

#include <new>

#include "frame/services.h"
#include "frame/text.h"
#include "library/binding.h"
#include "library/url_server.h"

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

// libgit2 names the URL it is talking to, which after a redirect may be
// another server's.
bool asked_by_named_server(const Credentials& credentials, const char* url) {
  return credentials.named_url != nullptr && url != nullptr && reaches_named_server(credentials.named_url, url);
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

CallCredentials::CallCredentials(HostPool* pool, const RemoteArguments& arguments, EmptyUserName empty_user_name,
                                 const char* named_url) {
  const bool user_name_counts =
      arguments.user_name && (arguments.user_name->length > 0 || empty_user_name == EmptyUserName::kSend);
  if (user_name_counts) user_name_ = copy_text(pool, *arguments.user_name);
  if (arguments.password) password_ = copy_password(pool, *arguments.password);
  public_key_ = copy_if_passed(pool, arguments.public_key);
  private_key_ = copy_if_passed(pool, arguments.private_key);
  record_.allocate(pool, sizeof(Credentials));
  new (record_.data()) Credentials{named_url,
                                   user_name_.data(),
                                   password_.data(),
                                   public_key_.data(),
                                   private_key_.data(),
                                   0,
                                   0,
                                   CredentialOutcome::kNotAsked,
                                   0};
}

void CallCredentials::set_up(git_remote_callbacks& callbacks) const {
  callbacks.credentials = acquire_credentials;
  callbacks.payload = &record();
}

int acquire_credentials(git_credential** out, const char* url, const char* username_from_url,
                        unsigned int allowed_types, void* payload) {
  Credentials& credentials = *static_cast<Credentials*>(payload);
  if (!asked_by_named_server(credentials, url)) return credentials_required(credentials);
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
