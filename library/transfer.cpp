#include "library/transfer.h"

#include <cstddef>

#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"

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

void apply_certificate_file(Libgit2Binding& git, HostPool* pool, const std::optional<CharArgument>& certificate) {
  auto opts = GIT_ENTRY(git, git_libgit2_opts);
  if (opts == nullptr || !certificate || certificate->length <= 0) return;
  const PoolBlock file = copy_text(pool, *certificate);
  if (equal_blank_padded(file.data(), "")) return;  // nothing but blanks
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
  HOST_ERROR(
      "The git2 module provides libgit2 %d.%d.%d; clone, fetch, pull and push need a release from %d.%d.0 "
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
