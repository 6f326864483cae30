// The cost of a clone through GITFN_CLONE: a repository of a few thousand
// commits made by the benchmark, cloned over a path, over file:// and over
// HTTP (nginx and git http-backend on 127.0.0.1, Basic authentication),
// beside the bare libgit2 git_clone and the git command line on the same
// source. Each clone runs in a process of its own, so that its peak
// resident memory can be read; the median of several runs is printed.
//
// Run as `bench_clone BUILD_DIRECTORY`; it re-runs itself with `--child`
// for each clone made through the stand-in host or through libgit2.
#include <dlfcn.h>
#include <fcntl.h>
#include <git2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/vyn_host.h"
#include "tests/servers.h"
#include "tests/support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Each commit rewrites one file, so every one of the 60 files is touched 3000 / 60 = 50 times.
constexpr int kCommits = 3000;
constexpr int kFiles = 60;
// With three runs the median is element 3 / 2 = 1 of the sorted runs.
constexpr int kRuns = 3;
// The same user and password are given to the HTTP server, to GITFN_CLONE, to the libgit2
// credential callback and to the git command line's URL.
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

// The steady clock cannot jump with changes to the system time, so differences taken from it are
// durations.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---------------------------------------------------------------------------
// The clones a child process makes; each prints the seconds the clone took.

