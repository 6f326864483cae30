// Rebase and the operations on a stopped rebase, called directly as rvcreset
// calls them for GIT_REBASE and GIT_REBASE_OP, checked with the git command
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "library/gitfn.h"
#include "tests/git_repo.h"
#include "tests/rvcfuncs_calls.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace test {
namespace {

// upstream and main both grow from a base commit; HEAD is on main.
class Rebase : public RepositoryTest {
 protected:
  Rebase() {
    base = repo.commit_file("g.txt", "1\n2\n3\n", "base");
    calls.start(pmx_main);
  }
  // Upstream adds u.txt and sets line 2 of g.txt; main makes three commits,
  // the second of them `second_change` to g.txt when given.
  void grow(const std::string& upstream_line, std::optional<std::string> second_change = std::nullopt) {
    repo.git({"checkout", "-q", "-b", "upstream"});
    repo.write("u.txt", "u\n");
    repo.git({"add", "u.txt"});
    upstream = repo.commit_file("g.txt", "1\n" + upstream_line + "\n3\n", "upstream");
    repo.git({"checkout", "-q", "main"});
    mains.push_back(repo.commit_file("m1.txt", "m1\n", "m1"));
    mains.push_back(second_change ? repo.commit_file("g.txt", *second_change, "m2")
                                  : repo.commit_file("m2.txt", "m2\n", "m2"));
    mains.push_back(repo.commit_file("m3.txt", "m3\n", "m3"));
  }
  vyn::CallOutcome rebase(const std::string& branch, const std::string& onto, const std::string& name = "Rebaser") {
    return calls.call_callback(gitRebase, {repo.path(), branch, onto, name, text("rebaser@example.invalid")});
  }
  vyn::CallOutcome operation(const std::string& word, const std::string& branch = "main",
                             const std::string& name = "Rebaser") {
    return calls.call_callback(gitRebaseOp, {repo.path(), word, branch, name, text("rebaser@example.invalid")});
  }
  bool in_progress() { return exists(repo / ".git/rebase-merge"); }
  // The messages of the commits on main since upstream, oldest first.
  std::string replayed() { return repo.git({"log", "--reverse", "--format=%s", "upstream..main"}); }
  void expect_on_main_with_upstream() {
    EXPECT_EQ(repo.head_ref(), "refs/heads/main");
    EXPECT_EQ(repo.try_git({"merge-base", "--is-ancestor", "upstream", "main"}).status, 0);
    EXPECT_FALSE(in_progress());
  }

