// GITFN_STATUS, GITFN_STATUS_GET and GITFN_STATUSFREE through the stand-in
// host and rvcfuncs.so, on repositories shaped with the git command line;
// and the directory keys of every list, through every module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/list_support.h"

namespace {

using test::kSentinel;
using test::Lines;

// The error note a GET writes when no list exists under its directory key. Tests compare the log
// against it after a GET on a key that was never built, was freed, or differs in case.
const std::string kNoList =
    "E:Could not find any status objects. Run GITFN_STATUS on your repo prior to obtaining repo status objects.";

// One entry as read back through GET. Each member holds one attribute (PATH, STATUS, STAGED) with
// its blank padding removed. The defaulted == lets whole vectors of rows be compared with
// EXPECT_EQ.
struct StatusRow {
  std::string path;
  std::string status;
  std::string staged;
  bool operator==(const StatusRow&) const = default;
};

// Prints a row as its three fields separated by blanks, so a failed vector comparison shows
// readable rows.
std::ostream& operator<<(std::ostream& out, const StatusRow& row) {
  return out << row.path << " " << row.status << " " << row.staged;
}

// Each test gets a fresh scratch directory holding a repository and its own module host, so a list
// built in one test never reaches another. scratch is declared before repository, which is
// computed from it. Both are initialised before the constructor body calls make_repository.
class StatusList : public ::testing::Test {
 protected:
  StatusList() { test::make_repository(repository); }

  vyn::CallOutcome status(const std::string& directory) { return rvcfuncs.call("GITFN_STATUS", {directory}); }
  // Passes the 1-based entry index, the directory key, the attribute name and an output variable
  // of `capacity` bytes. outputs.at(0) is what the module left in that variable.
  vyn::CallOutcome get(double index, const std::string& directory, const std::string& attribute,
                       int64_t capacity = 256) {
    return rvcfuncs.call("GITFN_STATUS_GET", {index, directory, attribute, test::variable(capacity)});
  }
  // Reads one attribute of one entry of this fixture's repository and expects result 0. It strips
  // the blanks the module pads the variable with, so callers compare plain text.
  std::string value(double index, const std::string& attribute) {
    const vyn::CallOutcome outcome = get(index, repository, attribute);
    EXPECT_EQ(outcome.result, 0) << attribute;
    return test::without_trailing_blanks(outcome.outputs.at(0));
  }
  // Reads entries 1..count in list order. It does not check that count matches the size of the
  // list; an index past the end makes value's EXPECT fail.
  std::vector<StatusRow> rows(int count) {
    std::vector<StatusRow> all;
    for (int i = 1; i <= count; ++i) all.push_back({value(i, "PATH"), value(i, "STATUS"), value(i, "STAGED")});
    return all;
  }
  // Writes each file with its own name plus a newline as content, then stages everything and
  // commits. The named files therefore start tracked and unchanged.
  void commit_files(const std::vector<std::string>& files) {
    for (const std::string& file : files) test::write_file(scratch / ("repository/" + file), file + "\n");
    test::git_output(repository, {"add", "."});
    test::git_output(repository, {"commit", "-q", "-m", "files"});
  }

