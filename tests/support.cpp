#include "tests/support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/platform.h"

#if !defined(_WIN32)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#ifdef VYN_SANITIZE
#include <dlfcn.h>

// The leak checker of the sanitizer build is told of libgit2's own leaks
// (tests/lsan.supp). It reports at exit, after the host has released the
// "git2" modules, and it can name a library only while it is mapped: so the
// test process holds libgit2 (and with it PCRE2) until it exits. libgit2
// keeps no frame pointers, so the allocations' stacks are unwound in full.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

bool hold_libgit2() {
  void* git2 = dlopen(VYN_GIT2_DIR "/git2.so", RTLD_NOW | RTLD_LOCAL);
  if (git2 == nullptr) return false;
  Dl_info library{};
  const bool held = dladdr(dlsym(git2, "git_libgit2_init"), &library) != 0 &&
                    dlopen(library.dli_fname, RTLD_NOW | RTLD_NODELETE) != nullptr;
  dlclose(git2);
  return held;
}

[[maybe_unused]] const bool kLibgit2Held = hold_libgit2();

}  // namespace
#endif

namespace test {

#if !defined(_WIN32)

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vyn-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern).string();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

CommandResult run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);

  CommandResult result;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void make_repository(const std::string& directory, bool bare) {
  const std::vector<std::string> identity = {"-c", "user.name=Test", "-c", "user.email=test@example.invalid"};
  std::vector<std::string> init = {"git", "init", "-q"};
  if (bare) init.push_back("--bare");
  init.push_back(directory);
  if (run(init).status != 0) throw std::runtime_error("git init failed in " + directory);
  if (bare) return;
  std::vector<std::string> commit = {"git", "-C", directory};
  commit.insert(commit.end(), identity.begin(), identity.end());
  commit.insert(commit.end(), {"commit", "-q", "--allow-empty", "-m", "first"});
  if (run(commit).status != 0) throw std::runtime_error("git commit failed in " + directory);
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string build_path(const char* path) { return path; }
#else
// The tests run under Wine, where the build machine's "/" is drive Z:.
std::string build_path(const char* path) {
  std::string windows = std::string("Z:") + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}
#endif

std::string module_path(const std::string& module) {
  return build_path(VYN_MODULE_DIR) + static_cast<char>(std::filesystem::path::preferred_separator) + module +
         vyn::platform::kLibrarySuffix;
}

std::vector<std::string> built_modules() {
  std::vector<std::string> modules;
  const std::string list = VYN_BUILT_MODULES;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    if (end > start) modules.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return modules;
}

std::string real_git2_dir() { return build_path(VYN_GIT2_DIR); }

vyn::HostSettings settings_with_git2_at_install_path() {
  vyn::HostSettings settings;
  settings.install_dir = real_git2_dir();
  settings.result_preset = kSentinel;
  return settings;
}

std::vector<std::string> log_lines(const vyn::Host& host) {
  std::vector<std::string> lines;
  for (const vyn::LogEntry& entry : host.log()) {
    const char* prefix = entry.message_class == vyn::kError ? "E:" : entry.message_class == vyn::kNote ? "N:" : "?:";
    lines.push_back(prefix + entry.text);
  }
  return lines;
}

}  // namespace test
