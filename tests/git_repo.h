// Repositories made, changed and read with the git command line, which is
// what the tests judge the functions by.
#pragma once

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace test {

// Runs git in `directory` with a fixed identity and returns its output
// without the last line end; throws when git fails.
std::string git(const std::string& directory, const std::vector<std::string>& arguments);
// The same, with the output as git printed it.
std::string git_output(const std::string& directory, const std::vector<std::string>& arguments);
// The same, for a command that may fail.
CommandResult try_git(const std::string& directory, const std::vector<std::string>& arguments);

// The id `git rev-parse` gives for the revision, or "" when it names nothing.
std::string rev_parse(const std::string& repository, const std::string& revision);
// Writes `content` to `file` in the work tree, stages it and commits; returns
// the new commit's id.
std::string commit_file(const std::string& work_tree, const std::string& file, const std::string& content,
                        const std::string& message);
// Feeds a fast-import stream to git in the repository.
void fast_import(const std::string& repository, const std::string& stream);
// A repository with one commit ("first", empty) on git's default branch;
// a bare one without any.
void make_repository(const std::string& directory, bool bare = false);
// Copies the repository (its work tree and .git, links as links) to
// `copy`, which must not exist, so that git can show what it does in the
// same state.
void copy_repository(const std::string& repository, const std::string& copy);
// HEAD (its branch and its tree), the index, the status, the diffs of the
// work tree and of the index, and the stash, as git shows them: equal for
// two repositories in the same state.
std::string what_git_shows(const std::string& repository);

// A repository of a test, read and changed through the functions above.
class GitRepo {
 public:
  // A fresh repository with branch main and no commit, under `directory`.
  explicit GitRepo(std::string directory);

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::string git(const std::vector<std::string>& arguments) const { return test::git(path_, arguments); }
  CommandResult try_git(const std::vector<std::string>& arguments) const { return test::try_git(path_, arguments); }

  void write(const std::string& file, const std::string& content) const { write_file(*this / file, content); }
  std::string read(const std::string& file) const { return read_file(*this / file); }
  std::string commit_file(const std::string& file, const std::string& content, const std::string& message) const {
    return test::commit_file(path_, file, content, message);
  }
  std::string rev(const std::string& revision) const { return rev_parse(path_, revision); }
  std::string status() const { return git({"status", "--porcelain"}); }
  std::string head_ref() const;  // git symbolic-ref -q HEAD, empty when detached

 private:
  std::string path_;
};

}  // namespace test
