// vynhost run as its own process against the built rvcfuncs.so and git2.so:
// each test feeds it a script and checks what it printed and how it exited.
// The text forms it reads and prints are checked directly at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.h"
#include "tests/git_repo.h"
#include "tests/process.h"
#include "tests/support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using test::read_file;
using test::write_file;

const std::string kModules = VYN_MODULE_DIR;
const std::string kGit2 = VYN_GIT2_DIR;

// The test's own environment (for the sanitizers' settings and PATH) without
// any VYN_ variable, so that only what a test sets reaches vynhost.
std::vector<std::string> child_environment(const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "VYN_", 4) != 0) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

test::ProcessOptions vynhost_options(const std::vector<std::string>& settings) {
  test::ProcessOptions options;
  options.environment = child_environment(settings);
  return options;
}

std::vector<std::string> vynhost_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{VYNHOST_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Standard input comes from a file and the outputs go to files, so no pipe
// can fill up whatever vynhost prints.
Finished run_vynhost(const std::vector<std::string>& arguments, const std::string& input,
                     const std::vector<std::string>& settings = {}) {
  const test::ScratchDir io;
  const std::string in = io / "in", out = io / "out", err = io / "err";
  write_file(in, input);
  test::Redirections streams;
  streams.open(0, in, O_RDONLY).open(1, out, O_WRONLY | O_CREAT | O_TRUNC).open(2, err, O_WRONLY | O_CREAT | O_TRUNC);
  test::Process vynhost(vynhost_command(arguments), streams, vynhost_options(settings));
  Finished run;
  run.status = vynhost.wait();
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

// The loader looks in the system location first, so finding git2.so there
// spares every call the loader's notes.
const std::vector<std::string> kWithGit2 = {"--modules", kModules, "--system-path", kGit2};

const std::string kVersionRecord = "> GITFN_VERSION\nnote: Libgit2 version 1.5.1\n= 0\n";
const std::string kSystemNote = "note: GIT2.DLL not found in the system location, trying the extension path.\n";
const std::string kExtensionNote = "note: GIT2.DLL not found in the extension path, trying the install path.\n";

// ---------------------------------------------------------------------------

struct LocationCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string out;
};

TEST(vynhost, FindsGit2WhereTheLocationsFromOptionsAndEnvironmentSay) {
  const std::vector<LocationCase> cases = {
      {"system path option", kWithGit2, {}, kVersionRecord},
      {"install path option",
       {"--modules", kModules, "--install-path", kGit2},
       {},
       "> GITFN_VERSION\n" + kSystemNote + kExtensionNote + "note: Libgit2 version 1.5.1\n= 0\n"},
      {"everything from the environment",
       {},
       {"VYN_MODULE_PATH=" + kModules, "VYN_EXTENSION_PATH=" + kGit2},
       "> GITFN_VERSION\n" + kSystemNote + "note: Libgit2 version 1.5.1\n= 0\n"},
      {"an option overrides the environment",
       {"--modules", kModules, "--system-path="},
       {"VYN_SYSTEM_PATH=" + kGit2, "VYN_INSTALL_PATH=" + kGit2},
       "> GITFN_VERSION\n" + kSystemNote + kExtensionNote + "note: Libgit2 version 1.5.1\n= 0\n"},
      {"no location at all",
       {"--modules", kModules},
       {},
       "> GITFN_VERSION\n" + kSystemNote + kExtensionNote +
           "error: git2.dll not found.\nerror: Unable to load libgit2 module.\n= -1\n"},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run = run_vynhost(c.arguments, "GITFN_VERSION\n", c.environment);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(vynhost, DeletesRepositoriesNamedInEveryQuotingStyle) {
  const test::ScratchDir scratch;
  const std::string& base = scratch.path();
  for (const char* name : {"say \"hi\"", "single quoted", "escaped blank"}) test::make_repository(scratch / name);
  const std::vector<std::string> lines = {
      "GITFN_DEL_REPO \"" + base + "/say \\\"hi\\\"\"",
      "GITFN_DEL_REPO '" + base + "/single quoted'",
      "GITFN_DEL_REPO " + base + "/escaped\\ blank",
      "GITFN_DEL_REPO \"" + base + "/never made\"",
  };
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  const std::string script_file = scratch / "script";
  write_file(script_file, script);

  std::vector<std::string> arguments = kWithGit2;
  arguments.push_back(script_file);
  const Finished run = run_vynhost(arguments, "");

  const std::string missing =
      "error: An error occurred while trying to delete " + base + "/never made. Location does not exist.\n";
  EXPECT_EQ(run.out, "> " + lines[0] + "\n= 0\n> " + lines[1] + "\n= 0\n> " + lines[2] + "\n= 0\n> " + lines[3] + "\n" +
                         missing + "= -2\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(test::exists(scratch / "say \"hi\""));
  EXPECT_FALSE(test::exists(scratch / "single quoted"));
  EXPECT_FALSE(test::exists(scratch / "escaped blank"));
  EXPECT_TRUE(test::exists(script_file));
}

TEST(vynhost, ReportsBadLinesByNumberAndRunsTheRest) {
  const std::string script =
      "# a comment\n"
      "\n"
      "GITFN_NOPE\n"
      "GITFN_VERSION extra\n"
      "GITFN_DEL_REPO \"unterminated\n"
      "GITFN_STATUS_GET one a b OUT\n"
      "GITFN_STATUS_GET 1 a b OUT:-1\n"
      "GITFN_STATUS_GET 1 a b OUT:67108865\n"
      "GITFN_STATUS_GET 1 a b OUT:99999999999\n"
      "GITFN_STATUS_GET 1 a b OUT:99999999999999999999999\n"
      "GITFN_VERSION\n";
  const Finished run = run_vynhost(kWithGit2, script);
  EXPECT_EQ(run.out, kVersionRecord);
  EXPECT_EQ(run.err,
            "vynhost: 3: unknown function \"GITFN_NOPE\"\n"
            "vynhost: 4: GITFN_VERSION takes 0 arguments, 1 given\n"
            "vynhost: 5: a double quote is not closed\n"
            "vynhost: 6: argument 1 of GITFN_STATUS_GET must be a number, not \"one\"\n"
            "vynhost: 7: argument 4 of GITFN_STATUS_GET must be an output variable NAME or NAME:CAPACITY, "
            "not \"OUT:-1\"\n"
            "vynhost: 8: argument 4 of GITFN_STATUS_GET asks for a capacity above the largest, 67108864\n"
            "vynhost: 9: argument 4 of GITFN_STATUS_GET asks for a capacity above the largest, 67108864\n"
            "vynhost: 10: argument 4 of GITFN_STATUS_GET asks for a capacity above the largest, 67108864\n");
  EXPECT_EQ(run.status, 1);
}

TEST(vynhost, PrintsThePresetResultAndOutputVariables) {
  // The commit GET never writes its result: its line shows the preset, then
  // the variable it wrote.
  const test::ScratchDir scratch;
  const std::string repository = scratch / "repository";
  test::make_repository(repository);
  std::vector<std::string> arguments = kWithGit2;
  arguments.insert(arguments.end(), {"--preset", "7.5"});
  const Finished run = run_vynhost(
      arguments, "GITFN_COMMIT_LOG '" + repository + "'\n" + "GITFN_COMMIT_GET 1 '" + repository + "' stash OUT:8\n");
  EXPECT_EQ(run.out, "> GITFN_COMMIT_LOG '" + repository + "'\n" +
                         "= 1\n"
                         "> GITFN_COMMIT_GET 1 '" +
                         repository + "' stash OUT:8\n" +
                         "= 7.5\n"
                         "  OUT = \"FALSE   \"\n");
  EXPECT_EQ(run.status, 0);
}

TEST(vynhost, KeepsGoingAfterAModuleFailsItsHandshake) {
  const test::ScratchDir modules;
  // The second copy registers the same function names, which the Host refuses.
  fs::copy_file(test::module_path("rvcfuncs"), modules / "a.so");
  fs::copy_file(test::module_path("rvcfuncs"), modules / "b.so");
  write_file(modules / "notes.so", "not a shared object");

  const Finished run = run_vynhost({"--modules", modules.path(), "--system-path", kGit2}, "GITFN_VERSION\n");

  EXPECT_EQ(run.err, "vynhost: " + (modules / "b.so") +
                         ": handshake failed: function GITFN_CLONE is already registered by another module\n");
  EXPECT_EQ(run.out, kVersionRecord);
  EXPECT_EQ(run.status, 1);
}

TEST(vynhost, EncodesThePasswordLineFromStandardInput) {
  const Finished run = run_vynhost({"--encode-password"}, "abc\n");
  EXPECT_EQ(run.out, "VYNPW:YWJj\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(vynhost, RefusesAWrongCommandLineWithStatusTwo) {
  const std::vector<std::vector<std::string>> command_lines = {
      {},  // no module directory anywhere
      {"--bogus"},
      {"--modules"},
      {"--modules", kModules, "--preset", "seven"},
      {"--encode-password", "secret"},  // a password never comes from the command line
      {"--modules", kModules, "one", "two"},
  };
  for (const std::vector<std::string>& arguments : command_lines) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Finished run = run_vynhost(arguments, "GITFN_VERSION\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vynhost: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// A driver that writes a line and waits for its answer before the next one.

// Reads until the text read ends with `ending` or the pipe closes.
std::string read_until(int fd, const std::string& ending) {
  std::string text;
  char buffer[4096];
  while (!text.ends_with(ending)) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

void write_all(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The lines stay open to more: an answer held back in a buffer until the
// input ends would leave these reads waiting for good.
void expect_each_answer_before_the_next_line(int to_vynhost, int from_vynhost) {
  write_all(to_vynhost, "GITFN_VERSION\n");
  EXPECT_EQ(read_until(from_vynhost, "= 0\n"), kVersionRecord);
  write_all(to_vynhost, "GITFN_DEL_REPO /nonexistent/vynhost\n");
  EXPECT_EQ(read_until(from_vynhost, "= -2\n"),
            "> GITFN_DEL_REPO /nonexistent/vynhost\n"
            "error: An error occurred while trying to delete /nonexistent/vynhost. Location does not exist.\n"
            "= -2\n");
}

TEST(vynhost, AnswersEachCallBeforeTheNextLineArrives) {
  // Standard input is tied to the output stream and flushes it on every read;
  // a script file has nothing of the kind, so the named pipe is the sharper case.
  for (const bool script_is_named_pipe : {false, true}) {
    SCOPED_TRACE(script_is_named_pipe ? "script named pipe" : "standard input");
    const test::ScratchDir scratch;
    const std::string fifo = scratch / "script";
    std::vector<std::string> arguments = kWithGit2;
    if (script_is_named_pipe) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      arguments.push_back(fifo);
    }
    test::Pipe input, output;
    test::Redirections streams;
    streams.take(0, input.read_end.get()).take(1, output.write_end.get());
    test::Process vynhost(vynhost_command(arguments), streams, vynhost_options({}));
    input.read_end.reset();
    output.write_end.reset();
    // Opening a named pipe for writing waits until vynhost opens it to read.
    if (script_is_named_pipe) input.write_end.reset(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));

    expect_each_answer_before_the_next_line(input.write_end.get(), output.read_end.get());

    input.write_end.reset();
    EXPECT_EQ(read_until(output.read_end.get(), "\n\n"), "") << "printed after the input ended";
    EXPECT_EQ(vynhost.wait(), 0);
  }
}

// ---------------------------------------------------------------------------
// Two vynhost processes at work on one repository at once. git takes the
// index's lock before it reads the index: of two processes changing it at
// once, one waits or fails, and no change read over by the other is written
// back without it. So every file whose staging gave 0 is in the index at the
// end (and in HEAD's tree when its commit gave 0 too), and every staging
// that failed says that the index was locked.

// A script of `rounds` rounds: round i stages <prefix>i.txt, and commits
// it when `commit` is set.
std::string staging_script(const std::string& repository, const std::string& prefix, int rounds, bool commit) {
  std::string script;
  for (int round = 1; round <= rounds; ++round) {
    const std::string file = prefix + std::to_string(round) + ".txt";
    script += "GITFN_IDX_ADD '" + repository + "' " + file + " NEW\n";
    if (commit) {
      script += "GITFN_COMMIT '" + repository + "' HEAD " + prefix + " " + prefix + "@example.invalid " + file + "\n";
    }
  }
  return script;
}

// The same `line`, `count` times.
std::string repeated(const std::string& line, int count) {
  std::string script;
  for (int i = 0; i < count; ++i) script += line + "\n";
  return script;
}

// The words of a call line as vynhost echoes it: "> GITFN_IDX_ADD
// '<repository>' a1.txt NEW" (no blank in the repository's path).
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// What became of one round of a staging_script: the file, and whether its
// staging and its commit gave 0.
struct Round {
  std::string file;
  bool staged = false;
  bool committed = false;
  std::string staging_error;
};

// The rounds of a staging_script as vynhost's output shows them.
std::vector<Round> rounds_of(const std::string& output) {
  std::vector<Round> rounds;
  std::istringstream lines(output);
  std::vector<std::string> call;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("> ")) {
      call = words_of(line);
      if (call[1] == "GITFN_IDX_ADD") rounds.emplace_back().file = call[call.size() - 2];
    } else if (call.size() > 1 && call[1] == "GITFN_IDX_ADD" && !rounds.empty()) {
      if (line.starts_with("error: ")) rounds.back().staging_error += line;
      if (line.starts_with("= ")) rounds.back().staged = line == "= 0";
    } else if (call.size() > 1 && call[1] == "GITFN_COMMIT" && line.starts_with("= ") && !rounds.empty()) {
      rounds.back().committed = line == "= 0";
    }
  }
  return rounds;
}

// Runs the two scripts in two vynhost processes at once; their outputs.
std::vector<std::string> run_at_once(const test::ScratchDir& scratch, const std::string (&scripts)[2]) {
  struct Writer {
    std::string out;
    test::Redirections streams;
    std::optional<test::Process> process;
  };
  Writer writers[2];
  for (int i = 0; i < 2; ++i) {
    const std::string in = scratch / ("script" + std::to_string(i));
    writers[i].out = scratch / ("output" + std::to_string(i));
    write_file(in, scripts[i]);
    writers[i].streams.open(0, in, O_RDONLY).open(1, writers[i].out, O_WRONLY | O_CREAT | O_TRUNC);
  }
  for (Writer& writer : writers) {
    writer.process.emplace(vynhost_command(kWithGit2), writer.streams, vynhost_options({}));
  }
  std::vector<std::string> outputs;
  for (Writer& writer : writers) {
    EXPECT_EQ(writer.process->wait(), 0);
    outputs.push_back(read_file(writer.out));
  }
  return outputs;
}

// The verdict on the staging rounds of `outputs`, judged by git.
void expect_no_staged_file_lost(const test::GitRepo& repo, const std::vector<std::string>& outputs) {
  const std::string index = "\n" + repo.git({"ls-files"}) + "\n";
  const std::string head = "\n" + repo.git({"ls-tree", "-r", "--name-only", "HEAD"}) + "\n";
  const std::string lock_error =
      "error: Unable to stage: the index is locked ('" + repo.path() + "/.git/index.lock' exists)";
  for (const std::string& output : outputs) {
    for (const Round& round : rounds_of(output)) {
      SCOPED_TRACE(round.file);
      if (!round.staged) {
        EXPECT_TRUE(round.staging_error.starts_with(lock_error)) << round.staging_error;
        continue;
      }
      EXPECT_NE(index.find("\n" + round.file + "\n"), std::string::npos) << "staged, and not in the index";
      if (round.committed) {
        EXPECT_NE(head.find("\n" + round.file + "\n"), std::string::npos) << "committed, and not in HEAD";
      }
    }
  }
  EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
  EXPECT_FALSE(fs::exists(repo / ".git/index.lock.lock"));
}

// A repository with base.txt committed and the files <prefix>1.txt to
// <prefix><rounds>.txt of each prefix in the work tree.
void add_round_files(const test::GitRepo& repo, const std::vector<std::string>& prefixes, int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    for (const std::string& prefix : prefixes) repo.write(prefix + std::to_string(round) + ".txt", prefix + "\n");
  }
}

TEST(vynhostTwoWriters, TwoProcessesStagingAndCommittingLoseNoStagedFile) {
  constexpr int kRounds = 150;
  const test::ScratchDir scratch;
  const test::GitRepo repo(scratch / "repository");
  repo.commit_file("base.txt", "base\n", "base");
  add_round_files(repo, {"a", "b"}, kRounds);
  const std::string scripts[2] = {staging_script(repo.path(), "a", kRounds, true),
                                  staging_script(repo.path(), "b", kRounds, true)};
  expect_no_staged_file_lost(repo, run_at_once(scratch, scripts));
}

// A checkout reads the index first and writes it last: between the two the
// other process's staging must not be read over. `big` holds files that
// the two branches have in different versions, so that each checkout takes
// a while.
class vynhostStagingBesideACheckout : public ::testing::Test {
 protected:
  static constexpr int kBigFiles = 200;
  vynhostStagingBesideACheckout() : repo(scratch / "repository") {
    fs::create_directory(repo / "big");
    for (int i = 1; i <= kBigFiles; ++i) repo.write("big/f" + std::to_string(i) + ".txt", "main\n");
    repo.git({"add", "big"});
    repo.git({"commit", "-q", "-m", "main"});
    repo.git({"checkout", "-q", "-b", "other"});
    for (int i = 1; i <= kBigFiles; ++i) repo.write("big/f" + std::to_string(i) + ".txt", "other\n");
    repo.git({"commit", "-q", "-a", "-m", "other"});
    repo.git({"checkout", "-q", "main"});
  }
  const test::ScratchDir scratch;
  const test::GitRepo repo;
};

TEST_F(vynhostStagingBesideACheckout, BranchCheckoutsLoseNoStagedFile) {
  constexpr int kRounds = 40;
  add_round_files(repo, {"a"}, kRounds);
  const std::string scripts[2] = {
      staging_script(repo.path(), "a", kRounds, false),
      repeated("GITFN_CO_BRANCH '" + repo.path() + "' other\nGITFN_CO_BRANCH '" + repo.path() + "' main", 10)};
  expect_no_staged_file_lost(repo, run_at_once(scratch, scripts));
}

TEST_F(vynhostStagingBesideACheckout, ResetsOfADirectoryLoseNoStagedFile) {
  constexpr int kRounds = 150;
  add_round_files(repo, {"a"}, kRounds);
  const std::string scripts[2] = {staging_script(repo.path(), "a", kRounds, false),
                                  repeated("GITFN_RESET_FILE '" + repo.path() + "' big", 2 * kRounds)};
  expect_no_staged_file_lost(repo, run_at_once(scratch, scripts));
}

// ---------------------------------------------------------------------------
// The text forms.

struct SplitCase {
  std::string line;
  std::vector<std::string> words;
  std::string error;
};

TEST(vynhostScriptLine, SplitsLikeAShell) {
  const std::vector<SplitCase> cases = {
      {"GITFN_X a  b", {"GITFN_X", "a", "b"}, ""},
      {"\t a\tb \r", {"a", "b"}, ""},
      {R"("a b" 'c d')", {"a b", "c d"}, ""},
      {R"("say \"hi\" \\ \n")", {R"(say "hi" \ \n)"}, ""},
      {R"('\"' 'it''s')", {R"(\")", "its"}, ""},
      {R"(a\ b \'c \\)", {"a b", "'c", "\\"}, ""},
      {R"(x"y z"'w'v)", {"xy zwv"}, ""},
      {R"("" '')", {"", ""}, ""},
      {"", {}, ""},
      {R"(a "open)", {}, "a double quote is not closed"},
      {R"(a "open\")", {}, "a double quote is not closed"},
      {"a 'open", {}, "a single quote is not closed"},
      {"a end\\", {}, "the line ends in a backslash"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    const vyn::SplitLine split = vyn::split_script_line(c.line);
    EXPECT_EQ(split.error, c.error);
    EXPECT_EQ(split.words, c.words);
  }
}

TEST(vynhostScriptLine, SkipsOnlyBlankAndCommentLines) {
  EXPECT_TRUE(vyn::is_blank_or_comment(""));
  EXPECT_TRUE(vyn::is_blank_or_comment(" \t\r"));
  EXPECT_TRUE(vyn::is_blank_or_comment("  # GITFN_VERSION"));
  EXPECT_FALSE(vyn::is_blank_or_comment("GITFN_VERSION # not a comment"));
}

TEST(vynhostScriptText, ReadsWholeNumbersOnly) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"0", 0.0},           {"-2", -2.0},           {"+5", 5.0},
      {"1e3", 1000.0},      {"0.1", 0.1},           {"", std::nullopt},
      {"5x", std::nullopt}, {" 1", std::nullopt},   {"+-1", std::nullopt},
      {"+", std::nullopt},  {"0x10", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const auto& [word, number] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(vyn::parse_number(word), number);
  }
}

TEST(vynhostScriptText, PrintsNumbersInTheirShortestExactForm) {
  EXPECT_EQ(vyn::format_number(0.0), "0");
  EXPECT_EQ(vyn::format_number(-2.0), "-2");
  EXPECT_EQ(vyn::format_number(0.1), "0.1");
  EXPECT_EQ(vyn::format_number(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(vyn::format_number(1e21), "1e+21");
  EXPECT_EQ(vyn::format_number(123456789012.0), "123456789012");
}

TEST(vynhostScriptText, EscapesDataToStayOnOneQuotedLine) {
  EXPECT_EQ(vyn::escape_data(std::string("a\"b\\c\n\t\r\x01\x7f\0z", 12)), R"(a\"b\\c\n\t\r\x01\x7f\x00z)");
  EXPECT_EQ(vyn::escape_data("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
