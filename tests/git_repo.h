// Small repositories made and read with the git command line, for the tests
// of the functions that change local repositories.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support.h"

namespace test {

class GitRepo {
 public:
  // A fresh repository with branch main and no commit, under `directory`.
  explicit GitRepo(std::string directory);

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Runs git in the repository with a fixed identity; fails the test when
  // git fails. Returns the output without its last line end.
  std::string git(std::initializer_list<std::string> arguments) const;
  // The same, for a command that may fail.
  CommandResult try_git(std::initializer_list<std::string> arguments) const;

  void write(const std::string& file, const std::string& content) const;
  std::string read(const std::string& file) const;
  // Writes the file, stages it and commits; returns the new commit's id.
  std::string commit_file(const std::string& file, const std::string& content, const std::string& message) const;
  std::string rev(const std::string& revision) const;  // git rev-parse; empty when it names nothing
  std::string status() const;                          // git status --porcelain
  std::string head_ref() const;                        // git symbolic-ref -q HEAD, empty when detached

 private:
  std::vector<std::string> command(std::initializer_list<std::string> arguments) const;
  std::string path_;
};

}  // namespace test
