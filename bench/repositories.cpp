/*
 * Builds benchmark repositories by writing a git fast-import stream to a side file and importing
 * it into a freshly initialised repository, then adding working-tree content where a benchmark
 * needs it. Every git call runs through the shell with an environment that raises glibc's trim and
 * mmap thresholds and ignores system and global git configuration. The builders share the
 * committer and data helpers, and file_path puts every thousand files in a directory of their own.
 * Each builder returns false as soon as one of its steps fails.
 */
#include "bench/repositories.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

namespace {

// fast-import frees and allocates large blocks for every object; without
// these settings glibc hands them back to the kernel each time, which makes
// a stream of many commits take minutes instead of seconds.
constexpr char kGitEnvironment[] =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=268435456 "
    "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null";

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool git(const std::string& directory, const std::string& arguments) {
  return shell(std::string(kGitEnvironment) + " git -C " + quoted(directory) + " " + arguments);
}

bool init_and_import(const std::string& directory, const std::string& stream) {
  const std::string stream_file = directory + ".stream";
  {
    std::ofstream out(stream_file, std::ios::binary);
    out << stream;
    if (!out) return false;
  }
  // HEAD is pointed at main explicitly, whatever branch git init chose; the stream file is removed
  // whether or not the import succeeded.
  const bool imported = shell("git init -q " + quoted(directory)) &&
                        git(directory, "fast-import --quiet < " + quoted(stream_file)) &&
                        git(directory, "symbolic-ref HEAD refs/heads/main");
  std::filesystem::remove(stream_file);
  return imported;
}

std::string committer(long time) {
  return "committer Bench <bench@example.invalid> " + std::to_string(time) + " +0000\n";
}

// fast-import reads an exact byte count and then the bytes: data("empty") gives "data 5\nempty\n".
std::string data(const std::string& text) { return "data " + std::to_string(text.size()) + "\n" + text + "\n"; }

}  // namespace

// For example, i = 2345 gives "d2/f2345", so files 0 to 999 share d0.
std::string file_path(int i) { return "d" + std::to_string(i / 1000) + "/f" + std::to_string(i); }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool make_untracked_files_repository(const std::string& directory, int files) {
  if (!init_and_import(directory, "commit refs/heads/main\n" + committer(1600000000) + data("empty"))) return false;
  for (int i = 0; i < files; ++i) {
    const std::string path = directory + "/" + file_path(i);
    // Creating the directory only at multiples of 1000 works because file_path changes directory
    // exactly there.
    if (i % 1000 == 0) std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "untracked\n";
  }
  // The status refreshes the index once; every run then finds the same.
  return git(directory, "status --porcelain > /dev/null");
}

bool make_merge_history_repository(const std::string& directory, int commits) {
  std::string stream;
  long time = 1600000000;
  int mark = 0;
  for (int made = 0; made < commits; ++made) {
    // Trace: made 0 to 8 put marks 1 to 9 on main; at made 9 the side commit gets mark 10 from :9,
    // the merge gets mark 11 with parents :9 and :10, and made advances once more for the pair.
    const bool merge = made % 10 == 9 && mark > 0;
    if (merge) {
      // The side commit, then the merge that brings it in.
      const std::string main_tip = std::to_string(mark);
      const std::string side = std::to_string(mark + 1);
      const std::string merged = std::to_string(mark + 2);
      mark += 2;
      ++made;
      stream += "commit refs/heads/side\nmark :" + side + "\n" + committer(++time) + data("side") +
                "from :" + main_tip + "\n";
      stream += "commit refs/heads/main\nmark :" + merged + "\n" + committer(++time) + data("merge") +
                "from :" + main_tip + "\nmerge :" + side + "\n";
    } else {
      ++mark;
      stream += "commit refs/heads/main\nmark :" + std::to_string(mark) + "\n" + committer(++time) + data("commit");
    }
  }
  return init_and_import(directory, stream);
}

bool make_two_commit_repository(const std::string& directory, int files, int lines) {
  // Each line is 99 characters plus a newline: "first 0 0 " is 10 characters, then 89 x.
  const auto content = [lines](int file, const char* side) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
      const std::string head = std::string(side) + " " + std::to_string(file) + " " + std::to_string(line) + " ";
      text += head + std::string(99 - head.size(), 'x') + "\n";
    }
    return text;
  };
  std::string stream;
  for (const char* side : {"first", "second"}) {
    // The second commit names no parent, so it continues main from the first; the reset then tags
    // main's current tip, and its blank line ends the command.
    stream += "commit refs/heads/main\n" + committer(side[0] == 'f' ? 1600000000 : 1600000001) + data(side);
    for (int i = 0; i < files; ++i) stream += "M 100644 inline " + file_path(i) + "\n" + data(content(i, side));
    stream += "reset refs/tags/" + std::string(side) + "\nfrom refs/heads/main\n\n";
  }
  return init_and_import(directory, stream);
}

bool make_changed_files_repository(const std::string& directory, int files, int lines) {
  // update-ref moves main back without touching the index or working tree; read-tree then loads
  // second into the index and checkout-index writes every indexed file out.
  return make_two_commit_repository(directory, files, lines) && git(directory, "update-ref refs/heads/main first") &&
         git(directory, "read-tree second") && git(directory, "checkout-index --all --force");
}

}  // namespace bench
