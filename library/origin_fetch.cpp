#include "library/origin_fetch.h"

#include <optional>

#include "frame/services.h"
#include "library/fetch_refspec.h"
#include "library/fetch_updates.h"
#include "library/transfer.h"

int OriginFetch::prepare() {
  if (local_.open(pool_, arguments_) != 0) return kStepFailed;
  remote_fetch_ = GIT_NEEDED_ENTRY(git_, git_remote_fetch);
  if (remote_fetch_ == nullptr) return kStepFailed;
  return local_.prepare_transfer(pool_, arguments_, options_.callbacks, GIT_DIRECTION_FETCH);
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
bool OriginFetch::ask_advertised(AdvertisedHeads& advertised) {
  auto connect = GIT_ENTRY(git_, git_remote_connect);
  auto remote_ls = GIT_ENTRY(git_, git_remote_ls);
  if (connect == nullptr || remote_ls == nullptr) return true;  // the fetch goes on unchecked
  if (connect(local_.origin(), GIT_DIRECTION_FETCH, &options_.callbacks, &options_.proxy_opts,
              &options_.custom_headers) != 0) {
    transfer_failed();
    return false;
  }
  if (remote_ls(&advertised.heads, &advertised.count, local_.origin()) < 0) {
    git_.report_error();
    return false;
  }
  advertised.known = true;
  return true;
}

// A pattern may match nothing, as git lets it; a refspec naming one
// reference must find it.
bool OriginFetch::source_advertised(const git_refspec* argument, const char* refspec, const AdvertisedHeads& advertised,
                                    MissingSourceNote missing_source) {
  if (!advertised.known) return true;  // the fetch goes on unchecked
  const std::optional<bool> pattern = refspec_is_pattern(git_, argument);
  if (!pattern) return false;
  if (*pattern) return true;
  const std::optional<bool> found = refspec_source_advertised(git_, argument, advertised.heads, advertised.count);
  if (found == false) missing_source(refspec);
  return found == true;
}

int OriginFetch::fetch(const char* refspec, MissingSourceNote missing_source) {
  auto parsed = GIT_HANDLE(git_, git_refspec_free);
  if (refspec != nullptr && GIT_CALL_NEEDED(git_, git_refspec_parse, parsed.out(), refspec, 1) < 0) {
    return report_failure(git_);
  }
  if (!spares_checked_out_branch(parsed.get(), refspec)) return kStepFailed;
  apply_certificate_file(git_, pool_, arguments_.certificate);
  AdvertisedHeads advertised;
  if (!ask_advertised(advertised)) return kStepFailed;
  if (refspec != nullptr && !source_advertised(parsed.get(), refspec, advertised, missing_source)) return kStepFailed;
  FastForwardUpdates updates(git_, pool_, local_.repository(), local_.origin());
  updates.record(parsed.get(), advertised);
  const SingleRefspec refspecs(refspec);
  const int code = remote_fetch_(local_.origin(), refspec != nullptr ? &refspecs.array : nullptr, &options_, nullptr);
  if (code < 0) return transfer_failed();
  // What was fetched stays, as git keeps it; the fetch fails all the same.
  return updates.report_left_behind() ? kStepFailed : 0;
}
