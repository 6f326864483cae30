// GITFN_VERSION and GIT_VERSION.
#include "library/binding.h"
#include "library/gitfn.h"

int gitVersion(HostArgList* /*arguments*/, double* result) {
  *result = -1;
  Libgit2Binding git;
  if (git.bind(Libgit2Binding::UnableNote::Write) != Libgit2Binding::State::Ready) return 0;

  int major = 0;
  int minor = 0;
  int revision = 0;
  if (auto version = GIT_ENTRY(git, git_libgit2_version)) version(&major, &minor, &revision);
  HOST_NOTE("Libgit2 version %d.%d.%d", major, minor, revision);
  *result = 0;
  return 0;
}
