// Pull: the fetch of the current branch from origin and the merge of the
// fetched head (up to date, fast-forward, merge commit, conflicts), checked
// with the git command line; and the fetch-head walk itself over a
// FETCH_HEAD the test writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "library/fetchhead.h"
#include "tests/remote_support.h"
#include "tests/small_disk.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::Lines;
using test::read_file;
using test::RemoteHost;
using test::RemoteWorld;

// A served repository with a.txt and a clone of it by path, HEAD on main.
class Pull : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return read_file(local + "/" + name); }
  std::string status() const { return test::git(local, {"status", "--porcelain"}); }
  bool in_merge_state() const { return test::exists(local + "/.git/MERGE_HEAD"); }

  RemoteWorld world;
  RemoteHost rvcfuncs;
  std::string served = world.make_served_repository("repo.git");
  std::string local = world.make_local_clone("repo.git", "local", served);
  std::string start = test::rev_parse(local, "HEAD");
};

TEST_F(Pull, NothingNewIsUpToDate) {
  const vyn::CallOutcome outcome = rvcfuncs.pull(local);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(rvcfuncs.log(), Lines{"N:Repository is already up-to-date."});
  EXPECT_EQ(test::rev_parse(local, "HEAD"), start);
  EXPECT_EQ(rvcfuncs.host.pools_created(), (Lines{"gitPullPool", "fetchhead"}));
  EXPECT_EQ(rvcfuncs.host.pool_counts().blocks, 0u);
}

TEST_F(Pull, ABranchBehindIsFastForwarded) {
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  const vyn::CallOutcome outcome = rvcfuncs.pull(local);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{"N:Head has successfully been fastforwarded."});
  EXPECT_EQ(test::rev_parse(local, "HEAD"), server_change);
  EXPECT_EQ(test::git(local, {"symbolic-ref", "HEAD"}), "refs/heads/main");
  EXPECT_EQ(file("b.txt"), "from the server\n");
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(in_merge_state());
}

TEST_F(Pull, DivergedHistoriesGetAMergeCommit) {
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  const std::string local_change = test::commit_file(local, "c.txt", "local\n", "local change");
  const vyn::CallOutcome outcome = rvcfuncs.pull(local);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{"N:Merge 'FETCH_HEAD' into current branch 'main' successful."});
  EXPECT_EQ(test::rev_parse(local, "HEAD^1"), local_change);
  EXPECT_EQ(test::rev_parse(local, "HEAD^2"), server_change);
  EXPECT_EQ(test::git(local, {"log", "-1", "--format=%an <%ae>|%cn <%ce>|%B"}),
            "Merge <No Email>|Merge <No Email>|Merge 'FETCH_HEAD' into branch main");
  EXPECT_EQ(file("b.txt"), "from the server\n");
  EXPECT_EQ(file("c.txt"), "local\n");
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(in_merge_state());
}

