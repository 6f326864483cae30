// The object lists on large repositories that the benchmark makes: the time
// and peak memory of building each whole list through the stand-in host and
// reading all of it back, beside the bare libgit2 calls that the list wraps
// and the git command line on the same repository; each at half and at full
// size, to show how the time grows with the input. Times are CPU times
// (user and system) of the process doing the work: on a machine shared with
// other work they vary far less than wall-clock times.
//
//   bench_lists BUILD [SCALE]   SCALE (default 1) multiplies every size
#include <fcntl.h>
#include <git2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/repositories.h"
#include "host/vyn_host.h"

extern char** environ;

namespace {

// CPU seconds of this process so far.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_since(double start) { return cpu_seconds() - start; }

double cpu_seconds_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one run reports: up to four figures of its own, then the peak
// resident memory of its process.
struct Figures {
  double values[4] = {-1, -1, -1, -1};
  double peak_mb = -1;
};

// Runs the work in a child process of its own, so that its peak memory is
// its own; the work fills values. Negative values: it failed.
Figures in_child(const std::function<void(Figures&)>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    Figures figures;
    work(figures);
    const ssize_t written = write(channel[1], &figures, sizeof figures);
    _exit(written == sizeof figures ? 0 : 1);
  }
  close(channel[1]);
  Figures figures;
  if (read(channel[0], &figures, sizeof figures) != sizeof figures) figures = {};
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.peak_mb = usage.ru_maxrss / 1024.0;
  return figures;
}

// A git command line, its output discarded: seconds and peak memory.
Figures git_command(const std::string& repository, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"git", "-C", repository});
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Figures figures;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    figures.values[0] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu_seconds_of(usage) : -1;
    figures.peak_mb = usage.ru_maxrss / 1024.0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return figures;
}

// The run that took the least time: the one least disturbed by the other
// work on the machine.
void keep_fastest(Figures& kept, const Figures& run) {
  if (run.values[0] >= 0 && (kept.values[0] < 0 || run.values[0] < kept.values[0])) kept = run;
}

// ---------------------------------------------------------------------------
// Through the stand-in host.

