// The object lists on large repositories that the benchmark makes: building
// each list through the stand-in host and freeing it, beside the same libgit2
// calls made bare by this program, which links libgit2 (initialisation and
// shutdown included, as every call of the module makes them), reading every
// field or line the list keeps, and beside the git command line; each at half
// and at full size, to show how the cost grows with the input. Then the
// single-file diff in repositories where every file changed, beside
// `git diff -- FILE`.
//
// Every run is a process of its own, so that its peak memory is its own.
// Times are CPU times (user and system) of the work alone, the median of
// several rounds in which the module and the bare calls take turns (git runs
// in the first round, or in every round where it is quick): on a machine
// shared with other work they vary far less than wall-clock times, and a slow
// spell falls on both alike.
//
//   bench_lists BUILD [SCALE]   SCALE (default 1) multiplies every size
#include <fcntl.h>
#include <git2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/repositories.h"
#include "host/vyn_host.h"

extern char** environ;

namespace {

using bench::cpu_seconds;
using bench::cpu_seconds_of;

constexpr int kRounds = 7;

// The peak resident memory of this process so far.
double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What one run reports. A negative time: the run failed.
struct Run {
  double seconds = -1;
  double peak_mb = -1;
  double added_mb = -1;     // to the process's peak by the work
  double megabytes = -1;    // of text the run read or the list holds
  double get_seconds = -1;  // reading the list back, all GET calls
  double get_calls = 0;
};

// A git command line, its output discarded: its CPU seconds and peak memory.
Run git_command(const std::string& repository, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"git", "-C", repository});
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu_seconds_of(usage) : -1;
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// ---------------------------------------------------------------------------
// Through the stand-in host.

