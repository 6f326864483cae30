/*
 * Runs the git command line for the tests and reads its answers. Each call passes through
 * git_command, so it runs in the given directory with a fixed identity and settings, whatever the
 * machine's git configuration says. git and git_output throw through run_or_throw when git fails,
 * while try_git hands back the status. rev_parse and head_ref turn a failed command into an empty
 * string. what_git_shows joins several git outputs into one text, so two repositories can be
 * compared with one equality.
 */
#include "tests/git_repo.h"

#include <filesystem>

namespace test {

namespace {

// -C and -c are options of git itself and must come before the subcommand, so the caller's
// arguments are appended after them.
std::vector<std::string> git_command(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"git",
                                      "-C",
                                      directory,
                                      "-c",
                                      "user.name=Tester",
                                      "-c",
                                      "user.email=tester@example.invalid",
                                      "-c",
                                      "core.autocrlf=false",
                                      "-c",
                                      "advice.detachedHead=false"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Strips one line end only: "abc\n\n" becomes "abc\n", and text without a final '\n' is returned
// unchanged.
std::string without_line_end(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::string git(const std::string& directory, const std::vector<std::string>& arguments) {
  return without_line_end(git_output(directory, arguments));
}

std::string git_output(const std::string& directory, const std::vector<std::string>& arguments) {
  return run_or_throw(git_command(directory, arguments));
}

CommandResult try_git(const std::string& directory, const std::vector<std::string>& arguments) {
  return run(git_command(directory, arguments));
}

// With --verify -q, git exits non-zero without printing anything when the revision resolves to
// nothing, and that failure is mapped to "".
std::string rev_parse(const std::string& repository, const std::string& revision) {
  const CommandResult result = try_git(repository, {"rev-parse", "--verify", "-q", revision});
  return result.status == 0 ? without_line_end(result.output) : std::string();
}

// The "--" stops a file name that starts with '-' from being read as an option; if the add or the
// commit fails, git throws before HEAD is read.
std::string commit_file(const std::string& work_tree, const std::string& file, const std::string& content,
                        const std::string& message) {
  write_file(work_tree + "/" + file, content);
  git(work_tree, {"add", "--", file});
  git(work_tree, {"commit", "-q", "-m", message});
  return rev_parse(work_tree, "HEAD");
}

// The stream goes through a scratch file and a shell redirect; sh -c receives the repository and
// the file as $0 and $1, so paths with spaces stay whole.
void fast_import(const std::string& repository, const std::string& stream) {
  const ScratchDir scratch;
  write_file(scratch / "stream", stream);
  // fast-import frees and allocates large blocks for every object; without
  // these settings glibc gives them back to the kernel each time, which
  // makes a stream of a few thousand commits take seconds.
  run_or_throw({"env", "GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=268435456",
                "sh", "-c", "exec git -C \"$0\" fast-import --quiet < \"$1\"", repository, scratch / "stream"});
}

// Calls git init through run_or_throw rather than git(), because git() adds -C for a directory
// that does not exist yet; the empty commit gives a non-bare repository a HEAD that resolves.
void make_repository(const std::string& directory, bool bare) {
  std::vector<std::string> init = {"git", "init", "-q"};
  if (bare) init.push_back("--bare");
  init.push_back(directory);
  run_or_throw(init);
  if (!bare) git(directory, {"commit", "-q", "--allow-empty", "-m", "first"});
}

// copy_symlinks copies each link as a link instead of copying the file it points to.
void copy_repository(const std::string& repository, const std::string& copy) {
  std::filesystem::copy(repository, copy,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

// symbolic-ref goes through try_git because it fails on a detached HEAD and then adds an empty
// section; the other commands throw on failure, for example rev-parse HEAD^{tree} in a repository
// without commits.
std::string what_git_shows(const std::string& repository) {
  // Each output under its command, so that a difference shows where it is.
  std::string shown = "symbolic-ref:\n" + try_git(repository, {"symbolic-ref", "-q", "HEAD"}).output;
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"rev-parse", "HEAD^{tree}"},
           {"ls-files", "--stage"},
           {"status", "--porcelain"},
           {"diff"},
           {"diff", "--cached"},
           {"stash", "list", "--format=%gs"},
       }) {
    // Each label is the first one or two words of the command, such as "diff --cached:" or "stash
    // list:", and the raw output keeps its line ends.
    shown += command[0] + (command.size() > 1 ? " " + command[1] : "") + ":\n" + git_output(repository, command);
  }
  return shown;
}

// Passing -b main names the first branch whatever git's configured default is; git init creates
// the directory.
GitRepo::GitRepo(std::string directory) : path_(std::move(directory)) {
  run_or_throw({"git", "init", "-q", "-b", "main", path_});
}

// With -q, symbolic-ref only exits non-zero when HEAD is detached, and that case returns "".
std::string GitRepo::head_ref() const {
  const CommandResult result = try_git({"symbolic-ref", "-q", "HEAD"});
  return result.status == 0 ? without_line_end(result.output) : std::string();
}

}  // namespace test
