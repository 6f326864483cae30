// GIT_FETCH: fetch from the remote "origin" with the refspec the caller names,
// or with the remote's own refspecs; nothing is merged.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"
#include "library/call.h"
#include "library/origin_fetch.h"
#include "library/remote_arguments.h"

namespace {

// The refspec argument when it names one (neither empty nor all blanks).
PoolBlock copy_named_refspec(HostPool* pool, const std::optional<CharArgument>& refspec) {
  if (!refspec || refspec->length <= 0) return PoolBlock();
  PoolBlock copy = copy_text(pool, *refspec);
  if (equal_blank_padded(copy.data(), "")) return PoolBlock();
  return copy;
}

void note_missing_source(const char* refspec) {
  HOST_ERROR("The refspec '%s' matches nothing on origin; nothing was fetched.", refspec);
}

}  // namespace

int gitFetch(HostArgList* arguments, double* result) {
  const RemoteArguments remote = read_remote_arguments(arguments, kFetchArguments);
  Call call(ENTRY_OF(gitFetch), result);
  if (!call.bind()) return 0;

  OriginFetch origin(call.git(), call.pool(), remote);
  if (origin.prepare() != 0) return call.fail();
  const PoolBlock refspec = copy_named_refspec(call.pool(), remote.refspec);
  if (origin.fetch(refspec.data(), note_missing_source) != 0) return call.end_with(origin.failure_result());
  HOST_NOTE("Fetch successful!");
  return call.succeed();
}
