// Staging and unstaging on a large repository that the benchmark makes:
// GITFN_IDX_ADD and GITFN_IDX_REMOVE through the stand-in host beside
// `git add` and `git reset` on the same repository and the same paths, for
// two numbers of paths, to show how the time grows with them. Times are CPU
// times (user and system) of the process doing the work, the fastest of a
// few rounds: on a machine shared with other work they vary far less than
// wall-clock times.
//
//   bench_index BUILD [FILES]   FILES (default 20000) files in the repository
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/repositories.h"
#include "host/vyn_host.h"

namespace {

constexpr int kRounds = 3;
constexpr int kPathCounts[] = {500, 1000};

// `files` committed files, a thousand to a directory, and the work tree.
bool make_repository(const std::string& directory, int files) {
  for (int i = 0; i < files; ++i) {
    const std::string path = directory + "/" + bench::file_path(i);
    if (i % 1000 == 0) std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "file " << i << "\n";
  }
  const std::string git = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C '" + directory + "' ";
  return bench::shell(git + "init -q -b main") && bench::shell(git + "add -A") &&
         bench::shell(git + "-c user.name=Bench -c user.email=bench@example.invalid commit -q -m files");
}

// `count` of the files spread over the whole repository, each changed in
// the work tree.
std::vector<std::string> change_files(const std::string& directory, int files, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(bench::file_path(i * (files / count)));
    std::ofstream(directory + "/" + paths.back()) << "changed\n";
  }
  return paths;
}

// One host call in a process of its own: "git2" is loaded and libgit2
// initialised once before the timing, so the time is the call's own work.
// Negative: the call failed.
double host_call_seconds(const std::string& build, const std::string& function,
                         const std::vector<vyn::Value>& arguments) {
  return bench::in_child<double>(
      [&](double& seconds) {
        vyn::HostSettings settings;
        settings.system_dir = build + "/vyn-git2";
        settings.keep_modules_loaded = true;
        vyn::Host host(settings);
        std::string error;
        if (host.load_module(build + "/vyn-modules/rvcfuncs.so", &error) == nullptr) return;
        host.call("GITFN_VERSION", {});
        const double start = bench::cpu_seconds();
        const vyn::CallOutcome outcome = host.call(function, arguments);
        if (outcome.dispatched && outcome.result == 0) seconds = bench::cpu_seconds() - start;
      },
      -1.0);
}

// CPU seconds of the child processes waited for so far.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return bench::cpu_seconds_of(usage);
}

// A git command line (through the shell, whose own share is a millisecond),
// its output discarded. Negative: it failed.
double git_seconds(const std::string& repository, const std::string& arguments) {
  const double start = children_cpu_seconds();
  if (!bench::shell("git -C '" + repository + "' " + arguments + " > /dev/null")) return -1;
  return children_cpu_seconds() - start;
}

// The fastest run: the one least disturbed by the other work on the machine.
void keep_fastest(double& kept, double run) {
  if (run >= 0 && (kept < 0 || run < kept)) kept = run;
}

struct Figures {
  double host_stage = -1;
  double git_add = -1;
  double host_unstage = -1;
  double git_reset = -1;
};

// Rounds of the four, one after the other, so that a slow spell of the
// machine falls on all alike; each unstaging undoes the staging before it.
Figures measure(const std::string& build, const std::string& repository, const std::vector<std::string>& paths) {
  std::vector<vyn::Value> stage = {repository};
  std::vector<vyn::Value> unstage = {repository};
  for (const std::string& path : paths) {
    stage.insert(stage.end(), {path, std::string("MODIFIED")});
    unstage.push_back(path);
  }
  std::string listed;
  for (const std::string& path : paths) listed += " " + path;
  const std::string add = "add --" + listed;
  const std::string reset = "reset -q --" + listed;
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    keep_fastest(figures.host_stage, host_call_seconds(build, "GITFN_IDX_ADD", stage));
    keep_fastest(figures.host_unstage, host_call_seconds(build, "GITFN_IDX_REMOVE", unstage));
    keep_fastest(figures.git_add, git_seconds(repository, add));
    keep_fastest(figures.git_reset, git_seconds(repository, reset));
  }
  return figures;
}

// A figure per number of paths, with `decimals` places.
void print_row(const char* label, const Figures (&figures)[2], const std::function<double(const Figures&)>& value,
               int decimals) {
  std::printf("  %-40s", label);
  for (const Figures& f : figures) std::printf(" %12.*f", decimals, value(f));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = std::filesystem::absolute(argc > 1 ? argv[1] : "build").string();
  const int files = argc > 2 ? std::atoi(argv[2]) : 20'000;
  char pattern[] = "/tmp/bench-index-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string repository = std::string(pattern) + "/repo";
  std::printf("bench_index: making a repository of %d files in %s\n", files, repository.c_str());
  if (!make_repository(repository, files)) {
    std::fprintf(stderr, "bench_index: could not make the repository\n");
    bench::shell("rm -rf '" + std::string(pattern) + "'");
    return 1;
  }
  Figures figures[2];
  for (int i = 0; i < 2; ++i) {
    figures[i] = measure(build, repository, change_files(repository, files, kPathCounts[i]));
  }
  bench::shell("rm -rf '" + std::string(pattern) + "'");

  std::printf("\nStaging and unstaging changed files of a repository of %d files\n", files);
  std::printf("  %-40s %12s %12s\n", "paths", "500", "1000");
  constexpr int seconds = 3;
  constexpr int ratio = 2;
  print_row(
      "GITFN_IDX_ADD through the host (CPU s)", figures, [](const Figures& f) { return f.host_stage; }, seconds);
  print_row(
      "git add (CPU s)", figures, [](const Figures& f) { return f.git_add; }, seconds);
  print_row(
      "  GITFN_IDX_ADD over git add", figures, [](const Figures& f) { return f.host_stage / f.git_add; }, ratio);
  print_row(
      "GITFN_IDX_REMOVE through the host (CPU s)", figures, [](const Figures& f) { return f.host_unstage; }, seconds);
  print_row(
      "git reset (CPU s)", figures, [](const Figures& f) { return f.git_reset; }, seconds);
  print_row(
      "  GITFN_IDX_REMOVE over git reset", figures, [](const Figures& f) { return f.host_unstage / f.git_reset; },
      ratio);
  std::printf("  %-40s %12.2f (add) %6.2f (remove)\n", "time at 1000 paths over time at 500",
              figures[1].host_stage / figures[0].host_stage, figures[1].host_unstage / figures[0].host_unstage);
  const bool all_ran = figures[0].host_stage >= 0 && figures[1].host_stage >= 0 && figures[0].host_unstage >= 0 &&
                       figures[1].host_unstage >= 0 && figures[0].git_add >= 0 && figures[1].git_reset >= 0;
  if (!all_ran) std::fprintf(stderr, "bench_index: a call failed (negative figures)\n");
  return all_ran ? 0 : 1;
}
