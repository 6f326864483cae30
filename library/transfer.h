// What clone, fetch, pull and push do around a transfer: the certificate
// step, the Kerberos test, the check of the libgit2 release whose option
// records they build, and the result of a failed transfer.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/arguments.h"
#include "interface/records.h"
#include "library/binding.h"
#include "library/credentials.h"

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