  // Owns the scratch directory; declared first because repository is derived from it.
  test::ScratchDir scratch;
  std::string repository = scratch / "repository";
  test::ModuleHost rvcfuncs;
};

// The entries the list holds for each line of `git status --porcelain`: a
// change in the index and one in the working tree give one entry each, in
// the order the module makes them; the combinations it does not know give
// none.
std::vector<StatusRow> rows_from_porcelain(const std::string& porcelain) {
  // Only A, M, D and T are mapped. words.at throws on any other letter, so the input must come
  // from porcelain output with renames turned off, as the caller requests.
  const std::map<char, std::string> words = {{'A', "new"}, {'M', "modified"}, {'D', "deleted"}, {'T', "typechange"}};
  std::vector<StatusRow> rows;
  for (const std::string& line : test::lines_of(porcelain)) {
    // A porcelain line is two status columns, a blank, then the path, so the path starts at offset
    // 3. For example, "AM staged-new-modified" gives staged 'A', unstaged 'M' and path
    // "staged-new-modified".
    const char staged = line[0];
    const char unstaged = line[1];
    const std::string path = line.substr(3);
    if (staged == '?') {
      rows.push_back({path, "new", "FALSE"});
      continue;
    }
    // Both candidate rows are built up front. A blank column yields an empty status word, but the
    // single-change branches below push only the row for the non-blank column.
    const StatusRow in_index{path, staged != ' ' ? words.at(staged) : "", "TRUE"};
    const StatusRow in_tree{path, unstaged != ' ' ? words.at(unstaged) : "", "FALSE"};
    if (staged == ' ') {
      rows.push_back(in_tree);
    } else if (unstaged == ' ') {
      rows.push_back(in_index);
    } else if (staged == 'A' && (unstaged == 'M' || unstaged == 'D')) {
      rows.insert(rows.end(), {in_tree, in_index});  // the change in the tree first
    } else if (staged == 'M' && (unstaged == 'M' || unstaged == 'D')) {
      rows.insert(rows.end(), {in_index, in_tree});
    }
  }
  // The module lists in path order, untracked files among the others.
  std::stable_sort(rows.begin(), rows.end(), [](const StatusRow& a, const StatusRow& b) { return a.path < b.path; });
  return rows;
}

TEST_F(StatusList, MatchesGitStatusForATableOfFileStates) {
  // One file per state. The porcelain comparison uses --untracked-files=all, so each file inside
  // untracked-directory gets its own line. It also uses --no-renames, so the git mv shows as a
  // deletion plus a new file.
  commit_files({"modified", "deleted", "staged-modified", "staged-deleted", "renamed", "twice-modified",
                "modified-then-deleted"});
  const auto path = [this](const std::string& name) { return scratch / ("repository/" + name); };
  // ignored.log matches the .gitignore pattern and must produce neither an entry nor a note.
  test::write_file(path(".gitignore"), "*.log\n");
  test::write_file(path("ignored.log"), "ignored\n");
  test::write_file(path("untracked"), "new\n");
  std::filesystem::create_directories(path("untracked-directory/inner"));
  test::write_file(path("untracked-directory/one"), "1\n");
  test::write_file(path("untracked-directory/inner/two"), "2\n");
  test::write_file(path("modified"), "changed\n");
  std::filesystem::remove(path("deleted"));
  test::write_file(path("staged-new"), "new\n");
  test::write_file(path("staged-new-modified"), "new\n");
  test::write_file(path("staged-new-deleted"), "new\n");
  test::write_file(path("staged-modified"), "changed\n");
  test::write_file(path("twice-modified"), "changed\n");
  test::write_file(path("modified-then-deleted"), "changed\n");
  test::git_output(repository, {"add", "staged-new", "staged-new-modified", "staged-new-deleted", "staged-modified",
                                "twice-modified", "modified-then-deleted"});
  test::git_output(repository, {"rm", "-q", "staged-deleted"});
  test::git_output(repository, {"mv", "renamed", "renamed-to"});
  test::write_file(path("staged-new-modified"), "changed again\n");
  std::filesystem::remove(path("staged-new-deleted"));
  test::write_file(path("twice-modified"), "changed again\n");
  std::filesystem::remove(path("modified-then-deleted"));

  const vyn::CallOutcome built = status(repository);
  // Taken straight after the build, so notes holds exactly the notes the build wrote.
  const Lines notes = rvcfuncs.take_log();
  const std::vector<StatusRow> expected = rows_from_porcelain(
      test::git_output(repository, {"status", "--porcelain", "--untracked-files=all", "--no-renames"}));
  // The build's result is the number of entries it listed.
  ASSERT_EQ(built.result, static_cast<double>(expected.size()));
  EXPECT_EQ(rows(static_cast<int>(expected.size())), expected);
  EXPECT_EQ(notes.size(), expected.size()) << "one note per entry";
  // The AM file's tree-change note must be followed at once by its index-change note, the same
  // order as its rows.
  const auto note_at =
      std::find(notes.begin(), notes.end(), "N:Entry: staged-new-modified. Staged: False. Status: Modified.");
  ASSERT_NE(note_at, notes.end());
  EXPECT_EQ(*(note_at + 1), "N:Entry: staged-new-modified. Staged: True. Status: New.");
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                          [](const std::string& note) { return note.find("ignored") != std::string::npos; }),
            0);
}