struct HostRun {
  explicit HostRun(const std::string& build) : host(settings(build)) {
    std::string error;
    loaded = host.load_module(build + "/vyn-modules/rvcfuncs.so", &error) != nullptr;
    if (!loaded) std::fprintf(stderr, "bench_lists: %s\n", error.c_str());
    // "git2" is loaded once, as the bare calls have libgit2 loaded: a call
    // then costs the list and libgit2's initialisation, not the loading of
    // the library.
    call("GITFN_VERSION", {});
  }
  static vyn::HostSettings settings(const std::string& build) {
    vyn::HostSettings settings;
    settings.system_dir = build + "/vyn-git2";
    settings.keep_modules_loaded = true;
    return settings;
  }
  double call(const std::string& name, const std::vector<vyn::Value>& arguments) {
    const vyn::CallOutcome outcome = host.call(name, arguments);
    host.clear_log();
    return outcome.dispatched ? outcome.result : -1e9;
  }
  // The output text of a call without its blank padding; "" when it failed.
  std::string output(const std::string& name, const std::vector<vyn::Value>& arguments) {
    const vyn::CallOutcome outcome = host.call(name, arguments);
    host.clear_log();
    if (outcome.outputs.empty()) return "";
    std::string text = outcome.outputs[0];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  vyn::Host host;
  bool loaded = false;
};

// How a list is built, read and freed through the host.
struct HostList {
  std::string builder;
  std::vector<vyn::Value> keys;  // the builder's arguments, and the keys of its GET and FREE
  std::string getter;
  std::vector<std::string> attributes;  // read for every entry when the list is read back
  int64_t capacity;                     // of the GET's output variable
  std::string freer;
};

std::vector<vyn::Value> get_arguments(const HostList& list, int index, const std::string& attribute) {
  std::vector<vyn::Value> arguments = {static_cast<double>(index)};
  arguments.insert(arguments.end(), list.keys.begin(), list.keys.end());
  arguments.insert(arguments.end(), {attribute, vyn::OutputVariable{list.capacity}});
  return arguments;
}

// Builds the list and frees it: `seconds` is the CPU time of the two calls,
// the peak memory is the process's when the list is built. With `read_back`,
// every attribute of every entry is read in between: `megabytes` is what was
// read.
Run host_list(const std::string& build, const HostList& list, int entries, bool read_back) {
  return bench::in_child<Run>([&](Run& run) {
    HostRun host(build);
    const double before = peak_megabytes();
    const double start = cpu_seconds();
    if (host.call(list.builder, list.keys) != entries) return;
    const double built = cpu_seconds() - start;
    run.peak_mb = peak_megabytes();
    run.added_mb = run.peak_mb - before;
    if (read_back) {
      double characters = 0;
      const double reading = cpu_seconds();
      for (int i = 1; i <= entries; ++i) {
        for (const std::string& attribute : list.attributes) {
          characters += static_cast<double>(host.output(list.getter, get_arguments(list, i, attribute)).size());
          ++run.get_calls;
        }
      }
      run.get_seconds = cpu_seconds() - reading;
      run.megabytes = characters / 1e6;
    }
    const double freeing = cpu_seconds();
    if (host.call(list.freer, list.keys) != 0) return;
    run.seconds = built + cpu_seconds() - freeing;
  });
}

// ---------------------------------------------------------------------------
// The bare libgit2 calls each list makes, with the same options, in a child
// of this program, which links libgit2: from git_libgit2_init to
// git_libgit2_shutdown, reading every field or line the list keeps.

// Runs `calls` between libgit2's initialisation and shutdown; they return the
// megabytes they read, or a negative number when they failed. libgit2 is
// initialised and shut down once before, as the host's run makes one call
// before the list's.
Run bare_libgit2(const std::function<double()>& calls) {
  return bench::in_child<Run>([&](Run& run) {
    git_libgit2_init();
    git_libgit2_shutdown();
    const double before = peak_megabytes();
    const double start = cpu_seconds();
    git_libgit2_init();
    const double read = calls();
    git_libgit2_shutdown();
    if (read < 0) return;
    run.seconds = cpu_seconds() - start;
    run.peak_mb = peak_megabytes();
    run.added_mb = run.peak_mb - before;
    run.megabytes = read;
  });
}

int count_status(const char* path, unsigned int, void* payload) {
  *static_cast<size_t*>(payload) += strlen(path);
  return 0;
}

double bare_status(const std::string& repository) {
  git_repository* repo = nullptr;
  git_status_list* list = nullptr;
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX |
                  GIT_STATUS_OPT_SORT_CASE_SENSITIVELY | GIT_STATUS_OPT_UPDATE_INDEX;
  size_t read = 0;
  const bool done = git_repository_open(&repo, repository.c_str()) == 0 &&
                    git_status_list_new(&list, repo, &options) == 0 &&
                    git_status_foreach(repo, count_status, &read) == 0;
  git_status_list_free(list);
  git_repository_free(repo);
  return done ? static_cast<double>(read) / 1e6 : -1;
}

size_t text_size(const char* text) { return text != nullptr ? strlen(text) + 1 : 1; }

// The walk of the commit log: HEAD, the branches, the remote-tracking
// branches and the tags (the benchmark's repository has no stash). What it
// reads is what the entries keep as texts: the id, the message and the four
// texts of the signatures, each with a NUL.
double bare_commit_walk(const std::string& repository) {
  git_repository* repo = nullptr;
  git_revwalk* walk = nullptr;
  git_reference* head = nullptr;
  size_t read = 0;
  bool done = git_repository_open(&repo, repository.c_str()) == 0 && git_revwalk_new(&walk, repo) == 0 &&
              git_revwalk_sorting(walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME) == 0 && git_revwalk_push_head(walk) == 0;
  for (const char* glob : {"refs/remotes", "refs/heads", "refs/tags"})
    done = done && git_revwalk_push_glob(walk, glob) == 0;
  git_reference* stash = nullptr;
  if (done && git_reference_lookup(&stash, repo, "refs/stash") == 0)
    done = git_revwalk_push_ref(walk, "refs/stash") == 0;
  char id[GIT_OID_HEXSZ + 1];
  done = done && git_repository_head(&head, repo) == 0;
  if (done) git_oid_fmt(id, git_reference_target(head));
  git_oid oid;
  while (done && git_revwalk_next(&oid, walk) == 0) {
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &oid) < 0) {
      done = false;
      break;
    }
    git_oid_tostr(id, sizeof id, &oid);
    const git_signature* author = git_commit_author(commit);
    const git_signature* committer = git_commit_committer(commit);
    read += text_size(id) + text_size(git_commit_message(commit)) + text_size(author->name) + text_size(author->email) +
            text_size(committer->name) + text_size(committer->email);
    static_cast<void>(git_commit_time(commit));
    const unsigned int parents = git_commit_parentcount(commit);
    for (unsigned int i = 0; i < parents; ++i) git_oid_fmt(id, git_commit_parent_id(commit, i));
    git_commit_free(commit);
  }
  git_reference_free(stash);
  git_reference_free(head);
  git_revwalk_free(walk);
  git_repository_free(repo);
  return done ? static_cast<double>(read) / 1e6 : -1;
}

