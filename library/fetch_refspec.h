// What a fetch refspec reads from the remote and writes in the repository,
// judged as libgit2 completes a short reference name when it fetches.
#pragma once

#include <git2.h>

#include <optional>

#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/binding.h"

// Whether the destination of the fetch refspec matches the reference `name`
// ("refs/heads/main"); nullopt, reported, when the module cannot tell.
std::optional<bool> refspec_writes_into(Libgit2Binding& git, const git_refspec* refspec, const char* name);

// Whether the source of the fetch refspec matches one of the references the
// remote advertises; nullopt, reported, when the module cannot tell.
std::optional<bool> refspec_source_advertised(Libgit2Binding& git, const git_refspec* refspec,
                                              const git_remote_head* const* heads, size_t count);

// Whether the source of the fetch refspec is a pattern ("refs/heads/*"),
// which may match nothing; nullopt, reported, when the module cannot tell.
std::optional<bool> refspec_is_pattern(Libgit2Binding& git, const git_refspec* refspec);

// Whether the fetch refspec takes the advertised reference `name`; nullopt
// when the module cannot tell.
std::optional<bool> refspec_takes(Libgit2Binding& git, const git_refspec* refspec, const char* name);

// The full name of the reference into which the fetch refspec writes the
// advertised reference `name` (which it takes), a short destination
// completed as libgit2 completes it; an empty block when it writes none or
// the module cannot tell.
PoolBlock refspec_destination_of(Libgit2Binding& git, HostPool* pool, const git_refspec* refspec, const char* name);