struct HostRun {
  explicit HostRun(const std::string& build) : host(settings(build)) {
    std::string error;
    loaded = host.load_module(build + "/vyn-modules/rvcfuncs.so", &error) != nullptr;
    if (!loaded) std::fprintf(stderr, "bench_lists: %s\n", error.c_str());
  }
  static vyn::HostSettings settings(const std::string& build) {
    vyn::HostSettings settings;
    settings.system_dir = build + "/vyn-git2";
    // Like the bare calls, which load libgit2 once: a call then costs the
    // list and libgit2's initialisation, not the loading of the library.
    settings.keep_modules_loaded = true;
    return settings;
  }
  double call(const std::string& name, const std::vector<vyn::Value>& arguments) {
    const vyn::CallOutcome outcome = host.call(name, arguments);
    host.clear_log();
    return outcome.dispatched ? outcome.result : -1e9;
  }
  // Output text of a GET without its blank padding.
  std::string get(const std::string& name, const std::vector<vyn::Value>& arguments) {
    const vyn::CallOutcome outcome = host.call(name, arguments);
    if (outcome.outputs.empty()) return "";
    std::string text = outcome.outputs[0];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  double pool_megabytes() const { return host.pool_counts().bytes / 1e6; }

  vyn::Host host;
  bool loaded = false;
};

// One list through the host: the build call, then `read` for every entry,
// which returns the characters it read. values: build seconds, read
// seconds, list megabytes in the host's pools, megabytes read.
Figures host_list(const std::string& build, const std::string& builder, const std::vector<vyn::Value>& arguments,
                  int entries, const std::function<size_t(HostRun&, double)>& read) {
  return in_child([&](Figures& figures) {
    HostRun run(build);
    // Loaded and initialised once before timing, as for the bare calls.
    run.call("GITFN_VERSION", {});
    const double pools_before = run.pool_megabytes();
    double start = cpu_seconds();
    if (run.call(builder, arguments) != entries) return;
    figures.values[0] = seconds_since(start);
    figures.values[2] = run.pool_megabytes() - pools_before;
    double characters = 0;
    start = cpu_seconds();
    for (int i = 1; i <= entries; ++i) characters += static_cast<double>(read(run, i));
    figures.values[1] = seconds_since(start);
    figures.values[3] = characters / 1e6;
  });
}

// Reads three attributes of an entry with the GET function whose arguments
// are the index, `keys`, the attribute and the variable.
std::function<size_t(HostRun&, double)> three_attributes(const std::string& get, const std::vector<vyn::Value>& keys,
                                                         const std::vector<std::string>& attributes, int64_t capacity) {
  return [=](HostRun& run, double index) {
    size_t characters = 0;
    for (const std::string& attribute : attributes) {
      std::vector<vyn::Value> arguments = {index};
      arguments.insert(arguments.end(), keys.begin(), keys.end());
      arguments.insert(arguments.end(), {attribute, vyn::OutputVariable{capacity}});
      characters += run.get(get, arguments).size();
    }
    return characters;
  };
}

// ---------------------------------------------------------------------------
// The bare libgit2 calls each list wraps, with the same options, in one
// process that links libgit2.

int count_status(const char*, unsigned int, void* payload) {
  ++*static_cast<int*>(payload);
  return 0;
}

Figures bare_status(const std::string& repository) {
  return in_child([&](Figures& figures) {
    git_libgit2_init();
    const double start = cpu_seconds();
    git_repository* repo = nullptr;
    git_status_list* list = nullptr;
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX |
                    GIT_STATUS_OPT_SORT_CASE_SENSITIVELY | GIT_STATUS_OPT_UPDATE_INDEX;
    int count = 0;
    if (git_repository_open(&repo, repository.c_str()) == 0 && git_status_list_new(&list, repo, &options) == 0 &&
        git_status_foreach(repo, count_status, &count) == 0) {
      figures.values[0] = seconds_since(start);
    }
    git_status_list_free(list);
    git_repository_free(repo);
    git_libgit2_shutdown();
  });
}

Figures bare_commit_walk(const std::string& repository) {
  return in_child([&](Figures& figures) {
    git_libgit2_init();
    const double start = cpu_seconds();
    git_repository* repo = nullptr;
    git_revwalk* walk = nullptr;
    if (git_repository_open(&repo, repository.c_str()) != 0 || git_revwalk_new(&walk, repo) != 0) return;
    git_revwalk_sorting(walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    git_revwalk_push_head(walk);
    for (const char* glob : {"refs/remotes", "refs/heads", "refs/tags"}) git_revwalk_push_glob(walk, glob);
    git_oid oid;
    size_t text_bytes = 0;
    while (git_revwalk_next(&oid, walk) == 0) {
      git_commit* commit = nullptr;
      if (git_commit_lookup(&commit, repo, &oid) < 0) continue;
      char id[GIT_OID_HEXSZ + 1];
      git_oid_tostr(id, sizeof id, &oid);
      text_bytes += strlen(git_commit_message(commit)) + strlen(git_commit_author(commit)->name) +
                    strlen(git_commit_committer(commit)->email) + static_cast<size_t>(git_commit_time(commit) & 1);
      for (unsigned int i = 0; i < git_commit_parentcount(commit); ++i)
        git_oid_fmt(id, git_commit_parent_id(commit, i));
      git_commit_free(commit);
    }
    figures.values[0] = seconds_since(start);
    figures.values[1] = static_cast<double>(text_bytes);
    git_revwalk_free(walk);
    git_repository_free(repo);
    git_libgit2_shutdown();
  });
}

int sum_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
  *static_cast<size_t*>(payload) += line->content_len;
  return 0;
}

Figures bare_diff(const std::string& repository, const std::string& first, const std::string& second) {
  return in_child([&](Figures& figures) {
    git_libgit2_init();
    const double start = cpu_seconds();
    git_repository* repo = nullptr;
    git_oid oids[2];
    git_commit* commits[2] = {};
    git_tree* trees[2] = {};
    git_diff* diff = nullptr;
    size_t printed = 0;
    if (git_repository_open(&repo, repository.c_str()) == 0 && git_oid_fromstrp(&oids[0], first.c_str()) == 0 &&
        git_oid_fromstrp(&oids[1], second.c_str()) == 0 && git_commit_lookup(&commits[0], repo, &oids[0]) == 0 &&
        git_commit_lookup(&commits[1], repo, &oids[1]) == 0 && git_commit_tree(&trees[0], commits[0]) == 0 &&
        git_commit_tree(&trees[1], commits[1]) == 0 &&
        git_diff_tree_to_tree(&diff, repo, trees[0], trees[1], nullptr) == 0 &&
        git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, sum_line, &printed) == 0) {
      figures.values[0] = seconds_since(start);
      figures.values[1] = static_cast<double>(printed);
    }
    git_diff_free(diff);
    for (int i = 0; i < 2; ++i) {
      git_tree_free(trees[i]);
      git_commit_free(commits[i]);
    }
    git_repository_free(repo);
    git_libgit2_shutdown();
  });
}

