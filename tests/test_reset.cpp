// Reset of HEAD's branch and of one file through rvcfuncs, checked with the
// git command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/git_repo.h"
#include "tests/rvcfuncs_calls.h"

namespace test {
namespace {

// Two commits of a.txt; the work tree holds a third version, staged.
class Reset : public RepositoryTest {
 protected:
  Reset() {
    first = repo.commit_file("a.txt", "one\n", "first");
    second = repo.commit_file("a.txt", "two\n", "second");
    repo.write("a.txt", "three\n");
    repo.git({"add", "a.txt"});
  }
  vyn::CallOutcome reset(const std::string& commit, const std::string& type) {
    return call_on_repository("GITFN_RESET", {commit, type});
  }
  std::string first;
  std::string second;
};

TEST_F(Reset, TheTypeWordChoosesWhatIsReset) {
  const struct {
    const char* word;
    const char* shown;
    const char* status;
    const char* work_tree;
  } cases[] = {
      {"soft", "SOFT", "M  a.txt", "three\n"},
      {"Mixed", "MIXED", " M a.txt", "three\n"},
      {"HARD", "HARD", "", "one\n"},
      {"hard   ", "HARD   ", "", "one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    repo.git({"reset", "-q", "--hard", second});
    repo.write("a.txt", "three\n");
    repo.git({"add", "a.txt"});
    const vyn::CallOutcome outcome = reset(first, c.word);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(calls.log(), Lines{"N:" + std::string(c.shown) + " reset to commit:" + first + " successful."});
    EXPECT_EQ(repo.rev("main"), first);
    EXPECT_EQ(repo.head_ref(), "refs/heads/main");
    EXPECT_EQ(repo.status(), c.status);
    EXPECT_EQ(repo.read("a.txt"), c.work_tree);
  }
}

TEST_F(Reset, ABlankPaddedIdIsTheId) {
  EXPECT_EQ(reset(first + "   ", "SOFT").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:SOFT reset to commit:" + first + " successful."});
  EXPECT_EQ(repo.rev("main"), first);
}

TEST_F(Reset, FailuresChangeNothing) {
  const struct {
    const char* what;
    std::string commit;
    const char* type;
    Lines log;  // empty: libgit2's error
  } cases[] = {
      {"not hexadecimal", "not-an-id", "HARD", {}},
      {"unknown commit", std::string(40, 'e'), "HARD", {}},
      {"unknown type", first, "Medium ",
       {"E:MEDIUM  is an invalid reset type. SOFT, MIXED or HARD are valid reset types."}},
      {"empty type", first, "", {"E: is an invalid reset type. SOFT, MIXED or HARD are valid reset types."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const vyn::CallOutcome outcome = reset(c.commit, c.type);
    EXPECT_EQ(outcome.result, -1);
    if (c.log.empty()) {
      EXPECT_TRUE(only_a_git_error(calls.log()));
    } else {
      EXPECT_EQ(calls.log(), c.log);
    }
    EXPECT_EQ(repo.rev("main"), second);
    EXPECT_EQ(repo.status(), "M  a.txt");
  }
}

TEST_F(Reset, AFailedResetIsAFailure) {
  repo.write(".git/index.lock", "");
  const vyn::CallOutcome outcome = reset(first, "HARD");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_TRUE(only_a_git_error(calls.log()));
}

// ---------------------------------------------------------------------------
// Reset of one file.

class ResetFile : public RepositoryTest {
 protected:
  ResetFile() {
    std::filesystem::create_directory(repo / "dir");
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.write("dir/c.txt", "c\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "first"});
    repo.write("a.txt", "changed a\n");
    repo.write("b.txt", "changed b\n");
    repo.write("dir/c.txt", "changed c\n");
    repo.git({"add", "b.txt"});
    repo.write("new.txt", "new\n");
  }
  vyn::CallOutcome reset(const std::string& path) { return call_on_repository("GITFN_RESET_FILE", {path}); }
};

TEST_F(ResetFile, ThrowsAwayTheChangesOfOnePath) {
  const struct {
    const char* path;
    const char* status;
  } cases[] = {
      {"a.txt", "M  b.txt\n M dir/c.txt\n?? new.txt"},
      {"b.txt", " M dir/c.txt\n?? new.txt"},
      {"dir/c.txt", "?? new.txt"},
      {"new.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const vyn::CallOutcome outcome = reset(c.path);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(calls.log(), Lines{"N:" + std::string(c.path) + " reset successfully."});
    EXPECT_EQ(repo.status(), c.status);
  }
  EXPECT_EQ(repo.read("a.txt"), "a\n");
  EXPECT_FALSE(exists(repo / "new.txt"));
}

TEST_F(ResetFile, APathIsNeverAPattern) {
  for (const char* path : {"*", "*.txt", "?.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(reset(path).result, 0);
    EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n M dir/c.txt\n?? new.txt");
  }
}

TEST_F(ResetFile, AnEmptyPathIsRefused) {
  const vyn::CallOutcome outcome = reset("");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to reset an empty path."});
  EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n M dir/c.txt\n?? new.txt");
}

}  // namespace
}  // namespace test