// Reads every byte of every printed line.
int read_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
  auto& read = *static_cast<std::pair<size_t, unsigned>*>(payload);
  for (size_t i = 0; i < line->content_len; ++i) read.second += static_cast<unsigned char>(line->content[i]);
  read.first += line->content_len;
  return 0;
}

double bare_diff(const std::string& repository, const std::string& first, const std::string& second) {
  git_repository* repo = nullptr;
  git_oid oids[2];
  git_commit* commits[2] = {};
  git_tree* trees[2] = {};
  git_diff* diff = nullptr;
  std::pair<size_t, unsigned> read{0, 0};
  const bool done =
      git_repository_open(&repo, repository.c_str()) == 0 && git_oid_fromstrp(&oids[0], first.c_str()) == 0 &&
      git_commit_lookup(&commits[0], repo, &oids[0]) == 0 && git_oid_fromstrp(&oids[1], second.c_str()) == 0 &&
      git_commit_lookup(&commits[1], repo, &oids[1]) == 0 && git_commit_tree(&trees[0], commits[0]) == 0 &&
      git_commit_tree(&trees[1], commits[1]) == 0 &&
      git_diff_tree_to_tree(&diff, repo, trees[0], trees[1], nullptr) == 0 &&
      git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, read_line, &read) == 0;
  git_diff_free(diff);
  for (int i = 0; i < 2; ++i) {
    git_tree_free(trees[i]);
    git_commit_free(commits[i]);
  }
  git_repository_free(repo);
  return done ? static_cast<double>(read.first) / 1e6 : -1;
}

// The single-file diff: HEAD's tree against the working tree (mode 0) or the
// index, libgit2 handed the one path.
double bare_file_diff(const std::string& repository, const std::string& file, bool against_workdir) {
  git_repository* repo = nullptr;
  git_reference* head = nullptr;
  git_object* commit = nullptr;
  git_tree* tree = nullptr;
  git_diff* diff = nullptr;
  char* path = const_cast<char*>(file.c_str());
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = {&path, 1};
  std::pair<size_t, unsigned> read{0, 0};
  const bool done = git_repository_open(&repo, repository.c_str()) == 0 && git_repository_head(&head, repo) == 0 &&
                    git_reference_peel(&commit, head, GIT_OBJECT_COMMIT) == 0 &&
                    git_commit_tree(&tree, reinterpret_cast<git_commit*>(commit)) == 0 &&
                    (against_workdir ? git_diff_tree_to_workdir(&diff, repo, tree, &options)
                                     : git_diff_tree_to_index(&diff, repo, tree, nullptr, &options)) == 0 &&
                    git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, read_line, &read) == 0 && read.first > 0;
  git_diff_free(diff);
  git_tree_free(tree);
  git_object_free(commit);
  git_reference_free(head);
  git_repository_free(repo);
  return done ? static_cast<double>(read.first) / 1e6 : -1;
}

// ---------------------------------------------------------------------------
// Rounds and figures.

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The runs of one size: the module, the bare calls and git, kRounds each.
struct Series {
  std::vector<Run> module;
  std::vector<Run> bare;
  std::vector<Run> git;

