// The merge routines that pull and branch merge share, called directly
// through a binding of the real "git2" module on repositories made by git.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "frame/host_objects.h"
#include "library/merge.h"
#include "tests/git_repo.h"
#include "tests/log_matchers.h"

// Declared here and called in SetUp on the host's context before anything binds libgit2, so the
// routines under test run on a host that has been through this entry point.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::GitRepo;
using test::Lines;

// Each test gets a fresh host, an activation of it and a libgit2 binding; the helpers below keep
// at most one repository, index and HEAD reference, which TearDown frees.
class MergeRoutines : public ::testing::Test {
 protected:
  // hidden_ is read here, after a derived fixture's constructor has filled it, so a subclass can
  // withhold named git2 entries from the binding.
  void SetUp() override {
    host_ = std::make_unique<vyn::Host>(test::settings_with_git2(hidden_));
    active_.emplace(host_.get());
    pmx_main(host_->context(), 0);
    git_ = std::make_unique<Libgit2Binding>();
    // kReady is required, because every helper and test calls entries through git_.
    ASSERT_EQ(git_->bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  }
  // The order matters: the libgit2 objects are freed through git_, so git_ must still exist, and
  // the binding goes before the activation and the host it was made under.
  void TearDown() override {
    if (index_ != nullptr) GIT_ENTRY(*git_, git_index_free)(index_);
    if (head_ != nullptr) GIT_ENTRY(*git_, git_reference_free)(head_);
    if (repository_ != nullptr) GIT_ENTRY(*git_, git_repository_free)(repository_);
    git_.reset();
    active_.reset();
    host_.reset();
  }

  // Failures are reported with EXPECT rather than ASSERT, so a failed open still returns the null
  // repository_ and the test goes on.
  git_repository* open(const GitRepo& repo) {
    EXPECT_EQ(GIT_ENTRY(*git_, git_repository_open)(&repository_, repo.path().c_str()), 0);
    return repository_;
  }
  git_index* index() {
    EXPECT_EQ(GIT_ENTRY(*git_, git_repository_index)(&index_, repository_), 0);
    return index_;
  }
  git_reference* head() {
    EXPECT_EQ(GIT_ENTRY(*git_, git_repository_head)(&head_, repository_), 0);
    return head_;
  }
  // Parses forty hex digits, two per byte: a string that starts with "1a" gives a first byte of
  // 0x1a, which is 26. A shorter string makes substr throw, and a non-hex pair makes stoi throw.
  static git_oid id(const std::string& hex) {
    git_oid oid{};
    for (size_t i = 0; i < GIT_OID_RAWSZ; ++i)
      oid.id[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return oid;
  }
  Lines log() const { return test::log_lines(*host_); }
  // Creates the pool on first use, so a test that never calls pool() creates none.
  HostPool* pool() {
    if (pool_ == nullptr) pool_ = host_pool_create("merge_test_pool");
    return pool_;
  }

  // Entry names that the binding is not to offer; it is empty unless a derived fixture sets it.
  std::set<std::string, std::less<>> hidden_;
  test::ScratchDir scratch_;
  std::unique_ptr<vyn::Host> host_;
  std::optional<vyn::Host::Activation> active_;
  std::unique_ptr<Libgit2Binding> git_;
  git_repository* repository_ = nullptr;
  git_index* index_ = nullptr;
  git_reference* head_ = nullptr;
  HostPool* pool_ = nullptr;
};

// main at a first commit, feature one commit ahead changing a.txt.
struct BehindRepo {
  // ahead is assigned twice; it ends as the tip of feature after the third commit, so a
  // fast-forward to it must bring in both the a.txt change and b.txt.
  explicit BehindRepo(const std::string& directory) : repo(directory) {
    first = repo.commit_file("a.txt", "one\n", "first");
    repo.git({"checkout", "-q", "-b", "feature"});
    ahead = repo.commit_file("a.txt", "two\n", "second");
    repo.commit_file("b.txt", "bee\n", "third");
    ahead = repo.rev("HEAD");
    repo.git({"checkout", "-q", "main"});
  }
  GitRepo repo;
  std::string first;
  std::string ahead;
};

TEST_F(MergeRoutines, FastForwardMovesTheBranchAndChecksItsTreeOut) {
  BehindRepo behind(scratch_ / "repo");
  const git_oid target = id(behind.ahead);
  // HEAD is on main at first, and target is two commits ahead of it.
  EXPECT_EQ(fast_forward_head(*git_, pool(), open(behind.repo), &target), 0);
  EXPECT_EQ(log(), Lines{"N:Head has successfully been fastforwarded."});
  EXPECT_EQ(behind.repo.rev("main"), behind.ahead);
  EXPECT_EQ(behind.repo.head_ref(), "refs/heads/main");
  // An empty status shows that the index and the work tree both match the new tip.
  EXPECT_EQ(behind.repo.status(), "");
  EXPECT_EQ(behind.repo.read("a.txt"), "two\n");
  EXPECT_EQ(behind.repo.read("b.txt"), "bee\n");
}

TEST_F(MergeRoutines, FastForwardAfterTheMergeWroteTheTargetTree) {
  BehindRepo behind(scratch_ / "repo");
  // What a merge of a branch that is ahead leaves: its tree in the index and
  // the work tree, HEAD's branch not yet moved.
  behind.repo.write("c.txt", "local\n");
  // Leaves the index and work tree at feature's tree while main stays at first; c.txt is untracked
  // and not part of either commit.
  behind.repo.git({"merge", "-q", "--no-commit", "--no-ff", "feature"});
  const git_oid target = id(behind.ahead);
  EXPECT_EQ(fast_forward_head(*git_, pool(), open(behind.repo), &target), 0);
  EXPECT_EQ(log(), Lines{"N:Head has successfully been fastforwarded."});
  EXPECT_EQ(behind.repo.rev("main"), behind.ahead);
  EXPECT_EQ(behind.repo.read("b.txt"), "bee\n");
  EXPECT_EQ(behind.repo.read("c.txt"), "local\n") << "an untracked file stays";
}

TEST_F(MergeRoutines, FastForwardBlockedByALocalChangeMovesNothing) {
  BehindRepo behind(scratch_ / "repo");
  behind.repo.write("a.txt", "local\n");
  const git_oid target = id(behind.ahead);
  // a.txt differs from first in the work tree and is changed by the target, so the checkout has a
  // conflict and -1 comes back with a single git error logged.
  EXPECT_EQ(fast_forward_head(*git_, pool(), open(behind.repo), &target), -1);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_THAT(log()[0], test::is_git_error());
  EXPECT_EQ(behind.repo.rev("main"), behind.first) << "the branch stays where the work tree is";
  EXPECT_EQ(behind.repo.read("a.txt"), "local\n");
  EXPECT_FALSE(test::exists(behind.repo / "b.txt"));
}

// Another git process holds the index lock, or the tracked directory d is
// now a link to a directory elsewhere: the fast-forward to a commit that
// adds d/c.txt stops before the work tree or the branch changes.
TEST_F(MergeRoutines, FastForwardRefusedBeforeAnythingChanges) {
  GitRepo repo(scratch_ / "repo");
  std::filesystem::create_directory(repo / "d");
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  const std::string start = repo.commit_file("d/a.txt", "d/a\n", "first");
  repo.git({"checkout", "-q", "-b", "ahead"});
  repo.write("a.txt", "ahead\n");
  repo.git({"add", "a.txt"});
  const std::string ahead = repo.commit_file("d/c.txt", "sea\n", "second");
  repo.git({"checkout", "-q", "main"});
  // The link target stays empty throughout; checking that it is empty shows that nothing was
  // written through the link.
  const std::string elsewhere = scratch_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const struct {
    const char* what;
    std::function<void()> set_up;
    std::string expected_start;
  } cases[] = {
      {"locked index", [&] { repo.write(".git/index.lock", ""); },
       "E:Unable to fast-forward: the index is locked ('" + repo.path() + "/.git/index.lock' exists)"},
      {"linked directory",
       [&] {
         std::filesystem::remove_all(repo / "d");
         std::filesystem::create_directory_symlink(elsewhere, repo / "d");
       },
       "E:Return code from GIT is (20). 'd' is a symbolic link: the checkout does not write 'd/a.txt' through it."},
  };
  // The cases run in order on one repository, so each one must leave main, a.txt and the link
  // target as they were for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the log so that each case sees only its own single message.
    host_->clear_log();
    c.set_up();
    // Each case opens and frees its own repository instead of using repository_, because the state
    // on disk changes between cases.
    git_repository* repository = nullptr;
    ASSERT_EQ(GIT_ENTRY(*git_, git_repository_open)(&repository, repo.path().c_str()), 0);
    const git_oid target = id(ahead);
    EXPECT_EQ(fast_forward_head(*git_, pool(), repository, &target), -1);
    GIT_ENTRY(*git_, git_repository_free)(repository);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(log()[0].starts_with(c.expected_start)) << log()[0];
    EXPECT_EQ(repo.rev("main"), start);
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // Removes the lock after each case so that the linked-directory case is not also blocked by
    // it; after that case, when there is no lock file, remove does nothing.
    std::filesystem::remove(repo / ".git/index.lock");
  }
}

// One case detaches HEAD, the other passes a well-formed id that names no object; both must return
// -1 and leave HEAD, main and a.txt at the first commit.
TEST_F(MergeRoutines, FastForwardNeedsABranchAndACommit) {
  BehindRepo behind(scratch_ / "repo");
  const struct {
    const char* what;
    bool detach;
    std::string target;
    std::string expected_start;
  } cases[] = {
      {"detached HEAD", true, behind.ahead, "E:The HEAD of the current repository is detached"},
      {"unknown commit", false, std::string(40, 'e'), "E:Return code from GIT is ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->clear_log();
    // The detach is not undone, so the unknown-commit case also runs with HEAD detached at main.
    if (c.detach) behind.repo.git({"checkout", "-q", "--detach", "main"});
    const git_oid target = id(c.target);
    git_repository* repository = nullptr;
    ASSERT_EQ(GIT_ENTRY(*git_, git_repository_open)(&repository, behind.repo.path().c_str()), 0);
    EXPECT_EQ(fast_forward_head(*git_, pool(), repository, &target), -1);
    GIT_ENTRY(*git_, git_repository_free)(repository);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(log()[0].starts_with(c.expected_start)) << log()[0];
    // After a detach at main, HEAD names the same commit as main, so both are checked against
    // first.
    EXPECT_EQ(behind.repo.rev("HEAD"), behind.first);
    EXPECT_EQ(behind.repo.rev("main"), behind.first);
    EXPECT_EQ(behind.repo.read("a.txt"), "one\n");
  }
}

// main and feature diverged from a first commit without touching the same
// file; the merge is in the index, as git merge --no-commit leaves it.
struct DivergedRepo {
  // The branch name is a parameter so that a test can make its length, and with it the length of
  // the merge message, as large as it needs.
  explicit DivergedRepo(const std::string& directory, const std::string& branch = "feature") : repo(directory) {
    repo.commit_file("a.txt", "one\n", "first");
    repo.git({"checkout", "-q", "-b", branch});
    theirs = repo.commit_file("b.txt", "bee\n", "theirs");
    repo.git({"checkout", "-q", "main"});
    ours = repo.commit_file("c.txt", "sea\n", "ours");
    repo.git({"merge", "-q", "--no-commit", "--no-ff", branch});
  }
  GitRepo repo;
  std::string theirs;
  std::string ours;
};

TEST_F(MergeRoutines, MergeCommitHasBothParentsAndTheCallersSignature) {
  DivergedRepo diverged(scratch_ / "repo");
  open(diverged.repo);
  // This test creates its own pool rather than calling pool(); the block count checked at the end
  // shows that the routine returns the message block to it.
  HostPool* pool = host_pool_create("merge_test_pool");
  const git_oid theirs = id(diverged.theirs);
  // The fifth argument is the branch named at the end of the message and the sixth is the name
  // quoted in it, as the expected log line and commit text show.
  EXPECT_EQ(create_merge_commit(*git_, pool, repository_, index(), head(), "main", "feature", &theirs, "Merger",
                                "merger@example.invalid"),
            0);
  EXPECT_EQ(log(), Lines{"N:Merge 'feature' into current branch 'main' successful."});
  // %P lists the parents in order: ours, the commit main was at, then theirs.
  EXPECT_EQ(diverged.repo.git({"log", "-1", "--format=%P", "main"}), diverged.ours + " " + diverged.theirs);
  EXPECT_EQ(diverged.repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>", "main"}),
            "Merger <merger@example.invalid>|Merger <merger@example.invalid>");
  const std::string commit = diverged.repo.git({"cat-file", "commit", "main"});
  EXPECT_TRUE(commit.ends_with("\n\nMerge 'feature' into branch main")) << commit;
  // The tree has a.txt from the base, c.txt from ours and b.txt from theirs, taken from the merged
  // index.
  EXPECT_EQ(diverged.repo.git({"ls-tree", "--name-only", "main"}), "a.txt\nb.txt\nc.txt");
  EXPECT_EQ(host_->pool_counts().blocks, 0u) << "the message block goes back to the pool";
}

TEST_F(MergeRoutines, MergeCommitMessageIsExactlyAsLongAsItsText) {
  const std::string long_branch(200, 'b');
  DivergedRepo diverged(scratch_ / "repo", long_branch);
  open(diverged.repo);
  HostPool* pool = host_pool_create("merge_test_pool");
  const git_oid theirs = id(diverged.theirs);
  // HEAD is on main; the long name is the text the message names.
  EXPECT_EQ(create_merge_commit(*git_, pool, repository_, index(), head(), long_branch.c_str(), "FETCH_HEAD", &theirs,
                                "Merge", "No Email"),
            0);
  // "Merge 'FETCH_HEAD' into branch " is 31 characters and the name adds 200, which gives the 231
  // checked next; the commit text must end exactly there.
  const std::string message = "Merge 'FETCH_HEAD' into branch " + long_branch;
  EXPECT_EQ(message.size(), 231u);
  const std::string commit = diverged.repo.git({"cat-file", "commit", "main"});
  EXPECT_TRUE(commit.ends_with("\n\n" + message)) << commit;
  // The name and email strings are used as given, even when the email is not an address.
  EXPECT_EQ(diverged.repo.git({"log", "-1", "--format=%an <%ae>", "main"}), "Merge <No Email>");
}

TEST_F(MergeRoutines, MergeCommitFailuresCreateNothing) {
  DivergedRepo diverged(scratch_ / "repo");
  open(diverged.repo);
  HostPool* pool = host_pool_create("merge_test_pool");
  const struct {
    const char* what;
    const char* name;
    std::string their_commit;
  } cases[] = {
      {"empty name", "", diverged.theirs},
      {"unknown commit", "Merger", std::string(40, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->clear_log();
    // The empty committer name and the unknown commit both fail before main moves, and each logs
    // one git error.
    const git_oid theirs = id(c.their_commit);
    EXPECT_EQ(create_merge_commit(*git_, pool, repository_, index(), head(), "main", "feature", &theirs, c.name,
                                  "merger@example.invalid"),
              -1);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_THAT(log()[0], test::is_git_error());
    EXPECT_EQ(diverged.repo.rev("main"), diverged.ours);
    // The index and HEAD are freed and nulled after each case, so that the next call to index()
    // and head() gets fresh ones and TearDown frees nothing twice.
    GIT_ENTRY(*git_, git_index_free)(index_);
    GIT_ENTRY(*git_, git_reference_free)(head_);
    index_ = nullptr;
    head_ = nullptr;
  }
  // Even a failed call leaves no block out of the pool.
  EXPECT_EQ(host_->pool_counts().blocks, 0u);
}

TEST_F(MergeRoutines, EveryConflictIsNamedWhicheverSidesItHas) {
  GitRepo repo(scratch_ / "repo");
  // A commit is made so that HEAD exists; the conflicts are then written straight into the index.
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  const std::string content = scratch_ / "content";
  test::write_file(content, "text\n");
  const std::string blob = repo.git({"hash-object", "-w", content});
  // path, the stages it has (1 ancestor, 2 ours, 3 theirs)
  const std::vector<std::pair<std::string, std::string>> conflicts = {
      {"all.txt", "123"},       {"added.txt", "23"}, {"deleted-by-us.txt", "13"},
      {"only-theirs.txt", "3"}, {"ours.txt", "12"},
  };
  // Each stage becomes one line of "mode blob stage<TAB>path". ours.txt, with stages "12", gives
  // two lines that differ only in the stage digit.
  std::string index_info;
  for (const auto& [path, stages] : conflicts) {
    for (char stage : stages) index_info += "100644 " + blob + " " + stage + "\t" + path + "\n";
  }
  const std::string info_file = scratch_ / "index-info";
  test::write_file(info_file, index_info);
  ASSERT_EQ(
      test::run({"sh", "-c", "git -C '" + repo.path() + "' update-index --index-info < '" + info_file + "'"}).status,
      0);

  open(repo);
  // Each path is named once however many stages it has, in the index's path order: "added" sorts
  // before "all".
  EXPECT_EQ(report_index_conflicts(*git_, index()), 0);
  EXPECT_EQ(log(), (Lines{"N:Conflict in file: added.txt", "N:Conflict in file: all.txt",
                          "N:Conflict in file: deleted-by-us.txt", "N:Conflict in file: only-theirs.txt",
                          "N:Conflict in file: ours.txt"}));
}

// Fills hidden_ in its constructor, before SetUp hands it to the host settings.
class MergeRoutinesWithoutConflictIterator : public MergeRoutines {
 protected:
  MergeRoutinesWithoutConflictIterator() { hidden_ = {"git_index_conflict_iterator_new"}; }
};

TEST_F(MergeRoutinesWithoutConflictIterator, SaysSoAndListsNothing) {
  GitRepo repo(scratch_ / "repo");
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  open(repo);
  // Without the iterator the routine still returns 0, logs one error naming the missing entry and
  // lists no conflicts.
  EXPECT_EQ(report_index_conflicts(*git_, index()), 0);
  EXPECT_EQ(log(), Lines{"E:The git2 module does not offer git_index_conflict_iterator_new."});
}

}  // namespace
