// Branch create, delete, checkout and merge through rvcfuncs (the merge with
// its remote flag also directly, as rvcbrnch calls it for GIT_BRANCH_MERGE),
// checked with the git command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "library/gitfn.h"
#include "tests/git_repo.h"
#include "tests/rvcfuncs_calls.h"
#include "tests/small_disk.h"

// Declared for ModuleHost::start, which runs the module entry before callbacks are called
// directly.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace test {
namespace {

// main with two commits; feature branches off at the first.
class Branches : public RepositoryTest {
 protected:
  // first and second keep the ids of main's two commits for the cases.
  Branches() {
    first = repo.commit_file("a.txt", "one\n", "first");
    second = repo.commit_file("a.txt", "two\n", "second");
  }
  // The cases pass only the function's own arguments and leave the repository to
  // call_on_repository.
  vyn::CallOutcome call(const char* function, Args arguments) { return call_on_repository(function, arguments); }
  std::string first;
  std::string second;
};

TEST_F(Branches, NewBranchStartsAtACommitOrAReference) {
  // A padded id is taken without its trailing blanks. "refs/heads/main" and "HEAD" both resolve to
  // second, the tip of main.
  const struct {
    const char* branch;
    std::string start;
    // A reference to first or second, members that outlive the array.
    const std::string& expected;
  } cases[] = {
      {"from-id", first, first},
      {"from-padded-id", first + "  ", first},
      {"from-branch", "refs/heads/main", second},
      {"from-head", "HEAD", second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.branch);
    const vyn::CallOutcome outcome = call("GITFN_NEW_BRANCH", {c.start, text(c.branch), 0.0});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(calls.log(), Lines{"N:Branch \"" + std::string(c.branch) + "\" successfully created."});
    EXPECT_EQ(repo.rev(std::string("refs/heads/") + c.branch), c.expected);
  }
}

TEST_F(Branches, AnExistingBranchIsReplacedOnlyWhenForced) {
  repo.git({"branch", "feature", first});
  // Without force an existing branch is an error and keeps its commit.
  EXPECT_EQ(call("GITFN_NEW_BRANCH", {second, text("feature"), 0.0}).result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  EXPECT_EQ(repo.rev("feature"), first);
  // 1.5 replaces the branch as 1 does. The branch is reset to first each time so that the move
  // shows.
  for (double force : {1.0, 1.5}) {
    repo.git({"branch", "-f", "feature", first});
    EXPECT_EQ(call("GITFN_NEW_BRANCH", {second, text("feature"), force}).result, 0);
    EXPECT_EQ(repo.rev("feature"), second);
  }
}

TEST_F(Branches, NewBranchNeedsAStartPoint) {
  // "main" is refused although that branch exists: the start point must be a commit id or a full
  // name such as refs/heads/main or HEAD.
  for (const char* start : {"no-such-reference", "main", ""}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(call("GITFN_NEW_BRANCH", {text(start), text("feature"), 0.0}).result, -1);
    EXPECT_EQ(calls.log(),
              Lines{"E:Unable to create branch 'feature'. A valid commit id or reference name is required."});
  }
  // Forty 'e's have the form of a commit id but name no object, which gives libgit2's error
  // instead of the call's own.
  EXPECT_EQ(call("GITFN_NEW_BRANCH", {std::string(40, 'e'), text("feature"), 0.0}).result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  // None of the failed calls made a branch, so only main is listed.
  EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "main");
}

// A new branch's name is checked as git checks it (`git check-ref-format
// --branch` gives git's verdict), before anything is made: a refused name
// leaves `git show-ref` as it was, where libgit2 alone would have made
// another name of it. A NUL byte, which git cannot even be given, would cut
// the name short.
TEST_F(Branches, NewBranchTakesOnlyANameGitTakes) {
  // Names git rejects are refused by the call's own check and message. Only the marked ones get
  // libgit2's error instead. Whether success is expected is decided by git's verdict, not by the
  // table.
  const struct {
    std::string name;
    bool libgit2_refuses;  // with its own error
  } cases[] = {
      {"/etc/passwd", false}, {"a//b", false},       {"trailing/", false}, {"x.lock", false},
      {"bad..name", false},   {"with blank", false}, {"", false},          {".hidden", false},
      {"HEAD", true},         {"-x", true},          {"ok/nested", false}, {"@", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = repo.git({"show-ref"});
    // check-ref-format gives git's verdict for each name, and the expected outcome follows from
    // it.
    const bool git_takes = repo.try_git({"check-ref-format", "--branch", c.name}).status == 0;
    const vyn::CallOutcome outcome = call("GITFN_NEW_BRANCH", {text("HEAD"), c.name, 0.0});
    if (git_takes) {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(repo.rev("refs/heads/" + c.name), second);
      continue;
    }
    EXPECT_EQ(outcome.result, -1);
    if (c.libgit2_refuses) {
      EXPECT_THAT(calls.log(), only_a_git_error());
    } else {
      EXPECT_EQ(calls.log(), Lines{"E:Unable to create branch '" + c.name + "': the name is not a valid branch name."});
    }
    // An unchanged show-ref output shows that nothing was made for a refused name.
    EXPECT_EQ(repo.git({"show-ref"}), before);
  }
  // Seven bytes: "topic", a NUL, then "x". The message quotes only the part before the NUL, and no
  // branch topic exists afterwards.
  EXPECT_EQ(call("GITFN_NEW_BRANCH", {text("HEAD"), std::string("topic\0x", 7), 0.0}).result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to create branch 'topic': the name is not a valid branch name."});
  EXPECT_EQ(repo.rev("refs/heads/topic"), "");
}

// The other branch functions refuse a name holding a NUL byte, which would
// name the branch before it: nothing is deleted, checked out or merged.
// feature is one commit ahead of main.
TEST_F(Branches, ANameWithANulByteIsRefused) {
  // main goes back to first, so that feature at second is one commit ahead and a merge would
  // change something.
  repo.git({"reset", "-q", "--hard", first});
  // Twelve bytes: "feature", a NUL, then "-old". The refusal names only the part before the NUL.
  const std::string cut("feature\0-old", 12);
  const struct {
    const char* function;
    Args arguments;
  } cases[] = {
      {"GITFN_DEL_BRANCH", {cut}},
      {"GITFN_CO_BRANCH", {cut}},
      {"GITFN_MRG_BRANCH", {cut, text("Ann"), text("ann@example.com")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // feature is put back before every case, so a call that wrongly went ahead would find it
    // there.
    repo.git({"update-ref", "refs/heads/feature", second});
    const std::string before = repo.git({"show-ref"});
    EXPECT_EQ(call(c.function, c.arguments).result, -1);
    EXPECT_EQ(calls.log(),
              Lines{"E:The branch name 'feature' is followed by a NUL byte: a branch name may not hold one."});
    EXPECT_EQ(repo.git({"show-ref"}), before);
    EXPECT_EQ(repo.head_ref(), "refs/heads/main");
    EXPECT_EQ(repo.status(), "");
  }
}

TEST_F(Branches, DeleteTakesALocalOrARemoteTrackingBranch) {
  const struct {
    // Among these cases only the flag 1 picks the remote-tracking branch, named as origin/feature.
    // No flag, 0 and 2 all delete the local branch.
    std::optional<double> remote_flag;
    const char* name;
    const char* deleted;
    const char* kept;
  } cases[] = {
      {std::nullopt, "feature", "refs/heads/feature", "refs/remotes/origin/feature"},
      {0.0, "feature", "refs/heads/feature", "refs/remotes/origin/feature"},
      {2.0, "feature", "refs/heads/feature", "refs/remotes/origin/feature"},
      {1.0, "origin/feature", "refs/remotes/origin/feature", "refs/heads/feature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted);
    // Both references are reset to first each time, so the one kept can be checked against it.
    repo.git({"update-ref", "refs/heads/feature", first});
    repo.git({"update-ref", "refs/remotes/origin/feature", first});
    Args arguments = {text(c.name)};
    if (c.remote_flag) arguments.push_back(*c.remote_flag);
    EXPECT_EQ(call("GITFN_DEL_BRANCH", arguments).result, 0);
    EXPECT_EQ(calls.log(), Lines{"N:Branch \"" + std::string(c.name) + "\" successfully deleted."});
    EXPECT_EQ(repo.rev(c.deleted), "");
    EXPECT_EQ(repo.rev(c.kept), first);
  }
}

TEST_F(Branches, DeleteRefusesTheCurrentBranchAndAMissingOne) {
  // The current branch and a missing one both end in libgit2's error, and main keeps its tip.
  for (const char* name : {"main", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call("GITFN_DEL_BRANCH", {text(name)}).result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
  }
  EXPECT_EQ(repo.rev("main"), second);
}

TEST_F(Branches, CheckoutWritesTheBranchsTreeAndAttachesHead) {
  repo.git({"branch", "feature", first});
  EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Branch \"feature\" successfully checked out."});
  EXPECT_EQ(repo.head_ref(), "refs/heads/feature");
  EXPECT_EQ(repo.read("a.txt"), "one\n");
  EXPECT_EQ(repo.status(), "");
}

TEST_F(Branches, CheckoutTakesTheBranchOverATagOfTheSameName) {
  repo.git({"branch", "feature", first});
  repo.git({"tag", "feature", second});
  // HEAD is detached at second, the tag's commit, so attaching to feature must also write first's
  // tree.
  repo.git({"checkout", "-q", "--detach", second});
  EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, 0);
  EXPECT_EQ(repo.head_ref(), "refs/heads/feature");
  EXPECT_EQ(repo.read("a.txt"), "one\n");
  EXPECT_EQ(repo.status(), "") << "the work tree is the branch's";
}

TEST_F(Branches, CheckoutRefusesANameWithoutALocalBranch) {
  // origin/main and v1 name commits, not local branches.
  repo.git({"update-ref", "refs/remotes/origin/main", first});
  repo.git({"tag", "v1", first});
  repo.git({"branch", "feature", first});
  // Revision syntax names a commit or a tree, never a branch to attach HEAD
  // to: refused before the work tree changes.
  for (const char* name : {"origin/main", "v1", "missing", "", "main~1", "main^", "feature@{0}", "feature^{tree}"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call("GITFN_CO_BRANCH", {text(name)}).result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
    EXPECT_EQ(repo.head_ref(), "refs/heads/main");
    EXPECT_EQ(repo.read("a.txt"), "two\n");
  }
}

TEST_F(Branches, CheckoutKeepsLocalChanges) {
  repo.git({"branch", "feature", first});
  // An uncommitted edit that the switch would overwrite makes the checkout fail with libgit2's
  // error, and the edit stays.
  repo.write("a.txt", "local\n");
  EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.read("a.txt"), "local\n");
}

// git checkout refuses a switch that would lose a change staged in the
// index, even when the work tree holds HEAD's version again.
TEST_F(Branches, CheckoutKeepsStagedChanges) {
  repo.git({"checkout", "-q", "-b", "feature", first});
  repo.commit_file("b.txt", "feature b\n", "b on feature");
  repo.git({"checkout", "-q", "main"});
  // '%' marks where each case's path is put into the refusal.
  const std::string lost =
      "E:Unable to check out branch 'feature': the change staged in '%' would be lost; commit or "
      "unstage it first.";
  const struct {
    const char* what;
    std::function<void()> stage;
    double result;
    const char* path;  // named in the refusal
    const char* status;
  } cases[] = {
      {"a change, the work tree put back",
       [&] {
         repo.write("a.txt", "STAGED WORK\n");
         repo.git({"add", "a.txt"});
         repo.write("a.txt", "two\n");
       },
       -1, "a.txt", "MM a.txt"},
      {"a deletion",
       [&] {
         repo.git({"rm", "-q", "--cached", "a.txt"});
       },
       -1, "a.txt", "D  a.txt\n?? a.txt"},
      {"a new file the branch has too",
       [&] {
         repo.write("b.txt", "mine\n");
         repo.git({"add", "b.txt"});
         std::filesystem::remove(repo / "b.txt");
       },
       -1, "b.txt", "AD b.txt"},
      {"a new file the branch leaves alone",
       [&] {
         repo.write("c.txt", "mine\n");
         repo.git({"add", "c.txt"});
       },
       0, nullptr, "A  c.txt"},
      {"the branch's own version",
       [&] {
         repo.write("a.txt", "one\n");
         repo.git({"add", "a.txt"});
       },
       0, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a forced checkout of main and a cleaned work tree, so no earlier
    // staging carries over.
    repo.git({"checkout", "-q", "-f", "main"});
    repo.git({"clean", "-q", "-f"});
    c.stage();
    // The index listing is taken before the call, so a refused checkout can be shown to leave the
    // index unchanged.
    const std::string staged = repo.git({"ls-files", "-s"});
    EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, c.result);
    if (c.path != nullptr) {
      std::string refusal = lost;
      // Example: in the first case '%' becomes "a.txt".
      refusal.replace(refusal.find('%'), 1, c.path);
      EXPECT_EQ(calls.log(), Lines{refusal});
      EXPECT_EQ(repo.head_ref(), "refs/heads/main");
      EXPECT_EQ(repo.git({"ls-files", "-s"}), staged) << "the index is as it was";
    } else {
      EXPECT_EQ(repo.head_ref(), "refs/heads/feature");
    }
    // The short status after the call. Where the switch succeeded, the staged file is still staged
    // on feature.
    EXPECT_EQ(repo.status(), c.status);
  }
}

// Where the branch has exactly the version staged in the index, git switches
// and keeps the staged state and any edit made on top of it in the work
// tree. Each state is made once more in a copy, where git switches; the
// checkout must end as git does, refusals included.
TEST_F(Branches, CheckoutEndsAsGitSwitchWhereTheBranchHasTheStagedVersion) {
  // feature gains three files that main lacks, one with a blank in its name and one in nested
  // directories.
  repo.git({"checkout", "-q", "-b", "feature", first});
  for (const char* file : {"n.txt", "with blank.txt", "sub/dir/n.txt"}) repo.write(file, "feature\n");
  repo.git({"add", "."});
  repo.git({"commit", "-q", "-m", "new files on feature"});
  repo.git({"checkout", "-q", "main"});
  const struct {
    const char* file;
    const char* staged;     // null: none, the file untracked
    const char* work_tree;  // written after staging
    bool switches;
  } cases[] = {
      {"n.txt", "feature\n", "feature\n", true},
      {"with blank.txt", "feature\n", "feature\n", true},
      {"sub/dir/n.txt", "feature\n", "feature\n", true},
      {"n.txt", "feature\n", "feature\nedited\n", true},
      {"a.txt", "one\n", "one\nedited\n", true},
      // git refuses these.
      {"n.txt", "mine\n", "mine\n", false},
      {"a.txt", "staged\n", "staged\nedited\n", false},
      {"n.txt", nullptr, "feature\n", false},
  };
  // Each case gets its own numbered copy, so git's switch in one copy cannot reach another case.
  int copies = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.staged != nullptr ? " staged " + std::string(c.staged) : " untracked") +
                 " then " + c.work_tree);
    repo.git({"checkout", "-q", "-f", "main"});
    repo.git({"clean", "-q", "-f", "-d"});
    if (c.staged != nullptr) {
      repo.write(c.file, c.staged);
      repo.git({"add", "--", c.file});
    }
    repo.write(c.file, c.work_tree);
    // The copy is taken after staging and writing, so git switch sees the same state the call
    // does.
    const std::string copy = scratch / ("copy" + std::to_string(++copies));
    copy_repository(repo.path(), copy);
    const bool git_switched = try_git(copy, {"switch", "-q", "feature"}).status == 0;
    // The table is checked against git before the call is judged. A git that behaves otherwise
    // stops the test here.
    ASSERT_EQ(git_switched, c.switches);

    EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, c.switches ? 0 : -1);
    // The call must leave the repository as git's switch left the copy, refusals included.
    EXPECT_EQ(what_git_shows(repo.path()), what_git_shows(copy));
    EXPECT_EQ(repo.read(c.file), c.work_tree);
  }
}

TEST_F(Branches, CheckoutWithALockedIndexChangesNothing) {
  repo.git({"branch", "feature", first});
  // An empty index.lock is enough for the call to refuse, and the message quotes the lock's full
  // path.
  repo.write(".git/index.lock", "");
  EXPECT_EQ(call("GITFN_CO_BRANCH", {text("feature")}).result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to check out a branch: the index is locked ('" + repo.path() +
                               "/.git/index.lock' exists); another git process may be at work in the repository."});
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.read("a.txt"), "two\n");
}