  // Rounds in which the module and the bare calls take turns, in
  // alternating order; the first round of the module reads the list back.
  // git runs in the first round, or in every round when it is quick.
  void measure(const std::function<Run(bool)>& host, const std::function<Run()>& bare_calls,
               const std::function<Run()>& command_line, bool git_every_round = false) {
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        module.push_back(host(round == 0));
        bare.push_back(bare_calls());
      } else {
        bare.push_back(bare_calls());
        module.push_back(host(false));
      }
      if (round == 0 || git_every_round) git.push_back(command_line());
    }
  }

  bool complete() const {
    for (const auto* runs : {&module, &bare, &git}) {
      for (const Run& run : *runs) {
        if (run.seconds < 0) return false;
      }
    }
    return true;
  }

  static double of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
  }
  double module_seconds() const { return of(module, &Run::seconds); }
  double bare_seconds() const { return of(bare, &Run::seconds); }
  // The module's time over the bare calls' of the same round, the median of
  // the rounds: the two ran one after the other, under the same load.
  double ratio() const {
    std::vector<double> ratios;
    for (size_t i = 0; i < module.size(); ++i) ratios.push_back(module[i].seconds / bare[i].seconds);
    return median(ratios);
  }
  // The module's fastest run over the bare calls' fastest: the runs least
  // disturbed by other work.
  double fastest_ratio() const {
    const auto fastest = [](const std::vector<Run>& runs) {
      double least = 1e9;
      for (const Run& run : runs) least = std::min(least, run.seconds);
      return least;
    };
    return fastest(module) / fastest(bare);
  }
  // The lowest and the highest module/bare ratio of the rounds.
  std::pair<double, double> ratio_range() const {
    std::pair<double, double> range{1e9, 0};
    for (size_t i = 0; i < module.size(); ++i) {
      const double ratio = module[i].seconds / bare[i].seconds;
      range = {std::min(range.first, ratio), std::max(range.second, ratio)};
    }
    return range;
  }
};

struct Table {
  const char* title;
  const char* unit;
  int sizes[2];
  Series series[2];
};

void print_row(const char* label, const double (&values)[2], int decimals, const char* suffix = "",
               bool growth = false) {
  std::printf("  %-46s", label);
  const int width = 11 - static_cast<int>(strlen(suffix));
  for (double value : values) std::printf(" %*.*f%s", width, decimals, value, suffix);
  if (growth) std::printf(" %9.2fx", values[1] / values[0]);
  std::printf("\n");
}

// How a row shows its two figures.
struct RowStyle {
  int decimals;
  const char* suffix = "";
  bool growth = false;  // followed by the growth from half to full size
};

template <typename Figure>
void row(const char* label, const Table& table, RowStyle style, Figure figure) {
  const double values[2] = {figure(table.series[0]), figure(table.series[1])};
  print_row(label, values, style.decimals, style.suffix, style.growth);
}