  std::string base;
  std::string upstream;
  std::vector<std::string> mains;
};

TEST_F(Rebase, ReplaysTheBranchOntoTheCommitAndMovesTheBranch) {
  grow("two");
  const vyn::CallOutcome outcome = rebase(mains[2], upstream);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase successful."});
  expect_on_main_with_upstream();
  EXPECT_EQ(repo.git({"log", "--reverse", "--format=%s|%an|%cn <%ce>", "upstream..main"}),
            "m1|Tester|Rebaser <rebaser@example.invalid>\n"
            "m2|Tester|Rebaser <rebaser@example.invalid>\n"
            "m3|Tester|Rebaser <rebaser@example.invalid>");
  EXPECT_EQ(repo.status(), "");
  EXPECT_EQ(repo.read("u.txt"), "u\n");
}

TEST_F(Rebase, AChangeAlreadyUpstreamIsPassedOver) {
  grow("two", "1\ntwo\n3\n");
  EXPECT_EQ(rebase(mains[2], upstream).result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase successful."});
  expect_on_main_with_upstream();
  EXPECT_EQ(replayed(), "m1\nm3");
}

TEST_F(Rebase, ABranchWithNothingToReplayMovesToTheCommit) {
  repo.git({"checkout", "-q", "-b", "upstream"});
  upstream = repo.commit_file("u.txt", "u\n", "upstream");
  repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(rebase(base, upstream).result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase successful."});
  EXPECT_EQ(repo.rev("main"), upstream);
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.status(), "");
}

TEST_F(Rebase, OnlyTheBranchHeadIsOnIsRebased) {
  grow("two");
  repo.git({"branch", "other", mains[1]});
  const struct {
    const char* what;
    bool detach;
    std::string branch;
    std::string error;
  } cases[] = {
      {"another branch's tip", false, mains[1],
       "E:Unable to rebase: " + mains[1] + " is not the tip of refs/heads/main, the branch HEAD is on."},
      {"detached HEAD", true, mains[2], "E:Unable to rebase: HEAD is not on a branch."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.detach) repo.git({"checkout", "-q", "--detach", "main"});
    EXPECT_EQ(rebase(c.branch, upstream).result, -1);
    EXPECT_EQ(calls.log(), Lines{c.error});
    EXPECT_EQ(repo.rev("main"), mains[2]);
    EXPECT_EQ(repo.rev("other"), mains[1]);
    EXPECT_FALSE(in_progress());
  }
}

TEST_F(Rebase, BadArgumentsChangeNothing) {
  grow("two");
  const struct {
    const char* what;
    std::string branch;
    std::string onto;
    const char* name;
  } cases[] = {
      {"branch not an id", "main", upstream, "Rebaser"},
      {"onto unknown", mains[2], std::string(40, 'e'), "Rebaser"},
      {"empty name", mains[2], upstream, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rebase(c.branch, c.onto, c.name).result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
    EXPECT_EQ(repo.rev("main"), mains[2]);
    EXPECT_FALSE(in_progress());
  }
}

TEST_F(Rebase, ARebaseInProgressIsNotBegunAgain) {
  grow("two");
  std::filesystem::create_directory(repo / ".git/rebase-merge");
  EXPECT_EQ(rebase(mains[2], upstream).result, -1);
  const Lines log = calls.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "E:An error occured while rebasing. Abort the rebase and try again.");
  EXPECT_THAT(log[1], is_git_error());
  EXPECT_EQ(repo.rev("main"), mains[2]);
}

// The refusal when another git process holds index.lock.
std::string index_locked(const std::string& repository) {
  return "E:Unable to rebase: the index is locked ('" + repository +
         "/.git/index.lock' exists); another git process may be at work in the repository.";
}

// The rebase takes the index's lock before libgit2 checks out the commit the
// rebase goes onto: another git process's index.lock refuses it with the
// work tree unchanged.
TEST_F(Rebase, ALockedIndexStopsItBeforeAnythingChanges) {
  grow("two");
  repo.write(".git/index.lock", "");
  EXPECT_EQ(rebase(mains[2], upstream).result, -1);
  EXPECT_EQ(calls.log(), Lines{index_locked(repo.path())});
  EXPECT_FALSE(in_progress());
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.rev("main"), mains[2]);
  EXPECT_FALSE(exists(repo / "u.txt"));
  EXPECT_EQ(repo.status(), "");
}

// ---------------------------------------------------------------------------
// A rebase stopped by a conflict in its second commit.

class StoppedRebase : public Rebase {
 protected:
  void SetUp() override {
    grow("upstream two", "1\nmain two\n3\n");
    const vyn::CallOutcome outcome = rebase(mains[2], upstream);
    ASSERT_EQ(outcome.result, -1);
    const Lines log = calls.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "E:An error occured while rebasing commit [" + mains[1] + "]. Check for conflicts.");
    EXPECT_EQ(log[1], "E:Your options are to abort the rebase or skip this commit and finish the rebase.");
    EXPECT_THAT(log[2], is_git_error());
    ASSERT_TRUE(in_progress());
    EXPECT_EQ(repo.head_ref(), "") << "HEAD is detached while the rebase is stopped";
    EXPECT_EQ(repo.rev("main"), mains[2]);
    // The stopped rebase's index, conflict and all, replaced the index and
    // released its lock.
    EXPECT_EQ(repo.git({"diff", "--name-only", "--diff-filter=U"}), "g.txt");
    EXPECT_FALSE(exists(repo / ".git/index.lock"));
  }
};

TEST_F(StoppedRebase, ContinueCommitsTheResolvedCommitAndTheRest) {
  repo.write("g.txt", "1\nresolved\n3\n");
  repo.git({"add", "g.txt"});
  EXPECT_EQ(operation("continue").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase finished."});
  expect_on_main_with_upstream();
  EXPECT_EQ(replayed(), "m1\nm2\nm3");
  EXPECT_EQ(repo.git({"show", "main:g.txt"}), "1\nresolved\n3");
  EXPECT_EQ(repo.status(), "");
}

TEST_F(StoppedRebase, ContinueWithTheConflictUnresolvedStopsAgain) {
  EXPECT_EQ(operation("CONTINUE").result, -1);
  const Lines log = calls.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "E:An error occured while rebasing commit [" + mains[1] + "]. Check for conflicts.");
  EXPECT_TRUE(in_progress());
  EXPECT_EQ(repo.rev("main"), mains[2]);
}

