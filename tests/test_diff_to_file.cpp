// The diff output to a file (GIT_DIFF_TO_FILE), which only a category
// module registers: its callback linked into the test and called against a
// stand-in host, on diff lists the same linked code builds.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/gitfn.h"
#include "tests/list_support.h"

// Tests the diff-to-file callback that is linked into the test program, driven through a
// ModuleHost that loads no module. The fixture builds a repository whose HEAD gains a second
// commit adding two files. Each test first makes a diff list with gitDiff, then has gitDiffToFile
// write one entry by its index, and compares the file with that entry's DIFF_CONTENT read through
// gitDiffGet. The test host records file service calls and log lines, and it can inject failing
// codes or remove the task, so the tests can check the assign, open, write, close sequence and
// each error path.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::kSentinel;
using test::Lines;

class DiffToFile : public ::testing::Test {
 protected:
  // The module must be started before any callback runs. The second commit adds a.txt and b.txt,
  // so the diff from first to second has two entries, and gitDiff returns 2 in the tests.
  DiffToFile() {
    linked.start(pmx_main);
    test::make_repository(repository);
    first = test::rev_parse(repository, "HEAD");
    // The double quotes in a's line end up in its diff content, so the comparison also covers text
    // that holds quote characters.
    test::write_file(scratch / "repository/a.txt", "a \"quoted\" line\n");
    test::write_file(scratch / "repository/b.txt", "b\n");
    test::git_output(repository, {"add", "."});
    test::git_output(repository, {"commit", "-q", "-m", "two files"});
    second = test::rev_parse(repository, "HEAD");
  }
  // The lists live in the linked code, beyond this host: the test leaves
  // none behind.
  ~DiffToFile() override { linked.call_callback(gitDiffFree, {repository, first, second}); }

  // Only the first commit id is a parameter, so a test can vary how that id is written while the
  // second id is passed as the fixture holds it.
  vyn::CallOutcome to_file(double index, const std::string& commit1, const std::string& path) {
    return linked.call_callback(gitDiffToFile, {index, repository, commit1, second, path});
  }
  // The content is read into an output variable, which is padded with blanks to its capacity.
  // Trailing blanks are stripped here so the text can be compared with the bytes written to the
  // file.
  std::string content(double index) {
    const vyn::CallOutcome got = linked.call_callback(
        gitDiffGet, {index, repository, first, second, std::string("DIFF_CONTENT"), test::variable()});
    return test::without_trailing_blanks(got.outputs.at(0));
  }

  // scratch must stay declared before repository and written, because their initialisers use it
  // and members are initialised in declaration order.
  test::ScratchDir scratch;
  std::string repository = scratch / "repository";
  std::string written = scratch / "diff.out";
  std::string first;
  std::string second;
  // No module is loaded: the callbacks are those of the code linked in.
  test::ModuleHost linked{test::settings_with_git2(), {}};
};

TEST_F(DiffToFile, WritesTheEntryAsOneRecord) {
  // gitDiff's result is the number of entries in the list it builds.
  ASSERT_EQ(linked.call_callback(gitDiff, {repository, first, second}).result, 2);
  for (double index : {1.0, 2.0}) {
    const vyn::CallOutcome outcome = to_file(index, first, written);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.return_code, 0);
    EXPECT_EQ(test::read_file(written), content(index));
  }
  // Each write runs its own assign, open, write, close sequence, so the two entries give those
  // four calls twice.
  EXPECT_EQ(linked.host.file_calls(), (Lines{"assign", "open", "write", "close", "assign", "open", "write", "close"}));
  EXPECT_TRUE(test::log_lines(linked.host).empty());
}

