// Every checkout the functions make, run into a work tree where a tracked
// directory has been replaced by a symbolic link to a directory elsewhere:
// none writes or deletes through the link, checked with the git command
// line and by reading the linked directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "library/gitfn.h"
#include "tests/git_repo.h"
#include "tests/rvcfuncs_calls.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace test {
namespace {

// Every file of a directory with its content.
std::map<std::string, std::string> files_of(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// main: a.txt, d/a.txt and d/y.txt, with a stash entry that adds d/new.txt.
// Branches one commit ahead: other changes a.txt and adds d/new.txt, pruned
// deletes d/y.txt, gone deletes d. Then d becomes a link to `outside`,
// which holds files of the same names: whatever a checkout writes into d, or
// deletes from it, shows there.
class LinkedDirectory : public RepositoryTest {
 protected:
  LinkedDirectory() {
    std::filesystem::create_directories(repo / "d");
    repo.write("a.txt", "a\n");
    repo.write("d/a.txt", "d/a\n");
    repo.write("d/y.txt", "d/y\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "base"});
    base = repo.rev("HEAD");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("a.txt", "other a\n");
    repo.write("d/new.txt", "new\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "other"});
    repo.git({"checkout", "-q", "-b", "pruned", "main"});
    repo.git({"rm", "-q", "d/y.txt"});
    repo.git({"commit", "-q", "-m", "pruned"});
    repo.git({"checkout", "-q", "-b", "gone", "main"});
    repo.git({"rm", "-q", "-r", "d"});
    repo.git({"commit", "-q", "-m", "gone"});
    repo.git({"checkout", "-q", "main"});
    repo.write("d/new.txt", "stashed\n");
    repo.git({"add", "d/new.txt"});
    repo.git({"stash", "-q"});

    std::filesystem::create_directory(outside);
    for (const char* name : {"a.txt", "y.txt", "new.txt"}) std::ofstream(outside + "/" + name) << "outside\n";
    std::filesystem::remove_all(repo / "d");
    std::filesystem::create_directory_symlink(outside, repo / "d");
    before = files_of(outside);
    status_before = repo.status();
    calls.start(pmx_main);
  }
  void expect_nothing_changed() {
    EXPECT_EQ(files_of(outside), before);
    EXPECT_TRUE(std::filesystem::is_symlink(repo / "d"));
    EXPECT_EQ(repo.read("a.txt"), "a\n") << "refused before a.txt, which comes first, was written";
    EXPECT_EQ(repo.head_ref(), "refs/heads/main");
    EXPECT_EQ(repo.rev("main"), base);
    EXPECT_EQ(repo.status(), status_before);
    EXPECT_EQ(repo.git({"stash", "list", "--format=%gd"}), "stash@{0}");
    EXPECT_FALSE(exists(repo / ".git/MERGE_HEAD"));
  }
  const std::string outside = scratch / "outside";
  std::string base;
  std::map<std::string, std::string> before;
  std::string status_before;
};

// The refusal naming the link, alone in the log.
::testing::Matcher<const Lines&> names_the_link() {
  using ::testing::AllOf, ::testing::ElementsAre, ::testing::HasSubstr, ::testing::StartsWith;
  return ElementsAre(AllOf(StartsWith("E:"), HasSubstr("'d' is a symbolic link")));
}

TEST_F(LinkedDirectory, NoCheckoutWritesThroughIt) {
  const std::string& directory = repo.path();
  const struct {
    const char* what;
    std::function<vyn::CallOutcome()> call;
    double result;
  } cases[] = {
      {"branch checkout", [&] { return call_on_repository("GITFN_CO_BRANCH", {text("other")}); }, -1},
      // Deleted without a notification, after one for d/a.txt.
      {"branch checkout deleting", [&] { return call_on_repository("GITFN_CO_BRANCH", {text("pruned")}); }, -1},
      {"hard reset",
       [&] {
         return call_on_repository("GITFN_RESET", {repo.rev("other"), text("HARD")});
       },
       -1},
      {"reset of the directory", [&] { return call_on_repository("GITFN_RESET_FILE", {text("d")}); }, -1},
      {"reset of a file in it", [&] { return call_on_repository("GITFN_RESET_FILE", {text("d/a.txt")}); }, -1},
      // git_merge itself is refused (its failure is -3), and cleans up.
      {"branch merge",
       [&] {
         return call_on_repository("GITFN_MRG_BRANCH", {text("other"), text("Merger"), text("m@example.invalid")});
       },
       -3},
      {"stash apply",
       [&] {
         return calls.call_callback(gitStashApply, {directory, 0.0});
       },
       -1},
      {"stash pop", [&] { return calls.call_callback(gitStashPop, {directory}); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call().result, c.result);
    EXPECT_THAT(calls.log(), names_the_link());
    expect_nothing_changed();
  }
}

// A hard reset to a commit without d deletes d's files, and libgit2 sends
// no notification for that: HEAD's directories are checked first.
TEST_F(LinkedDirectory, AHardResetThatDropsItDeletesNothingThroughIt) {
  EXPECT_EQ(call_on_repository("GITFN_RESET", {repo.rev("gone"), text("HARD")}).result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to reset: 'd' is a symbolic link where HEAD has a directory, and a checkout "
                               "does not write through it."});
  expect_nothing_changed();
}

// SKIP forces the index and work tree back to HEAD.
TEST_F(LinkedDirectory, SkippingAStoppedRebaseWritesNothingThroughIt) {
  std::filesystem::remove(repo / "d");
  repo.git({"checkout", "-q", "--", "d"});
  repo.git({"checkout", "-q", "-b", "upstream", base});
  const std::string upstream = repo.commit_file("a.txt", "upstream a\n", "upstream");
  repo.git({"checkout", "-q", "main"});
  const std::string tip = repo.commit_file("a.txt", "main a\n", "conflicting");
  const Args signer = {text("Rebaser"), text("rebaser@example.invalid")};
  ASSERT_EQ(calls.call_callback(gitRebase, {repo.path(), tip, upstream, signer[0], signer[1]}).result, -1);
  std::filesystem::remove_all(repo / "d");
  std::filesystem::create_directory_symlink(outside, repo / "d");

  EXPECT_EQ(calls.call_callback(gitRebaseOp, {repo.path(), text("SKIP"), text("main"), signer[0], signer[1]}).result,
            -1);
  EXPECT_THAT(calls.log(), names_the_link());
  EXPECT_EQ(files_of(outside), before);
  EXPECT_TRUE(exists(repo / ".git/rebase-merge")) << "the rebase stays in progress";
}

}  // namespace
}  // namespace test
