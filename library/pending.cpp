// Callbacks registered before their functions are built: each does what its
// entry row says, then reports that its function is not available and
// leaves the result as it stands.
#include "library/call.h"

#define PENDING_CALLBACK(name)                                               \
  int name(HostArgList* /*arguments*/, double* result) {                     \
    CallPreamble call(ENTRY_OF(name), result);                              \
    if (ENTRY_OF(name).binds_libgit2 && !call.bind_libgit2()) return 0;     \
    HOST_ERROR("%s is not available in this build of the module.", #name);  \
    return 0;                                                                \
  }

PENDING_CALLBACK(gitStatus)
PENDING_CALLBACK(gitStatusGet)
PENDING_CALLBACK(gitStatusFree)
PENDING_CALLBACK(gitCommitLog)
PENDING_CALLBACK(gitCommitGet)
PENDING_CALLBACK(gitCommitFree)
PENDING_CALLBACK(gitDiff)
PENDING_CALLBACK(gitDiffGet)
PENDING_CALLBACK(gitDiffFree)
PENDING_CALLBACK(gitDiffFileIndex)
PENDING_CALLBACK(gitDiffToFile)