TEST_F(Pull, ConflictsAreListedAndLeftMarkedForTheUser) {
  const struct {
    const char* name;
    const char* file;
    const char* ancestor_marker;  // null: the file has no common ancestor
    const char* status;           // what the index keeps for the user
  } cases[] = {
      {"both changed a line", "a.txt", "||||||| Ancestor", "UU a.txt"},
      {"both added the file", "new.txt", nullptr, "AA new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::git(local, {"reset", "-q", "--hard", start});
    world.commit_on_server("repo.git", c.file, "the server's line\n");
    const std::string local_change = test::commit_file(local, c.file, "our line\n", "local change");
    const vyn::CallOutcome outcome = rvcfuncs.pull(local);
    EXPECT_EQ(outcome.result, -2);
    EXPECT_EQ(rvcfuncs.log(), Lines{"N:Conflict in file: " + std::string(c.file)});
    EXPECT_EQ(test::rev_parse(local, "HEAD"), local_change);
    const std::string marked = file(c.file);
    EXPECT_NE(marked.find("<<<<<<< Local"), std::string::npos) << marked;
    EXPECT_NE(marked.find(">>>>>>> Remote"), std::string::npos) << marked;
    if (c.ancestor_marker != nullptr) {
      EXPECT_NE(marked.find(c.ancestor_marker), std::string::npos) << marked;
    }
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(in_merge_state()) << "the merge state is cleaned up";
    test::git(served, {"reset", "-q", "--soft", "main~1"});
  }
}

// Another git process holds the index's lock: the pull fetches, as git pull
// does, but merges nothing (neither a fast-forward nor a merge commit);
// once the lock is gone the same pull merges.
TEST_F(Pull, ALockedIndexMergesNothing) {
  for (const bool diverged : {false, true}) {
    SCOPED_TRACE(diverged ? "diverged" : "behind");
    test::git(local, {"reset", "-q", "--hard", start});
    world.commit_on_server("repo.git", "b.txt", "from the server\n");
    if (diverged) test::commit_file(local, "c.txt", "local\n", "local change");
    const std::string head = test::rev_parse(local, "HEAD");
    const std::string staged = test::git(local, {"ls-files", "--stage"});
    const std::string lock = local + "/.git/index.lock";
    test::write_file(lock, "held\n");
    EXPECT_EQ(rvcfuncs.pull(local).result, -1);
    EXPECT_EQ(rvcfuncs.log(), Lines{"E:Unable to merge: the index is locked ('" + lock +
                                    "' exists); another git process may be at work in the repository."});
    EXPECT_EQ(test::rev_parse(local, "HEAD"), head);
    EXPECT_EQ(test::git(local, {"ls-files", "--stage"}), staged);
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(in_merge_state());
    EXPECT_EQ(read_file(lock), "held\n");

    std::filesystem::remove(lock);
    EXPECT_EQ(rvcfuncs.pull(local).result, 0);
    EXPECT_EQ(file("b.txt"), "from the server\n");
    EXPECT_EQ(status(), "");
    test::git(served, {"reset", "-q", "--soft", "main~1"});
  }
}

TEST_F(Pull, ADetachedHeadHasNoBranchToPullInto) {
  world.commit_on_server("repo.git", "b.txt", "from the server\n");
  test::git(local, {"checkout", "-q", "--detach"});
  const vyn::CallOutcome outcome = rvcfuncs.pull(local);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(rvcfuncs.log(),
            Lines{"E:The HEAD of the repository is detached; there is no current branch to pull into."});
  EXPECT_EQ(test::rev_parse(local, "HEAD"), start);
  EXPECT_FALSE(test::exists(local + "/.git/FETCH_HEAD")) << "nothing was fetched";
}

TEST_F(Pull, ABranchOriginLacksMergesNothing) {
  // An earlier fetch left the server's main in FETCH_HEAD, marked for merge.
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  test::git(local, {"fetch", "-q", "origin", "main"});
  test::git(local, {"checkout", "-q", "-b", "topic"});
  const std::string fetch_head = file(".git/FETCH_HEAD");
  const vyn::CallOutcome outcome = rvcfuncs.pull(local);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(rvcfuncs.log(), Lines{"E:The branch 'refs/heads/topic' does not exist on origin; nothing was merged."});
  EXPECT_EQ(test::rev_parse(local, "topic"), start);
  EXPECT_EQ(status(), "");
  EXPECT_EQ(file(".git/FETCH_HEAD"), fetch_head) << "found missing before anything was fetched";
}

TEST_F(Pull, WithoutOriginOrHeadNothingIsFetched) {
  const std::string unborn = world.path("unborn");
  test::git(world.path(""), {"init", "-q", "-b", "main", unborn});
  test::git(unborn, {"remote", "add", "origin", served});
  EXPECT_EQ(rvcfuncs.pull(unborn).result, -1);
  ASSERT_EQ(rvcfuncs.log().size(), 1u);
  EXPECT_EQ(rvcfuncs.log()[0].rfind("E:Return code from GIT is (4). reference 'refs/heads/main' not found", 0), 0u)
      << rvcfuncs.log()[0];
  EXPECT_FALSE(test::exists(unborn + "/.git/FETCH_HEAD"));
}

// A fetch refspec of origin without "+" cannot move origin/main to a
// rewritten main: git pull rejects the update, merges nothing and fails, and
// so does the pull; with "+" the rewritten main is merged. Each is held
// against git pull in a twin of the repository.
TEST_F(Pull, ARewrittenBranchIsMergedOnlyWhenOriginsRefspecMayForceIt) {
  const std::string twin = world.make_local_clone("repo.git", "twin", served);
  const std::string fetched = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  for (const std::string& repository : {local, twin}) {
    test::git(repository, {"config", "--replace-all", "remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"});
    test::git(repository, {"fetch", "-q"});
  }
  const std::string rewritten = world.rewrite_on_server("repo.git", "main", "b.txt", "rewritten\n");

  EXPECT_EQ(rvcfuncs.pull(local).result, -1);
  EXPECT_EQ(rvcfuncs.log(), Lines{"E:The reference 'refs/remotes/origin/main' was left behind: 'refs/heads/main' of "
                                  "origin is not a fast-forward of it."});
  EXPECT_NE(test::try_git(twin, {"pull", "-q", "--no-rebase", "origin", "main"}).status, 0);
  EXPECT_EQ(test::git(local, {"for-each-ref"}), test::git(twin, {"for-each-ref"}));
  EXPECT_EQ(test::rev_parse(local, "HEAD"), start) << "nothing was merged";
  EXPECT_EQ(test::rev_parse(local, "origin/main"), fetched);
  EXPECT_EQ(status(), "");

  for (const std::string& repository : {local, twin}) {
    test::git(repository, {"config", "--replace-all", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
  }
  EXPECT_EQ(rvcfuncs.pull(local).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{"N:Head has successfully been fastforwarded."});
  EXPECT_EQ(test::try_git(twin, {"pull", "-q", "--no-rebase", "origin", "main"}).status, 0);
  EXPECT_EQ(test::git(local, {"for-each-ref"}), test::git(twin, {"for-each-ref"}));
  EXPECT_EQ(test::rev_parse(local, "HEAD"), rewritten);
}

// The fetched commit already in the clone, so that little room is left for
// the merge: at each room it stops at another step, the merge itself
// (nothing staged), the merge commit, which libgit2 may report as made
// though it wrote nothing (the branch stays, the merge stays staged and
// MERGE_HEAD names the fetched commit, so that a commit completes it), or
// nowhere (0: the merge commit is on the branch).
TEST_F(Pull, OnAFullDiskSucceedsOnlyWithTheMergeCommitOnTheBranch) {
  const test::SmallDisk disk(world.path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  const struct {
    std::uintmax_t room;
    double result;
    bool merge_staged;
  } cases[] = {{4096, -1, false}, {20480, -1, false}, {24576, -1, true}, {65536, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const std::string clone = world.make_local_clone("repo.git", "disk/local", served);
    test::git(clone, {"reset", "-q", "--hard", start});
    const std::string local_change = test::commit_file(clone, "c.txt", "local\n", "local change");
    test::git(clone, {"fetch", "-q"});
    disk.fill_leaving(c.room);

    const vyn::CallOutcome outcome = rvcfuncs.pull(clone);
    disk.empty();
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(rvcfuncs.log().size(), 1u);
    if (c.result == 0) {
      EXPECT_EQ(test::rev_parse(clone, "main^1") + " " + test::rev_parse(clone, "main^2"),
                local_change + " " + server_change);
    } else {
      EXPECT_EQ(test::rev_parse(clone, "main"), local_change);
    }
    EXPECT_EQ(test::rev_parse(clone, "MERGE_HEAD"), c.merge_staged ? server_change : "");
    EXPECT_EQ(test::git(clone, {"diff", "--cached", "--name-only"}), c.merge_staged ? "b.txt" : "");
    if (c.merge_staged) {
      test::git(clone, {"commit", "-q", "--no-edit"});
      EXPECT_EQ(test::rev_parse(clone, "main^2"), server_change) << "the commit completes the merge";
    }
    std::filesystem::remove_all(clone);
  }
}

// ---------------------------------------------------------------------------
// The walk, called by libgit2 over a FETCH_HEAD the test writes.

// A host with the module started and libgit2 bound, to walk the FETCH_HEAD
// of a repository with merge_fetchhead_entry as gitPull does.
class FetchheadWalker {
 public:
  FetchheadWalker() : host(test::settings_with_git2()), active_(host.activate()) {
    pmx_main(host.context(), 0);
    bound_ = git_.bind(Libgit2Binding::UnableNote::kOmit) == Libgit2Binding::State::kReady;
  }
  // The walk's result.
  int walk(const std::string& repository_path) {
    EXPECT_TRUE(bound_);
    auto repository = GIT_HANDLE(git_, git_repository_free);
    EXPECT_EQ(GIT_ENTRY(git_, git_repository_open)(repository.out(), repository_path.c_str()), 0);
    FetchheadContext context{&git_, repository.get(), 0};
    return GIT_ENTRY(git_, git_repository_fetchhead_foreach)(repository.get(), merge_fetchhead_entry, &context);
  }
  vyn::Host host;

 private:
  vyn::Host::Activation active_;
  Libgit2Binding git_;
  bool bound_ = false;
};

TEST(FetchheadWalk, MergesTheLineMarkedForMergeWithItsOwnCommit) {
  RemoteWorld world;
  const std::string repository_path = world.path("repository");
  test::git(world.path(""), {"init", "-q", "-b", "main", repository_path});
  test::commit_file(repository_path, "a.txt", "a\n", "base");
  test::git(repository_path, {"checkout", "-q", "-b", "decoy"});
  const std::string decoy = test::commit_file(repository_path, "d.txt", "d\n", "decoy");
  test::git(repository_path, {"checkout", "-q", "-b", "theirs", "main"});
  const std::string theirs = test::commit_file(repository_path, "b.txt", "b\n", "theirs");
  test::git(repository_path, {"checkout", "-q", "main"});
  const std::string ours = test::commit_file(repository_path, "c.txt", "c\n", "ours");
  // The first line is not marked for merge; the second is.
  std::ofstream(repository_path + "/.git/FETCH_HEAD") << decoy << "\tnot-for-merge\tbranch 'decoy' of /elsewhere\n"
                                                      << theirs << "\t\tbranch 'theirs' of /elsewhere\n";

  FetchheadWalker walker;
  vyn::Host& host = walker.host;
  EXPECT_EQ(walker.walk(repository_path), 0);
  EXPECT_EQ(test::log_lines(host), Lines{"N:Merge 'FETCH_HEAD' into current branch 'main' successful."});
  EXPECT_EQ(test::rev_parse(repository_path, "HEAD^1"), ours);
  EXPECT_EQ(test::rev_parse(repository_path, "HEAD^2"), theirs) << "the commit of the line merged";
  EXPECT_EQ(host.pools_created(), Lines{"fetchhead"}) << "a line not marked for merge makes no pool";
  EXPECT_EQ(host.pool_counts().pools, 0u) << "the entry's pool is deleted";
}

// The tracked directory d is now a link to a directory elsewhere; the
// fetched commit adds d/new.txt next to a change of a.txt.
TEST(FetchheadWalk, NeverMergesThroughALinkedDirectory) {
  RemoteWorld world;
  const std::string repository_path = world.path("repository");
  test::git(world.path(""), {"init", "-q", "-b", "main", repository_path});
  test::commit_file(repository_path, "d/a.txt", "d/a\n", "base");
  const std::string ours = test::commit_file(repository_path, "a.txt", "a\n", "ours");
  test::git(repository_path, {"checkout", "-q", "-b", "theirs"});
  test::commit_file(repository_path, "d/new.txt", "new\n", "new");
  const std::string theirs = test::commit_file(repository_path, "a.txt", "theirs\n", "theirs");
  test::git(repository_path, {"checkout", "-q", "main"});
  std::ofstream(repository_path + "/.git/FETCH_HEAD") << theirs << "\t\tbranch 'theirs' of /elsewhere\n";
  const std::string elsewhere = world.path("elsewhere");
  std::filesystem::create_directory(elsewhere);
  std::filesystem::remove_all(repository_path + "/d");
  std::filesystem::create_directory_symlink(elsewhere, repository_path + "/d");

  FetchheadWalker walker;
  EXPECT_EQ(walker.walk(repository_path), -1);
  const Lines log = test::log_lines(walker.host);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("'d' is a symbolic link"), std::string::npos) << log[0];
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(test::rev_parse(repository_path, "HEAD"), ours);
  EXPECT_EQ(read_file(repository_path + "/a.txt"), "a\n");
  EXPECT_FALSE(test::exists(repository_path + "/.git/MERGE_HEAD"));
}

}  // namespace
