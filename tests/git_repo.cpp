#include "tests/git_repo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

namespace {

std::string without_line_end(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

GitRepo::GitRepo(std::string directory) : path_(std::move(directory)) {
  if (run({"git", "init", "-q", "-b", "main", path_}).status != 0) throw std::runtime_error("git init failed");
}

std::vector<std::string> GitRepo::command(std::initializer_list<std::string> arguments) const {
  std::vector<std::string> words = {"git", "-C", path_, "-c", "user.name=Tester", "-c", "user.email=tester@example.invalid",
                                    "-c", "core.autocrlf=false", "-c", "advice.detachedHead=false"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

CommandResult GitRepo::try_git(std::initializer_list<std::string> arguments) const { return run(command(arguments)); }

std::string GitRepo::git(std::initializer_list<std::string> arguments) const {
  const CommandResult result = run(command(arguments));
  if (result.status != 0) {
    std::string line;
    for (const std::string& word : arguments) line += " " + word;
    ADD_FAILURE() << "git" << line << " failed:\n" << result.output;
  }
  return without_line_end(result.output);
}

void GitRepo::write(const std::string& file, const std::string& content) const {
  std::ofstream out(path_ + "/" + file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string GitRepo::read(const std::string& file) const {
  std::ifstream in(path_ + "/" + file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string GitRepo::commit_file(const std::string& file, const std::string& content,
                                 const std::string& message) const {
  write(file, content);
  git({"add", "--", file});
  git({"commit", "-q", "-m", message});
  return rev("HEAD");
}

std::string GitRepo::rev(const std::string& revision) const {
  const CommandResult result = try_git({"rev-parse", "--verify", "-q", revision});
  return result.status == 0 ? without_line_end(result.output) : std::string();
}

std::string GitRepo::status() const { return git({"status", "--porcelain"}); }

std::string GitRepo::head_ref() const {
  const CommandResult result = try_git({"symbolic-ref", "-q", "HEAD"});
  return result.status == 0 ? without_line_end(result.output) : std::string();
}

}  // namespace test
