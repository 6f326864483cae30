// What the tests share: scratch directories, running commands, repositories
// made with the git command line, and hosts set up with a "git2" module.
#pragma once

#include <string>
#include <vector>

#include "host/vyn_host.h"

namespace test {

// The value a result holds before a call, so that a result the call must not
// write is seen.
inline constexpr double kSentinel = -4242.5;

#if !defined(_WIN32)
// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program (looked up in PATH) with its arguments, no shell.
CommandResult run(const std::vector<std::string>& command);

// A repository with one commit, made by the git command line.
void make_repository(const std::string& directory, bool bare = false);

bool exists(const std::string& path);
#endif

// A path of the build (VYN_MODULE_DIR and the like) as the test program sees
// it: unchanged on Linux, on drive Z: with backslashes under Wine.
std::string build_path(const char* path);

std::string module_path(const std::string& module);  // a built Vyn module
std::vector<std::string> built_modules();            // the names of all built Vyn modules
std::string real_git2_dir();                         // directory of the real git2.so

// Host settings with the real "git2" module at the install path only and the
// result preset to kSentinel.
vyn::HostSettings settings_with_git2_at_install_path();

// The texts of the log, each prefixed with "E:" (error), "N:" (note) or "?:".
std::vector<std::string> log_lines(const vyn::Host& host);

}  // namespace test
