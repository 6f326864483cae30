// The fetch from "origin" that fetch and pull make, with the checks before
// it.
#pragma once

#include <git2.h>

#include "interface/records.h"
#include "library/binding.h"
#include "library/fetch_updates.h"
#include "library/remote.h"
#include "library/remote_arguments.h"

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
  // refspec naming one reference that origin does not advertise fails with
  // `missing_source`. A reference that a refspec without "+" could not
  // fast-forward fails the fetch after it, named in the log. kStepFailed,
  // written, when the fetch is refused or fails; failure_result() then gives
  // the call's result.
  int fetch(const char* refspec, MissingSourceNote missing_source);
  // The result of a fetch that failed: -1, or that of a failed transfer
  // (failed_transfer_result), which a module without git_error_last may
  // give as 0.
  double failure_result() const { return failure_result_; }

  LocalRepository& local() { return local_; }

 private:
  bool spares_checked_out_branch(const git_refspec* argument, const char* refspec);
  bool ask_advertised(AdvertisedHeads& advertised);
  bool source_advertised(const git_refspec* argument, const char* refspec, const AdvertisedHeads& advertised,
                         MissingSourceNote missing_source);
  int transfer_failed();

  Libgit2Binding& git_;
  HostPool* pool_;
  const RemoteArguments& arguments_;
  // libgit2's initial values; prepare() changes only the credential
  // callback and its payload (see transfer.cpp on the layout across releases).
  git_fetch_options options_ = GIT_FETCH_OPTIONS_INIT;
  LocalRepository local_;
  decltype(&::git_remote_fetch) remote_fetch_ = nullptr;
  double failure_result_ = -1;
};
