#include "library/signature.h"

#include <cstring>

#include "frame/services.h"

int make_signature(Libgit2Binding& git, SignatureHandle& signature, const char* name, const char* email) {
  if (GIT_CALL_NEEDED(git, git_signature_now, signature.out(), name, email) < 0) return report_failure(git);
  // libgit2 trims blanks and line ends at either end, so only one within
  // remains.
  const git_signature* made = signature.get();
  if (strchr(made->name, '\n') == nullptr && strchr(made->email, '\n') == nullptr) return 0;
  HOST_ERROR("Unable to sign with a name or e-mail that holds a line end.");
  signature.reset();
  return kStepFailed;
}