TEST_F(DiffToFile, FindsTheListWhateverTheCaseOfTheIds) {
  ASSERT_EQ(linked.call_callback(gitDiff, {repository, first, second}).result, 2);
  std::string upper = first;
  // The id is upper-cased and two blanks are appended, yet the lookup at 69 still finds the list
  // built from the lowercase id. Ids are therefore matched ignoring case and trailing blanks.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(to_file(2, upper + "  ", written).result, 0);
  EXPECT_EQ(test::read_file(written), content(2));
}

TEST_F(DiffToFile, WithoutAListFailsNamingGitDiff) {
  // No gitDiff has run, so there is no list. The call sets its result to -1 while the host return
  // code stays 0, and it logs the error before any file service is called.
  const vyn::CallOutcome outcome = to_file(1, first, written);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.return_code, 0);
  EXPECT_EQ(test::log_lines(linked.host),
            Lines{"E:Could not find any diff objects. Run GIT_DIFF between two commits prior "
                  "to obtaining data from diff objects."});
  EXPECT_TRUE(linked.host.file_calls().empty());
}

TEST_F(DiffToFile, AnIndexThatNamesNoEntryFailsWithoutWriting) {
  ASSERT_EQ(linked.call_callback(gitDiff, {repository, first, second}).result, 2);
  // Entry indexes start at 1: 0, a negative index and 3 (one past the two entries) each name no
  // entry.
  for (double index : {0.0, -1.0, 3.0}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(to_file(index, first, written).result, -1);
  }
  EXPECT_TRUE(linked.host.file_calls().empty());
  EXPECT_FALSE(test::exists(written));
}

TEST_F(DiffToFile, AFailedStepOfTheFileSequenceFailsTheCall) {
  ASSERT_EQ(linked.call_callback(gitDiff, {repository, first, second}).result, 2);
  // Each case uses a fresh host, so the injected code and the recorded calls start empty for every
  // step. The failing step's code is reported exactly once.
  constexpr int32_t kFailure = -77;
  const struct {
    const char* step;
    vyn::FileServiceCodes codes;
    Lines calls;
  } cases[] = {
      {"assign", {.assign = kFailure}, {"assign"}},
      {"open", {.open = kFailure}, {"assign", "open"}},
      // A file that was opened is closed after a failed write too.
      {"write", {.write = kFailure}, {"assign", "open", "write", "close"}},
      {"close", {.close = kFailure}, {"assign", "open", "write", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    test::ModuleHost failing(test::settings_with_git2(), {});
    failing.start(pmx_main);
    failing.host.inject_file_codes(c.codes);
    // The call runs against a host on which gitDiff never ran, and it still reaches the file
    // steps. The diff list is kept by the linked code itself, not by the host.
    EXPECT_EQ(failing.call_callback(gitDiffToFile, {1.0, repository, first, second, written}).result, -1);
    EXPECT_EQ(failing.host.file_calls(), c.calls);
    EXPECT_EQ(failing.host.reported_codes(), std::vector<int32_t>{kFailure});
  }
  // pmx_main keeps the context it is given, so the last failing host's start left the linked code
  // pointing at a host that is now destroyed. Restarting with linked makes it current again before
  // the destructor calls gitDiffFree.
  linked.start(pmx_main);
}

TEST_F(DiffToFile, RefusesAPathWithANulByteAndNeedsATask) {
  ASSERT_EQ(linked.call_callback(gitDiff, {repository, first, second}).result, 2);
  // The path's length runs past the embedded NUL, which would cut the path short. The call rejects
  // it with a logged error, before any file call.
  EXPECT_EQ(to_file(1, first, written + std::string(1, '\0') + ".txt").result, -1);
  EXPECT_EQ(test::log_lines(linked.host), Lines{"E:The output file path contains a NUL byte."});
  // Once the host has no task, the call fails without calling any file service, so the file is
  // never created.
  linked.host.set_no_task(true);
  EXPECT_EQ(to_file(1, first, written).result, -1);
  EXPECT_TRUE(linked.host.file_calls().empty());
  EXPECT_FALSE(test::exists(written));
}

}  // namespace