// Peak memory of the processes, and what the work added to it: the module's
// process holds the stand-in host and the loaded modules besides.
void print_memory(const Table& table) {
  row("peak memory, module (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.module, &Run::peak_mb); });
  row("peak memory, bare libgit2 (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.bare, &Run::peak_mb); });
  row("added to the peak by the call, module (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.module, &Run::added_mb); });
  row("added to the peak by the calls, bare (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.bare, &Run::added_mb); });
  row("  module over bare libgit2 (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.module, &Run::added_mb) - Series::of(s.bare, &Run::added_mb); });
}

// What every table shows: module and bare libgit2 side by side, their ratio
// and how each grows from half to full size, git, and peak memory.
void print_table(const Table& table, const char* git_line, const char* megabytes_line) {
  std::printf("\n%s\n", table.title);
  std::printf("  %-46s %12s %12s %10s\n", "", "half size", "full size", "growth");
  std::printf("  %-46s %12d %12d\n", table.unit, table.sizes[0], table.sizes[1]);
  row("module, through the host (CPU s)", table, {.decimals = 3, .growth = true},
      [](const Series& s) { return s.module_seconds(); });
  row("bare libgit2, the same calls (CPU s)", table, {.decimals = 3, .growth = true},
      [](const Series& s) { return s.bare_seconds(); });
  // Its growth is the module's growth over the bare calls'.
  row("module over bare libgit2, same round", table, {.decimals = 2, .suffix = "x", .growth = true},
      [](const Series& s) { return s.ratio(); });
  row("  fastest run over fastest run", table, {.decimals = 2, .suffix = "x", .growth = true},
      [](const Series& s) { return s.fastest_ratio(); });
  std::printf("  %-46s", "  lowest to highest of the rounds");
  for (const Series& series : table.series) {
    const auto [low, high] = series.ratio_range();
    std::printf("   %4.2f-%4.2fx", low, high);
  }
  std::printf("\n");
  row(git_line, table, {.decimals = 3, .growth = true},
      [](const Series& s) { return Series::of(s.git, &Run::seconds); });
  print_memory(table);
  if (megabytes_line != nullptr) {
    row(megabytes_line, table, {.decimals = 1}, [](const Series& s) { return s.bare[0].megabytes; });
  }
  row("reading the whole list back, per GET call (us)", table, {.decimals = 2},
      [](const Series& s) { return 1e6 * s.module[0].get_seconds / s.module[0].get_calls; });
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

// A diff list between the two commits of a repository of `files` files that
// differ in every one of their `lines` lines.
bool measure_diff(const std::string& build, const std::string& directory, int files, int lines, Series* series,
                  double* content_mb) {
  if (!bench::make_two_commit_repository(directory, files, lines)) return false;
  const std::string first = git_output(directory, "rev-parse first");
  const std::string second = git_output(directory, "rev-parse second");
  const HostList list{"GITFN_DIFF", {directory, first, second}, "GITFN_DIFF_GET", {"DIFF_CONTENT"},
                      64 * 1024,    "GITFN_DIFF_FREE"};
  series->measure([&](bool read) { return host_list(build, list, files, read); },
                  [&] { return bare_libgit2([&] { return bare_diff(directory, first, second); }); },
                  [&] {
                    return git_command(directory, {"diff", first, second});
                  });
  *content_mb = series->module[0].megabytes;
  return true;
}

// The single-file diff through the host: the output variable holds the
// whole content. Its CPU time is the one call's, its peak memory the
// process's afterwards.
Run host_file_diff(const std::string& build, const std::string& repository, const std::string& file, double mode) {
  return bench::in_child<Run>([&](Run& run) {
    HostRun host(build);
    const double before = peak_megabytes();
    const double start = cpu_seconds();
    const vyn::CallOutcome outcome =
        host.host.call("GITFN_DIFF_IDX_F", {repository, file, vyn::OutputVariable{64 * 1024}, mode});
    if (outcome.result != 0) return;
    run.seconds = cpu_seconds() - start;
    run.peak_mb = peak_megabytes();
    run.added_mb = run.peak_mb - before;
  });
}

void print_file_diff(const Table& table, const char* mode) {
  std::printf("\n%s\n", table.title);
  std::printf("  %-46s %12s %12s %10s\n", "", "half size", "full size", "growth");
  std::printf("  %-46s %12d %12d\n", table.unit, table.sizes[0], table.sizes[1]);
  row(mode, table, {.decimals = 3, .growth = true}, [](const Series& s) { return s.module_seconds(); });
  row("bare libgit2, the same calls (CPU s)", table, {.decimals = 3, .growth = true},
      [](const Series& s) { return s.bare_seconds(); });
  row("module over bare libgit2, same round", table, {.decimals = 2, .suffix = "x"},
      [](const Series& s) { return s.ratio(); });
  row("git diff [--cached] HEAD -- FILE (CPU s)", table, {.decimals = 3, .growth = true},
      [](const Series& s) { return Series::of(s.git, &Run::seconds); });
  print_memory(table);
  row("peak memory, git (MB)", table, {.decimals = 1},
      [](const Series& s) { return Series::of(s.git, &Run::peak_mb); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = std::filesystem::absolute(argc > 1 ? argv[1] : "build").string();
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  char pattern[] = "/tmp/bench-lists-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string scratch = pattern;
  std::printf("bench_lists: making the repositories in %s; %d rounds of each run\n", scratch.c_str(), kRounds);

  Table status{"Status list (GITFN_STATUS): untracked files", "files", {}, {}};
  Table commits{"Commit log (GITFN_COMMIT_LOG): a history with a merge in every ten commits", "commits", {}, {}};
  Table long_diffs{"Diff list (GITFN_DIFF): 40 lines of 100 characters changed in every file", "files", {}, {}};
  Table short_diffs{"Diff list (GITFN_DIFF): 10 lines of 100 characters changed in every file", "files", {}, {}};
  Table workdir_file{
      "Single-file diff (GITFN_DIFF_IDX_F, mode 0): every file of the repository changed", "files", {}, {}};
  Table index_file{
      "Single-file diff (GITFN_DIFF_IDX_F, mode 1): every file of the repository changed and staged", "files", {}, {}};
  double long_content_mb[2] = {};
  double short_content_mb[2] = {};
  bool made = true;
  for (int half = 0; half < 2 && made; ++half) {
    const double size = scale * (half == 0 ? 0.5 : 1.0);
    const std::string suffix = half == 0 ? "-half" : "-full";

    const std::string files = scratch + "/files" + suffix;
    const int file_count = status.sizes[half] = static_cast<int>(100'000 * size);
    made = made && bench::make_untracked_files_repository(files, file_count);
    const HostList status_list{"GITFN_STATUS", {files}, "GITFN_STATUS_GET", {"PATH"}, 64, "GITFN_STATUSFREE"};
    if (made) {
      status.series[half].measure([&](bool read) { return host_list(build, status_list, file_count, read); },
                                  [&] { return bare_libgit2([&] { return bare_status(files); }); },
                                  [&] {
                                    return git_command(files, {"status", "--porcelain", "--untracked-files=all"});
                                  });
    }

    const std::string history = scratch + "/history" + suffix;
    made = made && bench::make_merge_history_repository(history, static_cast<int>(100'000 * size));
    const int commit_count = commits.sizes[half] = std::atoi(git_output(history, "rev-list --count HEAD").c_str());
    const HostList commit_list{"GITFN_COMMIT_LOG", {history}, "GITFN_COMMIT_GET", {"ID"}, 64, "GITFN_COMMITFREE"};
    if (made) {
      commits.series[half].measure([&](bool read) { return host_list(build, commit_list, commit_count, read); },
                                   [&] { return bare_libgit2([&] { return bare_commit_walk(history); }); },
                                   [&] {
                                     return git_command(history, {"log", "--format=%H %P"});
                                   });
    }

    long_diffs.sizes[half] = static_cast<int>(1'000 * size);
    made = made && measure_diff(build, scratch + "/long-diff" + suffix, long_diffs.sizes[half], 40,
                                &long_diffs.series[half], &long_content_mb[half]);
    short_diffs.sizes[half] = static_cast<int>(5'000 * size);
    made = made && measure_diff(build, scratch + "/short-diff" + suffix, short_diffs.sizes[half], 10,
                                &short_diffs.series[half], &short_content_mb[half]);

    const std::string changed = scratch + "/changed" + suffix;
    const int changed_count = workdir_file.sizes[half] = index_file.sizes[half] = static_cast<int>(50'000 * size);
    made = made && bench::make_changed_files_repository(changed, changed_count, 10);
    const std::string file = bench::file_path(changed_count / 2);
    for (Table* table : {&workdir_file, &index_file}) {
      const bool workdir = table == &workdir_file;
      if (!made) break;
      table->series[half].measure([&](bool) { return host_file_diff(build, changed, file, workdir ? 0.0 : 1.0); },
                                  [&] { return bare_libgit2([&] { return bare_file_diff(changed, file, workdir); }); },
                                  [&] {
                                    std::vector<std::string> command = {"diff", "HEAD", "--", file};
                                    if (!workdir) command.insert(command.begin() + 1, "--cached");
                                    return git_command(changed, command);
                                  },
                                  true);
    }
  }
  bench::shell("rm -rf '" + scratch + "'");
  bool complete = made;
  for (const Table* table : {&status, &commits, &long_diffs, &short_diffs, &workdir_file, &index_file}) {
    for (const Series& series : table->series) complete = complete && series.complete();
  }
  if (!complete) {
    std::fprintf(stderr, "bench_lists: a repository could not be made or a run failed\n");
    return 1;
  }

  print_table(status, "git status --porcelain -uall (CPU s)", nullptr);
  print_table(commits, "git log --format='%H %P' (CPU s)", "the entries' texts, read by bare libgit2 (MB)");
  for (int i = 0; i < 2; ++i) {
    Table& diffs = i == 0 ? long_diffs : short_diffs;
    const double* content = i == 0 ? long_content_mb : short_content_mb;
    print_table(diffs, "git diff A B (CPU s)", "patch text printed by libgit2 (MB)");
    print_row("diff content the list holds (MB)", {content[0], content[1]}, 1);
  }
  print_file_diff(workdir_file, "GITFN_DIFF_IDX_F mode 0 (CPU s)");
  print_file_diff(index_file, "GITFN_DIFF_IDX_F mode 1 (CPU s)");
  return 0;
}
