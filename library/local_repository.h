// What the functions that work on a local repository share: opening it,
// their failure result, the full reference names they build from a short
// name, keywords and ids read from arguments.
#pragma once

#include <git2.h>

#include <string_view>

#include "frame/host.h"
#include "library/binding.h"
#include "library/call.h"

using RepositoryHandle = GitHandle<decltype(&git_repository_free)>;

// The result of a call that failed.
inline constexpr double kCallFailed = -1;

// Opens the repository at `directory` into `repository`. When it cannot be
// opened, or the module does not offer git_repository_open, writes "Unable
// to open local repository '<directory>'.", sets the result to -1 and
// returns false.
bool open_local_repository(const Libgit2Binding& git, const char* directory, RepositoryHandle& repository,
                           double* result);

// The same for the directory argument, copied into the call's pool for the
// time of the opening (copy_path: one holding a NUL byte is refused, -1).
bool open_call_repository(CallPreamble& call, CharArgument directory, double* result, RepositoryHandle& repository);

// Whether a copy_path or copy_libgit2_path copy was refused; the result is
// then -1.
bool path_refused(const PoolBlock& path_copy, double* result);

// A path argument in the form libgit2 takes for a path of the work tree:
// '/' between its components, whatever separator the platform's host
// passes (frame/platform.h). Empty when refused, as by copy_path.
PoolBlock copy_libgit2_path(HostPool* pool, CharArgument path);

// Writes libgit2's last error; gives the result of the failed call.
double report_failure(Libgit2Binding& git);

// open_call_repository for a function that works on the work tree and the
// index (staging, commits, checkouts, merges, rebases): a bare repository
// has neither and is refused, with "Unable to use '<directory>': it is a
// bare repository, without a work tree.", the result -1 and false, before
// anything in it changes.
bool open_work_tree_repository(CallPreamble& call, CharArgument directory, double* result,
                               RepositoryHandle& repository);

// `prefix` followed by the text of `short_name`, NUL-terminated, in a block
// of the pool: "refs/heads/" and "feature" give "refs/heads/feature".
PoolBlock join_reference_name(HostPool* pool, std::string_view prefix, const PoolBlock& short_name);

inline constexpr std::string_view kLocalBranchPrefix = "refs/heads/";
inline constexpr std::string_view kRemoteBranchPrefix = "refs/remotes/";

// Whether an upper-cased copy, up to its first NUL, is `keyword`; trailing
// blanks do not count.
bool matches_keyword(const PoolBlock& upcased, std::string_view keyword);

// Trailing blanks dropped, in place: ids that the GET functions write back
// to host variables are blank-padded. Returns the text.
char* drop_trailing_blanks(PoolBlock& text);