// A file whose changes in the index and the work tree make a combination
// outside the module's table has no entry at all: one taken out of the index
// but kept (`git rm --cached`), and ones whose kind changed in the work tree
// after they were staged (MT, AT, TT).
TEST_F(StatusList, AFileInACombinationOutsideTheTableHasNoEntry) {
  const auto path = [this](const std::string& name) { return scratch / ("repository/" + name); };
  commit_files({"unindexed", "modified-then-linked", "target"});
  // A committed symlink lets the test turn it into a file and stage that, then make it a link
  // again, giving TT.
  std::filesystem::create_symlink("target", path("link-then-file-then-link"));
  test::git(repository, {"add", "link-then-file-then-link"});
  test::git(repository, {"commit", "-q", "-m", "a link"});

  test::git(repository, {"rm", "-q", "--cached", "unindexed"});
  test::write_file(path("modified-then-linked"), "changed\n");
  test::write_file(path("new-then-linked"), "new\n");
  std::filesystem::remove(path("link-then-file-then-link"));
  test::write_file(path("link-then-file-then-link"), "a file\n");
  test::git(repository, {"add", "modified-then-linked", "new-then-linked", "link-then-file-then-link"});
  // Replaces each staged file with a symlink, so the work tree changes kind after staging.
  for (const std::string name : {"modified-then-linked", "new-then-linked", "link-then-file-then-link"}) {
    std::filesystem::remove(path(name));
    std::filesystem::create_symlink("target", path(name));
  }
  // Guards the setup: the assertions below only cover these combinations if git reports exactly
  // these lines.
  ASSERT_EQ(test::lines_of(test::git(repository, {"status", "--porcelain"})),
            (Lines{"TT link-then-file-then-link", "MT modified-then-linked", "AT new-then-linked", "D  unindexed",
                   "?? unindexed"}));

  // The build succeeds with 0 entries and writes no note.
  EXPECT_EQ(status(repository).result, 0);
  EXPECT_EQ(rvcfuncs.take_log(), Lines{}) << "no entry, so no note";
}

// A build on a clean tree still creates a list, only an empty one. GET of entry 1 then gives
// result 2 with return code 0, unlike the -2 and return code 1 of a key that has no list, and the
// output variable stays untouched.
TEST_F(StatusList, ACleanTreeGivesAnEmptyListThatHasNoEntryOne) {
  EXPECT_EQ(status(repository).result, 0);
  const vyn::CallOutcome outcome = get(1, repository, "PATH");
  EXPECT_EQ(outcome.result, 2);
  EXPECT_EQ(outcome.return_code, 0);
  EXPECT_TRUE(test::output_untouched(outcome));
}