// A local function called by name or, given its callback, directly.
struct LocalCall {
  // The registered name, also used as the trace label.
  const char* function;
  HostCallback callback;
  Args arguments;

  vyn::CallOutcome made_by(ModuleHost& calls) const {
    // A set callback is called directly; otherwise the function is called by its registered name.
    return callback != nullptr ? calls.call_callback(callback, arguments) : calls.call(function, arguments);
  }
};

// Every function of a local repository, by name or (the rebase functions,
// which rvcfuncs does not register) directly.
TEST(LocalFunctionsOutsideARepository, AreRefused) {
  ScratchDir scratch;
  ModuleHost calls;
  calls.start(pmx_main);
  // The scratch directory exists but holds no repository, so every call fails when opening it.
  const std::string directory = scratch.path();
  const LocalCall cases[] = {
      {"GITFN_IDX_ADD", nullptr, {directory, text("a.txt"), text("NEW")}},
      {"GITFN_IDX_REMOVE", nullptr, {directory, text("a.txt")}},
      {"GITFN_COMMIT", nullptr, {directory, text("HEAD"), text("n"), text("e"), text("m")}},
      {"GITFN_RESET", nullptr, {directory, std::string(40, 'e'), text("HARD")}},
      {"GITFN_RESET_FILE", nullptr, {directory, text("a.txt")}},
      {"GITFN_NEW_BRANCH", nullptr, {directory, text("HEAD"), text("b"), 0.0}},
      {"GITFN_DEL_BRANCH", nullptr, {directory, text("b")}},
      {"GITFN_CO_BRANCH", nullptr, {directory, text("b")}},
      {"GITFN_MRG_BRANCH", nullptr, {directory, text("b"), text("n"), text("e")}},
      {"gitRebase", gitRebase, {directory, text("a"), text("b"), text("n"), text("e")}},
      {"gitRebaseOp", gitRebaseOp, {directory, text("ABORT"), text("b"), text("n"), text("e")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const vyn::CallOutcome outcome = c.made_by(calls);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(calls.log(), Lines{"E:Unable to open local repository '" + directory + "'."});
  }
}

// The functions that work on the work tree, on a bare repository, which has
// none: libgit2 would hand some of them an empty index (a commit of no
// files, an index file made in the repository).
TEST(WorkTreeFunctionsOnABareRepository, AreRefusedBeforeAnythingChanges) {
  ScratchDir scratch;
  GitRepo source(scratch / "source");
  const std::string first = source.commit_file("a.txt", "one\n", "first");
  source.git({"branch", "feature"});
  const std::string second = source.commit_file("a.txt", "two\n", "second");
  const std::string bare = scratch / "bare.git";
  ASSERT_EQ(run({"git", "clone", "-q", "--bare", source.path(), bare}).status, 0);
  // Lists the references and every file under the bare repository, so a call that wrote an index
  // or a commit would change it.
  const auto state = [&bare] {
    return run({"git", "-C", bare, "for-each-ref"}).output + run({"find", bare, "-type", "f"}).output;
  };
  const std::string before = state();
  ModuleHost calls;
  calls.start(pmx_main);
  const LocalCall cases[] = {
      {"GITFN_IDX_ADD", nullptr, {bare, text("a.txt"), text("NEW")}},
      {"GITFN_IDX_REMOVE", nullptr, {bare, text("a.txt")}},
      {"GITFN_COMMIT", nullptr, {bare, text("HEAD"), text("n"), text("e@example.invalid"), text("m")}},
      {"GITFN_RESET_FILE", nullptr, {bare, text("a.txt")}},
      {"GITFN_CO_BRANCH", nullptr, {bare, text("feature")}},
      {"GITFN_MRG_BRANCH", nullptr, {bare, text("feature"), text("n"), text("e@example.invalid")}},
      {"gitRebase", gitRebase, {bare, second, first, text("n"), text("e@example.invalid")}},
      {"gitRebaseOp", gitRebaseOp, {bare, text("ABORT"), text("main"), text("n"), text("e@example.invalid")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const vyn::CallOutcome outcome = c.made_by(calls);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(calls.log(), Lines{"E:Unable to use '" + bare + "': it is a bare repository, without a work tree."});
    // Checked after every call: a refused call made no file and moved no reference.
    EXPECT_EQ(state(), before);
  }
}

// ---------------------------------------------------------------------------
// Branch merge.

// main and feature both from a first commit of a.txt.
class BranchMerge : public RepositoryTest {
 protected:
  BranchMerge() {
    // Three lines, so that main and feature can each change the middle one for the conflict test.
    first = repo.commit_file("a.txt", "one\ntwo\nthree\n", "first");
    // HEAD is left on feature. Tests switch back to main themselves or through diverge.
    repo.git({"checkout", "-q", "-b", "feature"});
  }
  // feature gains a commit, then main one: the branches diverge.
  void diverge(const std::string& theirs_file, const std::string& theirs, const std::string& ours_file,
               const std::string& ours) {
    feature = repo.commit_file(theirs_file, theirs, "on feature");
    repo.git({"checkout", "-q", "main"});
    main = repo.commit_file(ours_file, ours, "on main");
  }
  vyn::CallOutcome merge(const std::string& branch, const std::string& name = "Merger") {
    return call_on_repository("GITFN_MRG_BRANCH", {branch, name, text("merger@example.invalid")});
  }
  std::string first;
  std::string feature;
  std::string main;
};

TEST_F(BranchMerge, ABranchHeadAlreadyHasIsUpToDate) {
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("b.txt", "b\n", "ahead");
  const std::string before = repo.rev("main");
  // 1 means already up to date: main already holds feature's tip, so nothing changes.
  EXPECT_EQ(merge("feature").result, 1);
  EXPECT_EQ(calls.log(), Lines{"N:Repository is already up-to-date."});
  EXPECT_EQ(repo.rev("main"), before);
  EXPECT_EQ(repo.status(), "");
}

TEST_F(BranchMerge, ABranchAheadIsFastForwarded) {
  feature = repo.commit_file("b.txt", "b\n", "on feature");
  repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(merge("feature", "").result, 0) << "a fast-forward signs nothing";
  EXPECT_EQ(calls.log(), Lines{"N:Head has successfully been fastforwarded."});
  EXPECT_EQ(repo.rev("main"), feature);
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.status(), "");
  EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
}

TEST_F(BranchMerge, DivergedBranchesGetAMergeCommit) {
  diverge("b.txt", "b\n", "c.txt", "c\n");
  EXPECT_EQ(merge("feature").result, 0);
  EXPECT_EQ(calls.log(), Lines{"N:Merge 'feature' into current branch 'main' successful."});
  // The format prints the parents, author, committer and message separated by '|'. main's old tip
  // is the first parent, feature the second, and the given name signs as both author and
  // committer.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P|%an <%ae>|%cn <%ce>|%B", "main"}),
            main + " " + feature +
                "|Merger <merger@example.invalid>|Merger <merger@example.invalid>|Merge 'feature' into branch main");
  EXPECT_EQ(repo.status(), "");
  EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
}

TEST_F(BranchMerge, TheSecondParentIsTheBranchNotATagOfItsName) {
  diverge("b.txt", "b\n", "c.txt", "c\n");
  // A tag named feature points at first, yet the merge still takes refs/heads/feature.
  repo.git({"tag", "feature", first});
  EXPECT_EQ(merge("feature").result, 0);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P", "main"}), main + " " + feature);
}

TEST_F(BranchMerge, ConflictsAreListedWithThreeWayMarkers) {
  diverge("a.txt", "one\nfeature\nthree\n", "a.txt", "one\nmain\nthree\n");
  // -2 marks a conflict. a.txt gets markers for main, the ancestor and feature, the index holds
  // the conflict, and main keeps its tip.
  EXPECT_EQ(merge("feature").result, -2);
  EXPECT_EQ(calls.log(), Lines{"N:Conflict in file: a.txt"});
  EXPECT_EQ(repo.read("a.txt"),
            "one\n<<<<<<< main\nmain\n||||||| Ancestor\ntwo\n=======\nfeature\n>>>>>>> feature\nthree\n");
  EXPECT_EQ(repo.status(), "UU a.txt");
  EXPECT_EQ(repo.rev("main"), main);
  EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD")) << "the merge state is cleaned up";
}

// A signature libgit2 refuses, or one it makes with a line end within the
// name, with which the merge commit could not be written.
TEST_F(BranchMerge, ARefusedSignatureLeavesTheWorkTreeAlone) {
  diverge("b.txt", "b\n", "c.txt", "c\n");
  // Cases with an empty log expect libgit2's error. The line-end case is refused with the call's
  // own text.
  const struct {
    const char* name;
    Lines log;  // empty: libgit2's error
  } cases[] = {
      {"", {}},
      {"Mer<ger>", {}},
      {"Mer\nger", {"E:Unable to sign with a name or e-mail that holds a line end."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge("feature", c.name).result, -1);
    if (c.log.empty()) {
      EXPECT_THAT(calls.log(), only_a_git_error());
    } else {
      EXPECT_EQ(calls.log(), c.log);
    }
    // An empty status and no b.txt show that the merge stopped before any file was written.
    EXPECT_EQ(repo.status(), "");
    EXPECT_FALSE(exists(repo / "b.txt"));
    EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
    EXPECT_EQ(repo.rev("main"), main);
  }
}

TEST_F(BranchMerge, FailsWithoutABranchToMergeOrToMergeInto) {
  diverge("b.txt", "b\n", "c.txt", "c\n");
  EXPECT_EQ(merge("missing").result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());

  // With HEAD detached there is no branch to merge into.
  repo.git({"checkout", "-q", "--detach", "main"});
  EXPECT_EQ(merge("feature").result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  EXPECT_EQ(repo.rev("HEAD"), main);

  // A repository without commits has no branch to merge into either.
  GitRepo empty(scratch / "empty");
  EXPECT_EQ(calls.call("GITFN_MRG_BRANCH", {empty.path(), text("feature"), text("n"), text("e")}).result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
}

TEST_F(BranchMerge, TheRemoteFlagSelectsARemoteTrackingBranch) {
  // refs/heads/origin/feature and refs/remotes/origin/feature differ: the
  // log names which one was merged.
  diverge("b.txt", "b\n", "c.txt", "c\n");
  repo.git({"update-ref", "refs/remotes/origin/feature", feature});
  repo.git({"update-ref", "refs/heads/origin/feature", first});
  calls.start(pmx_main);
  // 1.0 and 1.9 select refs/remotes/origin/feature, which merges (0). 0, 2, -1 and no flag take
  // refs/heads/origin/feature at first, which main already holds (1).
  const struct {
    std::optional<double> flag;
    double result;
  } cases[] = {
      {1.0, 0}, {1.9, 0}, {0.0, 1}, {2.0, 1}, {-1.0, 1}, {std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag ? std::to_string(*c.flag) : "absent");
    // main is reset to its own tip, so every merge starts from the same state.
    repo.git({"reset", "-q", "--hard", main});
    Args arguments = {repo.path(), text("origin/feature"), text("Merger"), text("merger@example.invalid")};
    if (c.flag) arguments.push_back(*c.flag);
    EXPECT_EQ(calls.call_callback(gitBranchMerge, arguments).result, c.result);
    // main moves only when a merge commit was made.
    EXPECT_EQ(repo.rev("main") != main, c.result == 0);
  }
}

// With little room left the merge stops at another step at each room: the
// merge itself (-3, no merge state), the merge commit, which libgit2 may
// report as made though it wrote nothing (-1: the branch stays, the merge
// stays staged and MERGE_HEAD names the branch, so that a commit completes
// it), or nowhere (0: the merge commit is on the branch).
TEST(BranchMergeOnAFullDisk, SucceedsOnlyWithTheMergeCommitOnTheBranch) {
  ScratchDir scratch;
  // Mounting needs root. Without a tmpfs the test is skipped rather than failed.
  const SmallDisk disk(scratch / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
  const struct {
    std::uintmax_t room;
    double result;
  } cases[] = {{4096, -3}, {24576, -3}, {28672, -1}, {65536, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    // Each case makes its repository on the small disk afresh and removes it at the end, so every
    // fill starts from the same free space.
    GitRepo repo(scratch / "disk/repo");
    repo.commit_file("a.txt", "one\n", "first");
    repo.git({"checkout", "-q", "-b", "feature"});
    const std::string feature = repo.commit_file("b.txt", "bee\n", "on feature");
    repo.git({"checkout", "-q", "main"});
    const std::string main = repo.commit_file("c.txt", "sea\n", "on main");
    // The disk is filled after the repository is made, so only the merge finds it full.
    disk.fill_leaving(c.room);

    ModuleHost calls;
    const vyn::CallOutcome outcome =
        calls.call("GITFN_MRG_BRANCH", {repo.path(), text("feature"), text("Merger"), text("m@example.invalid")});
    // The disk is emptied right after the call, so the checks and git commands below have room.
    disk.empty();
    EXPECT_EQ(outcome.result, c.result);
    // Every outcome logs exactly one line.
    EXPECT_EQ(calls.log().size(), 1u);
    if (c.result == 0) {
      EXPECT_EQ(repo.rev("main^1") + " " + repo.rev("main^2"), main + " " + feature);
      EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
    } else {
      EXPECT_EQ(repo.rev("main"), main);
    }
    if (c.result == -1) {
      EXPECT_EQ(repo.rev("MERGE_HEAD"), feature);
      EXPECT_EQ(repo.status(), "A  b.txt");
      // git, given room again, makes the commit that completes the merge, with feature as the
      // second parent.
      repo.git({"commit", "-q", "--no-edit"});
      EXPECT_EQ(repo.rev("main^2"), feature) << "the commit completes the merge";
    }
    if (c.result == -3) {
      EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
      // Nothing is staged, so the -3 outcome left the index alone.
      EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    }
    std::filesystem::remove_all(repo.path());
  }
}

TEST(BranchesWithoutAnEntryPoint, NeverGoOnWithoutWhatTheyNeed) {
  ScratchDir scratch;
  GitRepo repo(scratch / "repo");
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  repo.git({"branch", "feature"});
  repo.commit_file("a.txt", "two\n", "second");
  repo.git({"checkout", "-q", "feature"});
  repo.commit_file("b.txt", "b\n", "on feature");
  repo.git({"checkout", "-q", "main"});
  const std::string main = repo.rev("main");
  const Args merge = {repo.path(), text("feature"), text("Merger"), text("merger@example.invalid")};
  const struct {
    const char* hidden;
    const char* function;
    Args arguments;
    Lines log;
  } cases[] = {
      {"git_merge_analysis", "GITFN_MRG_BRANCH", merge, {"E:Unable to merge 'feature': the merge analysis gave 0."}},
      {"git_annotated_commit_id",
       "GITFN_MRG_BRANCH",
       merge,
       {"E:The git2 module does not offer git_annotated_commit_id."}},
      {"git_merge", "GITFN_MRG_BRANCH", merge, {"E:The git2 module does not offer git_merge."}},
      {"git_reference_peel",
       "GITFN_CO_BRANCH",
       {repo.path(), text("feature")},
       {"E:The git2 module does not offer git_reference_peel."}},
      {"git_commit_lookup",
       "GITFN_NEW_BRANCH",
       {repo.path(), first, text("new"), 0.0},
       {"E:The git2 module does not offer git_commit_lookup."}},
      {"git_branch_lookup",
       "GITFN_DEL_BRANCH",
       {repo.path(), text("feature")},
       {"E:The git2 module does not offer git_branch_lookup."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " without " + c.hidden);
    // One entry point is hidden per case, so the real module behaves as one that lacks it.
    ModuleHost calls(settings_with_git2({c.hidden}));
    // Without git_merge the merge fails at the merge step itself and gives -3. Every other missing
    // entry gives -1.
    const double expected = std::string(c.hidden) == "git_merge" ? -3 : -1;
    EXPECT_EQ(calls.call(c.function, c.arguments).result, expected);
    EXPECT_EQ(calls.log(), c.log);
  }
  // After all cases the repository is as it was: no branch made or deleted, and main's tip, HEAD
  // and the work tree unchanged.
  EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "feature\nmain");
  EXPECT_EQ(repo.rev("main"), main);
  EXPECT_EQ(repo.head_ref(), "refs/heads/main");
  EXPECT_EQ(repo.status(), "");
}

}  // namespace
}  // namespace test