// GITFN_CLONE through the stand-in host: "git2" is loaded, libgit2
// initialised, the clone made, libgit2 shut down and "git2" released.
int clone_through_host(const std::string& build, const std::string& url, const std::string& destination,
                       bool with_credentials) {
  vyn::HostSettings settings;
  // This is the directory from which clone_through_libgit2 opens git2.so, so both paths clone with
  // the same library.
  settings.system_dir = build + "/vyn-git2";
  vyn::Host host(settings);
  std::string error;
  if (host.load_module(build + "/vyn-modules/rvcfuncs.so", &error) == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<vyn::Value> arguments = {url, destination};
  if (with_credentials) arguments.insert(arguments.end(), {std::string(kUser), std::string(kPassword)});
  // The clock starts after rvcfuncs.so is loaded, so the printed time covers the GITFN_CLONE call
  // alone.
  const Clock::time_point start = Clock::now();
  const vyn::CallOutcome outcome = host.call("GITFN_CLONE", arguments);
  const double seconds = seconds_since(start);
  // A call that is not dispatched or returns nonzero prints the host's log and exits with 1, which
  // makes the parent throw "<label> failed".
  if (!outcome.dispatched || outcome.result != 0) {
    for (const vyn::LogEntry& entry : host.log()) std::fprintf(stderr, "%s\n", entry.text.c_str());
    return 1;
  }
  // The parent reads this single number back with strtod because the subject is timed inside.
  std::printf("%.6f\n", seconds);
  return 0;
}

int answer_with_password(git_credential** out, const char*, const char*, unsigned int, void* payload) {
  // The payload carries the git_credential_userpass_plaintext_new found by dlsym, so the
  // credential is made by the same dlopened libgit2 that clones.
  auto* userpass_new = reinterpret_cast<decltype(&git_credential_userpass_plaintext_new)>(payload);
  return userpass_new(out, kUser, kPassword);
}

// The bare libgit2 call, with libgit2 loaded and released the same way.
int clone_through_libgit2(const std::string& build, const std::string& url, const std::string& destination) {
  // The clock starts before dlopen and stops after dlclose, so the time spans loading,
  // initialising, cloning, shutting down and releasing.
  const Clock::time_point start = Clock::now();
  void* git2 = dlopen((build + "/vyn-git2/git2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (git2 == nullptr) return 1;
  auto init = reinterpret_cast<decltype(&git_libgit2_init)>(dlsym(git2, "git_libgit2_init"));
  auto shutdown = reinterpret_cast<decltype(&git_libgit2_shutdown)>(dlsym(git2, "git_libgit2_shutdown"));
  auto clone = reinterpret_cast<decltype(&git_clone)>(dlsym(git2, "git_clone"));
  auto repository_free = reinterpret_cast<decltype(&git_repository_free)>(dlsym(git2, "git_repository_free"));
  init();
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  // The callback is set for every transport; libgit2 invokes it only when the server asks for
  // credentials, which here is the HTTP case.
  options.fetch_opts.callbacks.credentials = answer_with_password;
  options.fetch_opts.callbacks.payload = dlsym(git2, "git_credential_userpass_plaintext_new");
  git_repository* repository = nullptr;
  const int code = clone(&repository, url.c_str(), destination.c_str(), &options);
  if (repository != nullptr) repository_free(repository);
  // libgit2 is shut down before dlclose, so its global state is released while its code is still
  // mapped.
  shutdown();
  dlclose(git2);
  const double seconds = seconds_since(start);
  if (code != 0) return 1;
  std::printf("%.6f\n", seconds);
  return 0;
}

int run_child(int argc, char** argv) {
  // argv holds self, "--child", mode, build, url and destination; fewer words or an unknown mode
  // exit with 2.
  if (argc < 6) return 2;
  const std::string mode = argv[2];
  const std::string build = argv[3];
  const std::string url = argv[4];
  const std::string destination = argv[5];
  if (mode == "gitfn") return clone_through_host(build, url, destination, false);
  if (mode == "gitfn-credentials") return clone_through_host(build, url, destination, true);
  if (mode == "libgit2") return clone_through_libgit2(build, url, destination);
  return 2;
}

// ---------------------------------------------------------------------------
// The parent: the source repository, the server, the runs.

struct Run {
  double seconds = 0;
  // On Linux ru_maxrss is in kilobytes, which print_row divides by 1024 to get MiB.
  long peak_kib = 0;
};

// Runs a program, its standard output captured and its standard input read
// from `input` (or /dev/null); returns its peak memory and exit status.
Run spawn_and_wait(const std::vector<std::string>& command, const std::string& input, std::string* output,
                   int* status) {
  std::vector<char*> argv;
  // The pointers refer into `command`, which must outlive the spawn; const_cast only matches
  // posix_spawnp's char* parameter.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty `input` gives the child /dev/null, so a read from standard input gets end of file
  // instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  // The child's standard output becomes the pipe's write end, and the read end is closed in the
  // child.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its own write end; otherwise the read loop below would never see end of file.
  close(pipe_ends[1]);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  // On a failed spawn the pipe has already given end of file, so the error is raised only after
  // both ends are closed.
  if (spawned != 0) throw std::runtime_error("cannot start " + command.front());
  rusage usage{};
  int wait_status = 0;
  // wait4 reaps this one child and fills in its resource usage, which is where the peak memory
  // comes from.
  wait4(pid, &wait_status, 0, &usage);
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return Run{seconds_since(start), usage.ru_maxrss};
}

void run_or_throw(const std::vector<std::string>& command, const std::string& input = "") {
  std::string output;
  int status = 0;
  spawn_and_wait(command, input, &output, &status);
  // command[1] is read here, so every command given must have at least two words.
  if (status != 0) throw std::runtime_error(command.front() + " " + command[1] + " failed");
}

// A bare repository of kCommits commits on main, each changing one line of
// one of kFiles files, made with git fast-import.
void make_source(const std::string& directory, const std::string& scratch) {
  run_or_throw({"git", "init", "-q", "--bare", "-b", "main", directory});
  const std::string stream_path = scratch + "/stream";
  std::ofstream stream(stream_path, std::ios::binary);
  // There are 60 files of 40 lines each, held in memory so that each commit can write a file's
  // full new content.
  std::vector<std::vector<std::string>> files(kFiles, std::vector<std::string>(40));
  for (int file = 0; file < kFiles; ++file) {
    for (size_t line = 0; line < files[file].size(); ++line) {
      files[file][line] = "file " + std::to_string(file) + " line " + std::to_string(line) + " first version";
    }
  }
  for (int commit = 0; commit < kCommits; ++commit) {
    const int file = commit % kFiles;
    files[file][static_cast<size_t>(commit) % files[file].size()] = "changed by commit " + std::to_string(commit);
    std::string content;
    for (const std::string& line : files[file]) content += line + "\n";
    const std::string message = "commit " + std::to_string(commit) + "\n";
    // Each commit names one path; fast-import carries the other paths over from the branch tip, so
    // the tree holds all 60 files from commit 59 on. The committer time rises one second per
    // commit, "data N" gives the exact byte count that follows, and file 13 lands at
    // dir1/file13.txt.
    stream << "commit refs/heads/main\ncommitter Bench <bench@example.invalid> " << 1700000000 + commit
           << " +0000\ndata " << message.size() << "\n"
           << message << "M 100644 inline dir" << file % 6 << "/file" << file << ".txt\ndata " << content.size() << "\n"
           << content << "\n";
  }
  // Closing flushes the stream before fast-import reads the file as its standard input.
  stream.close();
  run_or_throw({"git", "-C", directory, "fast-import", "--quiet"}, stream_path);
  // `repack -adq` gathers the objects into a single pack, whose size is summed for the header.
  run_or_throw({"git", "-C", directory, "repack", "-adq"});
}

struct Subject {
  std::string label;
  std::vector<std::string> command;  // DEST is replaced by the destination
  bool timed_inside;                 // the child prints the clone's own time
};

Run median_of_runs(const Subject& subject, const std::string& scratch) {
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string destination = scratch + "/clone";
    // Every run clones to the same path, so the previous clone is removed first.
    std::filesystem::remove_all(destination);
    std::vector<std::string> command = subject.command;
    // DEST is replaced only as a whole word, never inside a longer argument.
    std::replace(command.begin(), command.end(), std::string("DEST"), destination);
    std::string output;
    int status = 0;
    Run run = spawn_and_wait(command, "", &output, &status);
    if (status != 0) throw std::runtime_error(subject.label + " failed");
    // A process's wall time is replaced by the child's own printed clone time, taken from its
    // first number.
    if (subject.timed_inside) run.seconds = std::strtod(output.c_str(), nullptr);
    runs.push_back(run);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  // Time and peak memory are medians taken separately, so one printed row can mix two different
  // runs.
  Run median = runs[kRuns / 2];
  std::vector<long> peaks;
  for (const Run& run : runs) peaks.push_back(run.peak_kib);
  std::sort(peaks.begin(), peaks.end());
  median.peak_kib = peaks[kRuns / 2];
  return median;
}

void print_row(const std::string& transport, const std::string& label, const Run& run) {
  std::printf("  %-8s %-34s %9.1f ms %9.1f MiB\n", transport.c_str(), label.c_str(), run.seconds * 1000,
              static_cast<double>(run.peak_kib) / 1024);
}

int run_benchmark(const std::string& build) {
  test::ScratchDir scratch;
  const std::string home = scratch / "home";
  std::filesystem::create_directories(home);
  // This must come before any spawn, since each child inherits the environment through `environ`.
  setenv("HOME", home.c_str(), 1);  // no user configuration of git's
  const std::string served = scratch / "served";
  std::filesystem::create_directories(served);
  const std::string source = served + "/source.git";
  make_source(source, scratch.path());
  std::uintmax_t pack_bytes = 0;
  // The sum covers every regular file in objects/pack, the index files included.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source + "/objects/pack")) {
    if (entry.is_regular_file()) pack_bytes += entry.file_size();
  }
  const std::string server_directory = scratch / "http";
  std::filesystem::create_directories(server_directory);
  test::GitHttpServer http(server_directory, served, kUser, kPassword);

  // The children run this same executable, found through its /proc entry.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string http_url = http.http_url("source.git");
  const std::string http_url_with_password =
      "http://" + std::string(kUser) + ":" + kPassword + "@" + http_url.substr(std::string("http://").size());
  struct Transport {
    const char* name;
    std::string url;
    std::vector<Subject> subjects;
  };
  // In each transport GITFN_CLONE must stay first and libgit2 git_clone second, because the ratio
  // compares runs[0] with runs[1].
  const std::vector<Transport> transports = {
      {"path",
       source,
       {{"GITFN_CLONE", {self, "--child", "gitfn", build, source, "DEST"}, true},
        {"libgit2 git_clone", {self, "--child", "libgit2", build, source, "DEST"}, true},
        {"git clone (process)", {"git", "clone", "-q", source, "DEST"}, false},
        {"git clone --no-local (process)", {"git", "clone", "-q", "--no-local", source, "DEST"}, false}}},
      {"file://",
       "file://" + source,
       {{"GITFN_CLONE", {self, "--child", "gitfn", build, "file://" + source, "DEST"}, true},
        {"libgit2 git_clone", {self, "--child", "libgit2", build, "file://" + source, "DEST"}, true},
        {"git clone (process)", {"git", "clone", "-q", "file://" + source, "DEST"}, false}}},
      {"HTTP",
       http_url,
       {{"GITFN_CLONE", {self, "--child", "gitfn-credentials", build, http_url, "DEST"}, true},
        {"libgit2 git_clone", {self, "--child", "libgit2", build, http_url, "DEST"}, true},
        {"git clone (process)", {"git", "clone", "-q", http_url_with_password, "DEST"}, false}}},
  };

  std::printf(
      "Clone of a repository of %d commits (%.1f MiB packed), median of %d runs; peak resident memory of\n"
      "the cloning process. GITFN_CLONE and git_clone are timed inside their process, from loading \"git2\"\n"
      "to releasing it; git clone as a whole process.\n\n",
      kCommits, static_cast<double>(pack_bytes) / (1024 * 1024), kRuns);
  std::vector<std::string> ratios;
  for (const Transport& transport : transports) {
    std::vector<Run> runs;
    for (const Subject& subject : transport.subjects) {
      runs.push_back(median_of_runs(subject, scratch.path()));
      print_row(transport.name, subject.label, runs.back());
    }
    char ratio[96];
    // The ratio is (GITFN_CLONE / git_clone − 1) × 100; for example, 1.05 s against 1.00 s prints
    // +5.0%.
    std::snprintf(ratio, sizeof ratio, "%s %+.1f%% time, %+.1f%% memory", transport.name,
                  (runs[0].seconds / runs[1].seconds - 1) * 100,
                  (static_cast<double>(runs[0].peak_kib) / static_cast<double>(runs[1].peak_kib) - 1) * 100);
    ratios.push_back(ratio);
  }
  std::printf("\nGITFN_CLONE against the bare libgit2 git_clone (target: within 10%%):\n");
  for (const std::string& ratio : ratios) std::printf("  %s\n", ratio.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "--child" is checked before the argument count because a child invocation carries six words.
  if (argc > 1 && std::string(argv[1]) == "--child") return run_child(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_clone BUILD_DIRECTORY\n");
    return 2;
  }
  try {
    // The build path is made absolute, so that the children find the module and library whatever
    // their working directory.
    return run_benchmark(std::filesystem::absolute(argv[1]).string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_clone: %s\n", error.what());
    return 1;
  }
}
