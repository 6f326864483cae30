// Repositories for the list benchmarks, made fast: the history and the
// trees through one `git fast-import` stream, the working tree written
// directly.
#pragma once

#include <string>

namespace bench {

// Runs a command line through the shell; false when it fails.
bool shell(const std::string& command);

// A repository with one commit and `files` untracked files in its working
// tree, a thousand to a directory.
bool make_untracked_files_repository(const std::string& directory, int files);

// A repository of `commits` commits reachable from HEAD, every tenth a merge
// of a side commit.
bool make_merge_history_repository(const std::string& directory, int commits);

// A repository whose two commits, "first" and "second" (tags), differ in
// every line of `files` files of `lines` lines of 100 characters.
bool make_two_commit_repository(const std::string& directory, int files, int lines);

// The same with HEAD at "first" and the index and the working tree holding
// "second": every file changed, staged, and the same in the working tree.
bool make_changed_files_repository(const std::string& directory, int files, int lines);

// The path of the i-th file of these repositories.
std::string file_path(int i);

}  // namespace bench