TEST_F(StatusList, GetReadsAttributesInAnyCaseAndKeepsItsVariableOnABadIndex) {
  test::write_file(scratch / "repository/a", "a\n");
  test::write_file(scratch / "repository/b", "b\n");
  test::git_output(repository, {"add", "a"});
  // Staged a and untracked b give two entries, in path order.
  ASSERT_EQ(status(repository).result, 2);

  // The values show the rules: output padded with blanks up to the capacity and cut at it; a
  // fractional index such as 1.9 reads entry 1; attribute names match in any case and with
  // trailing blanks, but not as a prefix. An unknown name gives 1 with the variable blank-filled.
  // An index outside 1..2 gives 2 and leaves the variable untouched.
  test::expect_get_cases(
      {
          {1, "path", 8, "a       ", 0},
          {1, "Status  ", 8, "new     ", 0},
          {1, "STAGED", 6, "TRUE  ", 0},
          {2, "staged", 6, "FALSE ", 0},
          {1.9, "STATUS", 3, "new", 0},
          {2, "status", 2, "ne", 0},  // cut at the capacity
          {1, "PAT", 4, "    ", 1},   // a prefix of a name is no name
          {1, "BOGUS", 4, "    ", 1},
          {0, "PATH", 8, "", 2},
          {-1, "PATH", 8, "", 2},
          {3, "PATH", 8, "", 2},
      },
      [this](double index, const std::string& attribute, int64_t capacity) {
        return get(index, repository, attribute, capacity);
      });
  // GET calls write no notes, so the log still holds only the two notes of the build.
  EXPECT_TRUE(rvcfuncs.take_log().size() == 2) << "only the two notes of the build";
}

TEST_F(StatusList, KeysMatchWithTrailingBlanksButNotInAnotherCase) {
  test::write_file(scratch / "repository/a", "a\n");
  ASSERT_EQ(status(repository).result, 1);
  // Drops the build's note, so the check at 214 sees only the GET's note.
  rvcfuncs.take_log();

  EXPECT_EQ(value(1, "PATH"), "a");
  // Trailing blanks on the directory key still find the list.
  EXPECT_EQ(get(1, repository + "   ", "PATH").result, 0);

  std::string other_case = repository;
  // The scratch path ends in lowercase "repository", so the uppercased key is a different key and
  // finds no list.
  std::transform(other_case.begin(), other_case.end(), other_case.begin(), ::toupper);
  const vyn::CallOutcome outcome = get(1, other_case, "PATH");
  EXPECT_EQ(outcome.result, -2);
  EXPECT_EQ(outcome.return_code, 1);
  EXPECT_TRUE(test::output_untouched(outcome));
  EXPECT_EQ(rvcfuncs.take_log(), Lines{kNoList});
}

TEST_F(StatusList, FreeRemovesTheListOnceAndGetThenFindsNone) {
  // FREE on a key with no list gives 1; after a build it gives 0.
  EXPECT_EQ(rvcfuncs.call("GITFN_STATUSFREE", {repository}).result, 1) << "no list yet";
  EXPECT_EQ(get(1, repository, "PATH").return_code, 1) << "a GET before any build";
  ASSERT_EQ(status(repository).result, 0);
  rvcfuncs.take_log();

  // The trailing blank still matches the key, so this FREE removes the list and a second FREE
  // finds nothing.
  EXPECT_EQ(rvcfuncs.call("GITFN_STATUSFREE", {repository + " "}).result, 0);
  EXPECT_EQ(rvcfuncs.call("GITFN_STATUSFREE", {repository}).result, 1);
  EXPECT_TRUE(rvcfuncs.take_log().empty()) << "FREE writes nothing";
  const vyn::CallOutcome outcome = get(1, repository, "PATH");
  EXPECT_EQ(outcome.result, -2);
  EXPECT_EQ(outcome.return_code, 1);
  EXPECT_EQ(rvcfuncs.take_log(), Lines{kNoList});
}