// ---------------------------------------------------------------------------
// Printing.

struct Sized {
  int size;
  Figures list;  // build s, read s, pool MB, content MB; peak MB
  Figures bare;
  Figures git;

  // Rounds of the three, one after the other, so that a slow spell of the
  // machine falls on all three alike.
  void measure(const std::function<Figures()>& host, const std::function<Figures()>& bare_calls,
               const std::function<Figures()>& command_line) {
    for (int round = 0; round < kRounds; ++round) {
      keep_fastest(list, host());
      keep_fastest(bare, bare_calls());
      keep_fastest(git, command_line());
    }
  }
  static constexpr int kRounds = 3;
};

// A figure per size: `decimals` places, or a signed percentage when
// negative.
template <typename Value>
void print_row(const char* label, const Sized (&runs)[2], Value value, int decimals) {
  std::printf("  %-44s", label);
  for (const Sized& run : runs) {
    if (decimals < 0) {
      std::printf(" %+11.1f%%", value(run));
    } else {
      std::printf(" %12.*f", decimals, value(run));
    }
  }
  std::printf("\n");
}

void print_kind(const char* title, const char* unit, const char* git_line, const Sized (&runs)[2]) {
  std::printf("\n%s\n", title);
  std::printf("  %-44s %12s %12s\n", "", "half size", "full size");
  std::printf("  %-44s %12d %12d\n", unit, runs[0].size, runs[1].size);
  constexpr int kPercent = -1;
  print_row(
      "list build through the host (CPU s)", runs, [](const Sized& r) { return r.list.values[0]; }, 3);
  print_row(
      "bare libgit2 calls (CPU s)", runs, [](const Sized& r) { return r.bare.values[0]; }, 3);
  print_row(
      git_line, runs, [](const Sized& r) { return r.git.values[0]; }, 3);
  print_row(
      "list build over bare libgit2", runs,
      [](const Sized& r) { return 100.0 * (r.list.values[0] / r.bare.values[0] - 1); }, kPercent);
  print_row(
      "reading the whole list through GETs (CPU s)", runs, [](const Sized& r) { return r.list.values[1]; }, 3);
  print_row(
      "  per GET call (us)", runs, [](const Sized& r) { return 1e6 * r.list.values[1] / (3.0 * r.size); }, 2);
  print_row(
      "list memory in the host's pools (MB)", runs, [](const Sized& r) { return r.list.values[2]; }, 1);
  print_row(
      "peak memory, host build and read (MB)", runs, [](const Sized& r) { return r.list.peak_mb; }, 1);
  print_row(
      "peak memory, bare libgit2 (MB)", runs, [](const Sized& r) { return r.bare.peak_mb; }, 1);
  print_row(
      "peak memory, git command line (MB)", runs, [](const Sized& r) { return r.git.peak_mb; }, 1);
  std::printf("  %-44s %12.2f (build) %6.2f (read)\n", "time at full size over time at half size",
              runs[1].list.values[0] / runs[0].list.values[0], runs[1].list.values[1] / runs[0].list.values[1]);
}