TEST_F(StoppedRebase, SkipDropsTheStoppedCommit) {
  EXPECT_EQ(operation("Skip  ").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase finished."});
  expect_on_main_with_upstream();
  EXPECT_EQ(replayed(), "m1\nm3");
  EXPECT_EQ(repo.read("g.txt"), "1\nupstream two\n3\n");
  EXPECT_EQ(repo.status(), "");
}

// SKIP and ABORT force the work tree and CONTINUE commits from the index,
// each under the index's lock: with another git process's index.lock each
// is refused before anything changes.
TEST_F(StoppedRebase, ALockedIndexStopsAnOperationBeforeAnythingChanges) {
  repo.write(".git/index.lock", "");
  const std::string g_txt = repo.read("g.txt");
  const std::string status = repo.status();
  const std::string head = repo.rev("HEAD");
  for (const char* word : {"SKIP", "ABORT", "CONTINUE"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(operation(word).result, -1);
    EXPECT_EQ(calls.log(), Lines{index_locked(repo.path())});
    EXPECT_TRUE(in_progress());
    EXPECT_EQ(repo.rev("HEAD"), head);
    EXPECT_EQ(repo.rev("main"), mains[2]);
    EXPECT_EQ(repo.read("g.txt"), g_txt);
    EXPECT_EQ(repo.status(), status);
  }
}

TEST_F(StoppedRebase, AbortPutsTheBranchBack) {
  EXPECT_EQ(operation("abort").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase aborted."});
  EXPECT_EQ(repo.rev("main"), mains[2]);
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.status(), "");
  EXPECT_FALSE(in_progress());
}

// Only the branch being rebased is set: any other would be force-set to the
// rebased commits, its own commits left on no branch. A name holding a NUL
// byte would be cut to the name before it, here the rebased branch.
TEST_F(StoppedRebase, EveryOperationRefusesABranchThatIsNotRebased) {
  repo.git({"branch", "wip", base});
  const std::string head = repo.rev("HEAD");
  const struct {
    std::string branch;
    std::string error;
  } branches[] = {
      {"wip", "E:'wip' is not the branch being rebased."},
      {"elsewhere", "E:'elsewhere' is not the branch being rebased."},
      {std::string("main\0-old", 9),
       "E:The branch name 'main' is followed by a NUL byte: a branch name may not hold one."},
  };
  for (const char* word : {"ABORT", "FINISH", "CONTINUE", "SKIP"}) {
    for (const auto& [branch, error] : branches) {
      SCOPED_TRACE(std::string(word) + " " + branch);
      EXPECT_EQ(operation(word, branch).result, -1);
      EXPECT_EQ(calls.log(), Lines{error});
      EXPECT_TRUE(in_progress());
      EXPECT_EQ(repo.rev("HEAD"), head);
      EXPECT_EQ(repo.head_ref(), "");
      EXPECT_EQ(repo.rev("wip"), base);
      EXPECT_EQ(repo.rev("elsewhere"), "");
      EXPECT_EQ(repo.rev("main"), mains[2]);
    }
  }
}

TEST_F(StoppedRebase, WordsAreCheckedAfterTheRebaseAndTheSignature) {
  EXPECT_EQ(operation("pause").result, -1);
  EXPECT_EQ(calls.log(),
            Lines{"E:PAUSE is an invalid operation. SKIP, CONTINUE, FINISH or ABORT are valid operations."});
  for (const char* word : {"ABORT", "SKIP", "pause"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(operation(word, "main", "").result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
    EXPECT_TRUE(in_progress());
  }
}

// A commit the rebase stopped before it could apply (a file of the work
// tree stood in its way) is not in the index when the user calls CONTINUE:
// committing the index would pass it over as already applied, and with it
// every later commit that builds on it.
TEST_F(Rebase, ContinueNeverPassesOverTheStoppedCommitUnapplied) {
  repo.git({"checkout", "-q", "-b", "upstream"});
  upstream = repo.commit_file("u.txt", "u\n", "upstream");
  repo.git({"checkout", "-q", "main"});
  mains.push_back(repo.commit_file("m1.txt", "m1\n", "c1"));
  repo.write("notes.txt", "notes\n");
  repo.git({"add", "notes.txt"});
  mains.push_back(repo.commit_file("g.txt", "1\nmain two\n3\n", "c2"));
  repo.git({"rm", "-q", "notes.txt"});
  repo.git({"commit", "-q", "-m", "c3"});
  mains.push_back(repo.rev("main"));
  repo.write("notes.txt", "untracked notes\n");
  ASSERT_EQ(rebase(mains[2], upstream).result, -1);
  ASSERT_TRUE(in_progress());

  std::filesystem::rename(repo / "notes.txt", scratch / "notes.txt");
  EXPECT_EQ(operation("CONTINUE").result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:The changes of commit [" + mains[1] +
                               "] are not in the index, so there is nothing to continue with: SKIP the commit, or "
                               "ABORT and rebase again."});
  EXPECT_TRUE(in_progress());
  EXPECT_EQ(repo.rev("main"), mains[2]);

  // Abandoned and begun again with the way clear, the rebase keeps them all.
  EXPECT_EQ(operation("ABORT").result, 0);
  EXPECT_EQ(rebase(mains[2], upstream).result, 0);
  expect_on_main_with_upstream();
  EXPECT_EQ(replayed(), "c1\nc2\nc3");
  EXPECT_EQ(repo.git({"show", "main:g.txt"}), "1\nmain two\n3");
}

// A rebase that records no branch (one begun on a detached HEAD, as this
// module's rebases once were): the branch that still names the commit
// whose history is rebased is the one taken.
TEST_F(StoppedRebase, ARebaseThatRecordsNoBranchTakesTheBranchAtItsCommit) {
  repo.write(".git/rebase-merge/head-name", "detached HEAD\n");
  repo.git({"branch", "wip", mains[1]});
  EXPECT_EQ(operation("ABORT", "wip").result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:'wip' is not the branch being rebased."});
  EXPECT_TRUE(in_progress());
  EXPECT_EQ(operation("ABORT", "main").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Rebase aborted."});
  EXPECT_EQ(repo.rev("main"), mains[2]);
  EXPECT_EQ(repo.rev("wip"), mains[1]);
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_FALSE(in_progress());
}

// A line end within the name or e-mail: libgit2 makes the signature, but a
// commit signed with it cannot be read back.
TEST_F(StoppedRebase, ASignatureThatCannotBeWrittenIsRefusedBeforeAnythingChanges) {
  const std::string head = repo.rev("HEAD");
  for (const char* name : {"Re\nbaser", "Re<baser>"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation("CONTINUE", "main", name).result, -1);
    EXPECT_EQ(calls.log().size(), 1u);
    EXPECT_TRUE(in_progress());
    EXPECT_EQ(repo.rev("HEAD"), head);
    EXPECT_EQ(repo.status(), "UU g.txt");
  }
  EXPECT_EQ(operation("SKIP", "main", "Re\nbaser").result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to sign with a name or e-mail that holds a line end."});

  EXPECT_EQ(operation("ABORT").result, 0);
  EXPECT_EQ(rebase(mains[2], upstream, "Re\nbaser").result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to sign with a name or e-mail that holds a line end."});
  EXPECT_FALSE(in_progress());
  EXPECT_EQ(repo.rev("main"), mains[2]);
  EXPECT_EQ(repo.status(), "");
}

TEST_F(Rebase, OperationsNeedARebaseInProgress) {
  grow("two");
  for (const char* word : {"ABORT", "pause"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(operation(word).result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
  }
  EXPECT_EQ(repo.rev("main"), mains[2]);
}

TEST(RebaseWithoutAnEntryPoint, NeverGoesOnWithoutWhatItNeeds) {
  const struct {
    const char* hidden;
    Lines log;
  } cases[] = {
      {"git_rebase_next",
       {"E:The git2 module does not offer git_rebase_next.",
        "E:An error occured while rebasing. Abort the rebase and try again."}},
      {"git_reference_symbolic_target", {"E:The git2 module does not offer git_reference_symbolic_target."}},
      // What sets the branch after the rebase is asked for before it begins:
      // libgit2's finish would already have moved the branch.
      {"git_reference_name", {"E:The git2 module does not offer git_reference_name."}},
      {"git_reference_create", {"E:The git2 module does not offer git_reference_create."}},
      {"git_reference_set_target", {"E:The git2 module does not offer git_reference_set_target."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    ScratchDir scratch;
    GitRepo repo(scratch / "repo");
    repo.commit_file("a.txt", "a\n", "base");
    repo.git({"checkout", "-q", "-b", "upstream"});
    const std::string upstream = repo.commit_file("u.txt", "u\n", "upstream");
    repo.git({"checkout", "-q", "main"});
    const std::string main = repo.commit_file("m.txt", "m\n", "main");
    ModuleHost calls(settings_with_git2({c.hidden}));
    calls.start(pmx_main);
    const vyn::CallOutcome outcome =
        calls.call_callback(gitRebase, {repo.path(), main, upstream, text("R"), text("r@example.invalid")});
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(calls.log(), c.log);
    EXPECT_EQ(repo.rev("main"), main);
  }
}

}  // namespace
}  // namespace test
