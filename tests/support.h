// What every test program shares: the sentinel result, scratch directories
// and files, the build's paths, host settings with a "git2" module, and the
// log read as lines. The rest of the test support builds on it: process.h
// (programs the tests start), git_repo.h (the git command line),
// module_host.h (the stand-in host with modules loaded) and log_matchers.h.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/vyn_host.h"

namespace test {

using Lines = std::vector<std::string>;

// The value a result holds before a call, so that a result the call must not
// write is seen.
inline constexpr double kSentinel = -4242.5;

#if !defined(_WIN32)
// A fresh directory, removed with everything in it at the end of the scope
// (directories a test left read-only included).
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

// Writes the file, making its missing parent directories; throws when it
// cannot.
void write_file(const std::string& path, const std::string& text);
// What the file holds; empty when it cannot be read.
std::string read_file(const std::string& path);
// Whether something (a link included, not followed) is at the path.
bool exists(const std::string& path);
#endif

// A path of the build (VYN_MODULE_DIR and the like) as the test program sees
// it: unchanged on Linux, on drive Z: with backslashes under Wine.
std::string build_path(const char* path);

std::string module_path(const std::string& module);  // a built Vyn module
std::vector<std::string> built_modules();            // the names of all built Vyn modules
std::string real_git2_dir();                         // directory of the real git2.so

// Host settings with the real "git2" module in the system location, where the
// loader looks first, so that a call's log holds only its own texts; the
// module pretends not to offer the `hidden` entry points. The result is
// preset to kSentinel.
vyn::HostSettings settings_with_git2(std::set<std::string, std::less<>> hidden = {});
// Host settings with the "git2" module of `directory` at the install path
// only, where the loader looks last, and the result preset to kSentinel.
vyn::HostSettings settings_with_git2_at_install_path(const std::string& directory = real_git2_dir());

// The texts of the log, each prefixed with "E:" (error), "N:" (note) or "?:".
Lines log_lines(const vyn::Host& host);

}  // namespace test
