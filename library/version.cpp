// GITFN_VERSION and GIT_VERSION.
#include "frame/services.h"
#include "library/call.h"

int gitVersion(HostArgList* /*arguments*/, double* result) {
  Call call(ENTRY_OF(gitVersion), result);
  if (!call.bind()) return 0;

  int major = 0;
  int minor = 0;
  int revision = 0;
  GIT_CALL_OR_SKIP(call.git(), git_libgit2_version, &major, &minor, &revision);
  HOST_NOTE("Libgit2 version %d.%d.%d", major, minor, revision);
  return call.succeed();
}