TEST_F(StatusList, ListsOfTwoRepositoriesCoexistAndABuildReplacesItsOwn) {
  const std::string other = scratch / "other";
  test::make_repository(other);
  test::write_file(scratch / "repository/mine", "1\n");
  test::write_file(scratch / "other/theirs", "2\n");
  ASSERT_EQ(status(repository).result, 1);
  ASSERT_EQ(status(other).result, 1);
  // Reads both lists twice, to show that a GET does not consume or disturb either list.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(value(1, "PATH"), "mine");
    EXPECT_EQ(test::without_trailing_blanks(get(1, other, "PATH").outputs.at(0)), "theirs");
  }

  test::write_file(scratch / "repository/more", "3\n");
  // Rebuilding under the same key replaces the list: it now holds both files in path order. The
  // double FREE below shows no second list was left under that key.
  ASSERT_EQ(status(repository).result, 2);
  EXPECT_EQ(value(1, "PATH"), "mine");
  EXPECT_EQ(value(2, "PATH"), "more");
  EXPECT_EQ(rvcfuncs.call("GITFN_STATUSFREE", {repository}).result, 0);
  EXPECT_EQ(rvcfuncs.call("GITFN_STATUSFREE", {repository}).result, 1) << "one list per key";
}

TEST_F(StatusList, ADirectoryThatIsNoRepositoryLeavesTheEarlierListReadable) {
  test::write_file(scratch / "repository/a", "a\n");
  ASSERT_EQ(status(repository).result, 1);
  // Moving .git away leaves a directory that is no repository.
  std::filesystem::rename(scratch / "repository/.git", scratch / "git-away");
  rvcfuncs.take_log();

  // The failed build gives -2 with one git error note, but does not free the list built earlier
  // under this key.
  EXPECT_EQ(status(repository).result, -2);
  const Lines log = rvcfuncs.take_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], test::is_git_error());
  EXPECT_EQ(value(1, "PATH"), "a");
}

// Another git process holds the index's lock: the stat data of the index
// cannot be refreshed, but the status can be listed all the same, as git
// does, and the index is left to the process that holds it.
TEST_F(StatusList, ALockedIndexIsListedWithoutItsRefresh) {
  commit_files({"tracked", "touched"});
  test::write_file(scratch / "repository/tracked", "changed\n");
  test::write_file(scratch / "repository/untracked", "new\n");
  // The index's stat data of an unchanged file is out of date: a refresh
  // would write it.
  const std::string touched = scratch / "repository/touched";
  // Backdating touched by 24 hours makes the index's cached stat data stale. The content is
  // unchanged, so the file gets no entry, but a refresh would rewrite the index.
  std::filesystem::last_write_time(touched, std::filesystem::last_write_time(touched) - std::chrono::hours(24));
  // An index.lock file is how git marks the index as held by another process.
  test::write_file(scratch / "repository/.git/index.lock", "");
  // A snapshot of the index bytes, compared at 284 to show the module wrote nothing to the index.
  const std::string index = test::read_file(scratch / "repository/.git/index");

  const vyn::CallOutcome built = status(repository);
  EXPECT_EQ(built.result, 2);
  EXPECT_EQ(rvcfuncs.take_log(), (Lines{"N:Entry: tracked. Staged: False. Status: Modified.",
                                        "N:Entry: untracked. Staged: False. Status: New."}));
  EXPECT_EQ(rows(2), (std::vector<StatusRow>{{"tracked", "modified", "FALSE"}, {"untracked", "new", "FALSE"}}));
  EXPECT_EQ(test::read_file(scratch / "repository/.git/index"), index);
  // The module leaves the other process's lock in place.
  EXPECT_TRUE(std::filesystem::exists(scratch / "repository/.git/index.lock"));
}

