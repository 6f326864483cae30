// What a fetch refspec reads from the remote and writes in the repository,
// judged as libgit2 completes a short reference name when it fetches.
#pragma once

#include <git2.h>

#include <optional>

#include "library/binding.h"

// Whether the destination of the fetch refspec matches the reference `name`
// ("refs/heads/main"); nullopt, reported, when the module cannot tell.
std::optional<bool> refspec_writes_into(Libgit2Binding& git, const git_refspec* refspec, const char* name);

// Whether the source of the fetch refspec matches one of the references the
// remote advertises; nullopt, reported, when the module cannot tell.
std::optional<bool> refspec_source_advertised(Libgit2Binding& git, const git_refspec* refspec,
                                              const git_remote_head* const* heads, size_t count);
