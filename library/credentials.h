// The credentials of clone, fetch, pull and push: the Credentials record of
// a call, the copies it points to, and the credential callback they hand to
// libgit2.
#pragma once

#include <git2.h>

#include <cstdint>

#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/remote_arguments.h"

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
  // The URL of the remote the call named; the credential goes to its server
  // only (url_server.h), not to one a redirect leads to.
  const char* named_url;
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
  // `named_url` (the call's URL, or that of "origin") outlives the record.
  CallCredentials(HostPool* pool, const RemoteArguments& arguments, EmptyUserName empty_user_name,
                  const char* named_url);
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
// transfer with -3. A request from another server than the one the call
// named (libgit2 followed a redirect), or over plain HTTP when the call
// named HTTPS, gets nothing: "Credentials Required." and -1.
int acquire_credentials(git_credential** out, const char* url, const char* username_from_url,
                        unsigned int allowed_types, void* payload);