// libgit2 takes a HEAD whose commit or tree it cannot read for an unborn one
// and lists every tracked file as newly staged; git says the object is bad.
// An unborn HEAD stays no error.
TEST_F(StatusList, AHeadThatNamesAnObjectThatCannotBeReadIsAnError) {
  commit_files({"tracked"});
  // The id of HEAD's tree, used to remove its object file in the first case.
  const std::string tree = test::rev_parse(repository, "HEAD^{tree}");
  const struct {
    const char* what;
    std::function<void()> break_head;
  } cases[] = {
      {"HEAD's tree missing",
       [&] {
         // A loose object lives at objects/<first two hex digits>/<rest>; removing it leaves
         // HEAD's commit naming a tree that cannot be read.
         std::filesystem::remove(scratch / ("repository/.git/objects/" + tree.substr(0, 2) + "/" + tree.substr(2)));
       }},
      {"a detached HEAD naming no object",
       [&] { test::write_file(scratch / "repository/.git/HEAD", std::string(40, 'e') + "\n"); }},
  };
  // The cases run in turn on one repository; the second overwrites HEAD, so it does not depend on
  // the first. Each case expects -2, one git error note, and no list for a following GET.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.break_head();
    EXPECT_EQ(status(repository).result, -2);
    const Lines log = rvcfuncs.take_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], test::is_git_error());
    EXPECT_EQ(get(1, repository, "PATH").result, -2) << "no list was built";
    // Drops the no-list note the GET just wrote, so the next case starts with an empty log.
    rvcfuncs.take_log();
  }

  // An unborn branch is no error: the tracked file in the index is listed as new and staged.
  test::write_file(scratch / "repository/.git/HEAD", "ref: refs/heads/unborn\n");
  EXPECT_EQ(status(repository).result, 1);
  EXPECT_EQ(rvcfuncs.take_log(), Lines{"N:Entry: tracked. Staged: True. Status: New."});
}

// Each case builds its own host with one git2 entry point hidden. A missing open gives -2 with a
// note. A missing list constructor gives -1, builds no list, and GET then gives -2. A missing
// foreach still builds an empty list, so GET gives 2.
TEST_F(StatusList, MissingEntryPointsNeverReachANullHandle) {
  test::write_file(scratch / "repository/a", "a\n");
  const struct {
    std::string hidden;
    double result;
    Lines log;
    double get_result;  // of entry 1 afterwards
  } cases[] = {
      {"git_repository_open", -2, {"E:The git2 module does not offer git_repository_open."}, -2},
      {"git_status_list_new", -1, {}, -2},  // no list is built
      {"git_status_foreach", 0, {}, 2},     // an empty list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    test::ModuleHost hidden(test::settings_with_git2({c.hidden}));
    EXPECT_EQ(hidden.call("GITFN_STATUS", {repository}).result, c.result);
    EXPECT_EQ(hidden.take_log(), c.log);
    EXPECT_EQ(hidden.call("GITFN_STATUS_GET", {1.0, repository, std::string("PATH"), test::variable()}).result,
              c.get_result);
    hidden.call("GITFN_STATUSFREE", {repository});
  }
}

TEST_F(StatusList, NoGit2LeavesMinusOneWithTheUnableNote) {
  vyn::HostSettings settings;
  // The result is preset to kSentinel, so reading -1 shows the call itself set it.
  settings.result_preset = kSentinel;
  test::ModuleHost nowhere(settings);
  EXPECT_EQ(nowhere.call("GITFN_STATUS", {repository}).result, -1);
  // Only the last log line is checked.
  EXPECT_EQ(nowhere.take_log().back(), "E:Unable to load libgit2 module.");
}

// ---------------------------------------------------------------------------
// The keys of every list.

