// What the functions that work on a local repository share: paths of the
// work tree, the full reference names they build from a short name,
// keywords and ids read from arguments.
#pragma once

#include <git2.h>

#include <optional>
#include <string_view>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/binding.h"
#include "library/reference_names.h"

// A path argument in the form libgit2 takes for a path of the work tree:
// '/' between its components, whatever separator the platform's host
// passes (frame/platform.h). Empty when refused, as by copy_path.
PoolBlock copy_libgit2_path(HostPool* pool, CharArgument path);

// `prefix` followed by the text of `short_name`, NUL-terminated, in a block
// of the pool: "refs/heads/" and "feature" give "refs/heads/feature".
PoolBlock join_reference_name(HostPool* pool, std::string_view prefix, const PoolBlock& short_name);

// Whether `reference`, "refs/heads/" joined to the text of the branch name
// `name`, names a valid branch: libgit2 judges the full name, and a NUL byte
// within the name's passed length is no part of a valid name (its copy would
// end there, naming another branch). nullopt when the module does not offer
// git_reference_name_is_valid, which is said in the log.
std::optional<bool> is_valid_branch_name(Libgit2Binding& git, CharArgument name, const PoolBlock& reference);

// Whether a NUL byte lies within a branch name's passed length, so that its
// copy would name the branch before it: such a name is refused, and the
// refusal is written as an error.
bool branch_name_holds_nul(CharArgument name);

// Whether an upper-cased copy, up to its first NUL, is `keyword`; trailing
// blanks do not count.
bool matches_keyword(const PoolBlock& upcased, std::string_view keyword);

// Trailing blanks dropped, in place: ids that the GET functions write back
// to host variables are blank-padded. Returns the text.
char* drop_trailing_blanks(PoolBlock& text);

// Whether the commit `commit` can be read and `reference` names it. On a
// nearly full disk libgit2 can report a commit as made that it never wrote,
// with the reference left where it was. False, with that written,
// otherwise.
bool commit_recorded(Libgit2Binding& git, git_repository* repository, const char* reference, const git_oid* commit);
