// The signature of the commits the functions write (commits, merge commits,
// rebased commits, stash entries): made, and refused when it cannot be
// written, before anything in the repository changes.
#pragma once

#include <git2.h>

#include "library/binding.h"

using SignatureHandle = GitHandle<decltype(&git_signature_free)>;

// Makes the signature of `name` and `email` at the time of the call. 0, or
// kStepFailed with the reason written, when libgit2 refuses them (empty, or holding '<'
// or '>'), or when the name or e-mail holds a line end within it: libgit2
// takes that, but a commit signed with it cannot be read back, so the write
// would fail only after the index, the work tree or the object store had
// changed.
int make_signature(Libgit2Binding& git, SignatureHandle& signature, const char* name, const char* email);
