// GIT_FETCH: fetch from the remote "origin" with the refspec the caller names,
// or with the remote's own refspecs; nothing is merged.
#include <cstring>

#include "frame/text.h"
#include "library/call.h"
#include "library/remote.h"

namespace {

// The refspec argument when it names one (neither empty nor all blanks).
PoolBlock copy_named_refspec(HostPool* pool, const std::optional<CharArgument>& refspec) {
  if (!refspec || refspec->length <= 0) return PoolBlock();
  PoolBlock copy = copy_text(pool, *refspec);
  if (equal_blank_padded(copy.data(), "")) return PoolBlock();
  return copy;
}

// A refspec that would move the checked-out branch is refused: the work tree
// and index would be left behind the branch they belong to.
bool refspec_spares_checked_out_branch(Libgit2Binding& git, const char* refspec, const char* head_name) {
  auto parsed = GIT_HANDLE(git, git_refspec_free);
  if (GIT_NEED(git, git_refspec_parse, parsed.out(), refspec, 1) < 0) {
    git.report_error();
    return false;
  }
  auto destination_matches = GIT_NEED_ENTRY(git, git_refspec_dst_matches);
  if (destination_matches == nullptr) return false;
  if (destination_matches(parsed.get(), head_name) == 0) return true;
  HOST_ERROR("The refspec '%s' would fetch into the checked-out branch '%s'; nothing was fetched.", refspec,
             head_name);
  return false;
}

}  // namespace

int gitFetch(HostArgList* arguments, double* result) {
  const RemoteArguments remote = read_remote_arguments(arguments, kFetchArguments);
  CallPreamble call(ENTRY_OF(gitFetch), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();
  *result = -1;

  OriginFetch origin(git, call.pool(), remote);
  if (!origin.prepare()) return 0;
  const PoolBlock refspec = copy_named_refspec(call.pool(), remote.refspec);
  if (refspec) {
    const char* head_name = origin.local().head_name();
    if (head_name == nullptr || !refspec_spares_checked_out_branch(git, refspec.data(), head_name)) return 0;
  }
  const SingleRefspec refspecs(refspec.data());
  if (!origin.fetch(refspec ? &refspecs.array : nullptr, result)) return 0;
  *result = 0;
  HOST_NOTE("Fetch successful!");
  return 0;
}