// A directory whose passed length holds a NUL byte would name the directory
// before that byte, and so find and free that directory's lists: the GET and
// FREE functions of the status, commit and diff lists (GITFN_ and GIT_
// names, each module with lists of its own) and GIT_DIFF_TO_FILE refuse it
// (-1, one error) and every list stays as it was.
TEST(ListKeys, ADirectoryHoldingANulByteIsRefusedAndNoListChanges) {
  test::ScratchDir scratch;
  const std::string repository = scratch / "repository";
  test::make_repository(repository);
  const std::string old_id = test::rev_parse(repository, "HEAD");
  const std::string new_id = test::commit_file(repository, "a.txt", "a\n", "a");
  test::write_file(repository + "/untracked", "u\n");
  // The bytes of cut before its NUL are exactly the repository path, so a key cut at the NUL would
  // name the real lists.
  const std::string cut = repository + std::string(1, '\0') + "-other";
  const std::string refused = "E:The path '" + repository + "' is followed by a NUL byte: a path may not hold one.";

  // Each row names a build, GET and FREE function, the keys that follow the directory, an
  // attribute, and the expected value of entry 1.
  const struct {
    std::string build, get, free;
    std::vector<vyn::Value> more_keys;  // after the directory
    std::string attribute;
    std::string value;  // of entry 1
  } lists[] = {
      {"GITFN_STATUS", "GITFN_STATUS_GET", "GITFN_STATUSFREE", {}, "PATH", "untracked"},
      {"GIT_STATUS", "GIT_STATUS_GET", "GIT_STATUS_FREE", {}, "PATH", "untracked"},
      {"GITFN_COMMIT_LOG", "GITFN_COMMIT_GET", "GITFN_COMMITFREE", {}, "ID", new_id},
      {"GIT_COMMIT_LOG", "GIT_COMMIT_GET", "GIT_COMMIT_FREE", {}, "ID", new_id},
      {"GITFN_DIFF", "GITFN_DIFF_GET", "GITFN_DIFF_FREE", {old_id, new_id}, "FILE", "a.txt"},
      {"GIT_DIFF", "GIT_DIFF_GET", "GIT_DIFF_FREE", {old_id, new_id}, "FILE", "a.txt"},
  };
  // Builds the key arguments as build and FREE take them: the directory, then any further keys.
  const auto keys = [](const std::string& directory, const std::vector<vyn::Value>& more_keys) {
    std::vector<vyn::Value> arguments = {directory};
    arguments.insert(arguments.end(), more_keys.begin(), more_keys.end());
    return arguments;
  };
  // GET takes index 1.0 first, then the keys, then the attribute and a 64-byte output variable.
  const auto get_arguments = [&](const std::string& directory, const auto& list) {
    std::vector<vyn::Value> arguments = keys(directory, list.more_keys);
    arguments.insert(arguments.begin(), 1.0);
    arguments.insert(arguments.end(), {list.attribute, test::variable(64)});
    return arguments;
  };

  // Loads every built module, so both the GITFN_ and the GIT_ names resolve.
  test::ModuleHost host(test::settings_with_git2(), test::built_modules());
  // Every build must list at least one entry, so a cut key that was accepted would visibly read or
  // free a real list.
  for (const auto& list : lists) ASSERT_GT(host.call(list.build, keys(repository, list.more_keys)).result, 0);
  host.take_log();

  for (const auto& list : lists) {
    SCOPED_TRACE(list.build);
    // Each refused call gives -1 with return code 0, writes exactly the refused note, and leaves
    // the output untouched.
    const vyn::CallOutcome got = host.call(list.get, get_arguments(cut, list));
    EXPECT_EQ(got.return_code, 0);
    EXPECT_EQ(got.result, -1);
    EXPECT_TRUE(test::output_untouched(got));
    EXPECT_EQ(host.log(), Lines{refused});
    EXPECT_EQ(host.call(list.free, keys(cut, list.more_keys)).result, -1);
    EXPECT_EQ(host.log(), Lines{refused});
  }
  const std::string written = scratch / "a.diff";
  // GIT_DIFF_TO_FILE refuses the cut key too and creates no file.
  EXPECT_EQ(host.call("GIT_DIFF_TO_FILE", {1.0, cut, old_id, new_id, written}).result, -1);
  EXPECT_EQ(host.log(), Lines{refused});
  EXPECT_FALSE(test::exists(written));

  // Every list still reads its expected value, so no refused FREE reached the real key.
  for (const auto& list : lists) {
    SCOPED_TRACE(list.build);
    const vyn::CallOutcome got = host.call(list.get, get_arguments(repository, list));
    EXPECT_EQ(got.return_code, 0) << "the list is there";
    EXPECT_EQ(test::without_trailing_blanks(got.outputs.at(0)), list.value);
  }
}

}  // namespace