// The first line a git command prints, without its line end.
std::string git_output(const std::string& repository, const std::string& arguments) {
  std::string line;
  const std::string command = "git -C '" + repository + "' " + arguments;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[64] = {};
    if (fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    pclose(pipe);
  }
  line.erase(line.find_last_not_of('\n') + 1);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = std::filesystem::absolute(argc > 1 ? argv[1] : "build").string();
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  char pattern[] = "/tmp/bench-lists-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string scratch = pattern;
  std::printf("bench_lists: making the repositories in %s\n", scratch.c_str());

  Sized status[2];
  Sized commits[2];
  Sized diffs[2];
  bool made = true;
  for (int half = 0; half < 2 && made; ++half) {
    const double size = scale * (half == 0 ? 0.5 : 1.0);
    const std::string suffix = half == 0 ? "-half" : "-full";

    const std::string files = scratch + "/files" + suffix;
    status[half].size = static_cast<int>(100'000 * size);
    made = made && bench::make_untracked_files_repository(files, status[half].size);
    status[half].measure(
        [&] {
          return host_list(build, "GITFN_STATUS", {files}, status[half].size,
                           three_attributes("GITFN_STATUS_GET", {files}, {"PATH", "STATUS", "STAGED"}, 64));
        },
        [&] { return bare_status(files); },
        [&] {
          return git_command(files, {"status", "--porcelain", "--untracked-files=all"});
        });

    const std::string history = scratch + "/history" + suffix;
    made = made && bench::make_merge_history_repository(history, static_cast<int>(100'000 * size));
    commits[half].size = std::atoi(git_output(history, "rev-list --count HEAD").c_str());
    commits[half].measure(
        [&] {
          return host_list(build, "GITFN_COMMIT_LOG", {history}, commits[half].size,
                           three_attributes("GITFN_COMMIT_GET", {history}, {"ID", "PARENT_IDS", "CHILDREN_IDS"}, 128));
        },
        [&] { return bare_commit_walk(history); },
        [&] {
          return git_command(history, {"log", "--format=%H %P"});
        });

    const std::string two = scratch + "/diff" + suffix;
    diffs[half].size = static_cast<int>(5'000 * size);
    made = made && bench::make_two_commit_repository(two, diffs[half].size, 10);
    const std::string first = git_output(two, "rev-parse first");
    const std::string second = git_output(two, "rev-parse second");
    const std::vector<vyn::Value> keys = {two, first, second};
    diffs[half].measure(
        [&] {
          return host_list(build, "GITFN_DIFF", keys, diffs[half].size,
                           three_attributes("GITFN_DIFF_GET", keys, {"FILE", "DIFF_TYPE", "DIFF_CONTENT"}, 16384));
        },
        [&] { return bare_diff(two, first, second); },
        [&] {
          return git_command(two, {"diff", first, second});
        });
  }
  bench::shell("rm -rf '" + scratch + "'");
  if (!made) {
    std::fprintf(stderr, "bench_lists: could not make the repositories\n");
    return 1;
  }

  print_kind("Status list (GITFN_STATUS): untracked files", "files", "git status --porcelain -uall (CPU s)", status);
  print_kind("Commit log (GITFN_COMMIT_LOG): a history with a merge in ten commits", "commits",
             "git log --format='%H %P' (CPU s)", commits);
  print_kind("Diff list (GITFN_DIFF): every line of every file changed, 10 lines each", "files", "git diff A B (CPU s)",
             diffs);
  std::printf("  %-44s %12.1f %12.1f\n", "text read back, nearly all content (MB)", diffs[0].list.values[3],
              diffs[1].list.values[3]);
  std::printf("  %-44s %12.2f %12.2f\n", "list memory over the text read back",
              diffs[0].list.values[2] / diffs[0].list.values[3], diffs[1].list.values[2] / diffs[1].list.values[3]);
  return 0;
}
