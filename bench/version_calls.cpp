// The cost of one GITFN_VERSION call through the stand-in host: load "git2",
// initialise libgit2, read its version, shut it down and release the module,
// as calls per second over many calls in one process. Printed beside the
// time one `git --version` process takes on the same machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/vyn_host.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpCalls = 20;
constexpr int kCalls = 300;
constexpr int kProcessRuns = 21;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool call_version(vyn::Host& host) {
  const vyn::CallOutcome outcome = host.call("GITFN_VERSION", {});
  host.clear_log();
  return outcome.dispatched && outcome.result == 0;
}

// Median wall time of one `git --version` process, output discarded.
double git_version_process_seconds() {
  char git[] = "git";
  char version[] = "--version";
  char* argv[] = {git, version, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<double> runs;
  for (int i = 0; i < kProcessRuns; ++i) {
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "git", &actions, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    runs.push_back(seconds_since(start));
  }
  posix_spawn_file_actions_destroy(&actions);
  std::nth_element(runs.begin(), runs.begin() + kProcessRuns / 2, runs.end());
  return runs[kProcessRuns / 2];
}

// Calls per second of GITFN_VERSION through a host that loads "git2" anew
// for every call or keeps it loaded; negative when the call fails.
double version_calls_per_second(const std::string& build, bool keep_loaded) {
  vyn::HostSettings settings;
  settings.system_dir = build + "/vyn-git2";  // found at the first location: no notes
  settings.keep_modules_loaded = keep_loaded;
  vyn::Host host(settings);
  std::string error;
  if (host.load_module(build + "/vyn-modules/rvcfuncs.so", &error) == nullptr) {
    std::fprintf(stderr, "bench_version: %s\n", error.c_str());
    return -1;
  }
  for (int i = 0; i < kWarmUpCalls; ++i) {
    if (!call_version(host)) return -1;
  }
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kCalls; ++i) call_version(host);
  return kCalls / seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = std::filesystem::absolute(argc > 1 ? argv[1] : "build").string();
  for (bool keep_loaded : {false, true}) {
    const double rate = version_calls_per_second(build, keep_loaded);
    if (rate < 0) {
      std::fprintf(stderr, "bench_version: GITFN_VERSION failed\n");
      return 1;
    }
    std::printf("GITFN_VERSION, host %-24s %8.0f calls/s (%.2f ms per call, %d calls)\n",
                keep_loaded ? "keeping git2 loaded:" : "unloading git2 each call:", rate, 1e3 / rate, kCalls);
  }
  const double process = git_version_process_seconds();
  if (process >= 0)
    std::printf("one `git --version` process:             %.2f ms (median of %d)\n", 1e3 * process, kProcessRuns);
  return 0;
}
