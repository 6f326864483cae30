// Every checkout the functions make, run into a work tree where a tracked
// directory has been replaced by a symbolic link to a directory elsewhere:
// none writes or deletes through the link, checked with the git command
// line and by reading the linked directory. And where HEAD tracks the link
// and the checkout brings a directory in its place: each replaces the link
// as git does, or refuses where git refuses.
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

// HEAD tracks a symbolic link, d, and the commit a checkout goes to has a
// directory d holding x.txt. git removes the link and writes the directory;
// every checkout does the same, and leaves what the link points to alone.
// The link is at one of three paths and points to a directory of the work
// tree or to one outside it. Each state is made once more in a copy, where
// git does the same; the checkout must end as git does.
class TrackedLink : public ::testing::Test {
 protected:
  TrackedLink() {
    std::filesystem::create_directory(outside);
    write_file(outside + "/o.txt", "outside\n");
    calls.start(pmx_main);
  }

  // main: a.txt, real/r.txt and the link; branch "directory": the link
  // replaced by a directory holding x.txt.
  GitRepo make_repository(const std::string& name, const std::string& link, bool inside) const {
    GitRepo repo(scratch / name);
    repo.write("a.txt", "a\n");
    repo.write("real/r.txt", "r\n");
    std::string target = outside;
    if (inside) {
      target = "real";
      for (char c : link) {
        if (c == '/') target = "../" + target;
      }
    }
    std::filesystem::create_directories(std::filesystem::path(repo / link).parent_path());
    std::filesystem::create_directory_symlink(target, repo / link);
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "linked"});
    repo.git({"checkout", "-q", "-b", "directory"});
    std::filesystem::remove(repo / link);
    repo.write(link + "/x.txt", "x\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "directory"});
    repo.git({"checkout", "-q", "main"});
    return repo;
  }

  vyn::CallOutcome check_out_directory(const GitRepo& repo) {
    return calls.call("GITFN_CO_BRANCH", {repo.path(), text("directory")});
  }
  vyn::CallOutcome merge_directory(const GitRepo& repo) {
    return calls.call("GITFN_MRG_BRANCH", {repo.path(), text("directory"), signer[0], signer[1]});
  }
  // Rebases the branch whose tip is `tip` onto `onto`.
  vyn::CallOutcome rebase(const GitRepo& repo, const char* tip, const char* onto) {
    return calls.call_callback(gitRebase, {repo.path(), repo.rev(tip), repo.rev(onto), signer[0], signer[1]});
  }

  ScratchDir scratch;
  const std::string outside = scratch / "outside";
  const Args signer = {text("Tester"), text("tester@example.invalid")};
  ModuleHost calls;
};

TEST_F(TrackedLink, EveryCheckoutReplacesItByTheDirectoryAsGitDoes) {
  const auto on_main = [](const GitRepo& repo, const std::string&) { repo.commit_file("a.txt", "main\n", "main"); };
  const auto with_origin = [](const GitRepo& repo, const std::string&) {
    const std::string origin = repo.path() + "-origin.git";
    repo.git({"clone", "-q", "--bare", ".", origin});
    git(origin, {"update-ref", "refs/heads/main", repo.rev("directory")});
    repo.git({"remote", "add", "origin", origin});
  };
  // The stash entry holds the directory; stashing puts the link back.
  const auto stash_the_directory = [](const GitRepo& repo, const std::string& link) {
    std::filesystem::remove(repo / link);
    repo.write(link + "/x.txt", "x\n");
    repo.git({"add", "-A"});
    repo.git({"stash", "-q"});
  };
  const struct {
    const char* what;
    std::function<void(const GitRepo&, const std::string& link)> prepare;
    std::vector<std::string> git_command;
    std::function<vyn::CallOutcome(const GitRepo&)> call;
  } entry_points[] = {
      {"branch checkout",
       nullptr,
       {"checkout", "-q", "directory"},
       [&](const GitRepo& repo) { return check_out_directory(repo); }},
      {"hard reset",
       nullptr,
       {"reset", "-q", "--hard", "directory"},
       [&](const GitRepo& repo) {
         return calls.call("GITFN_RESET", {repo.path(), repo.rev("directory"), text("HARD")});
       }},
      {"fast-forward merge",
       nullptr,
       {"merge", "-q", "--ff-only", "directory"},
       [&](const GitRepo& repo) { return merge_directory(repo); }},
      {"merge commit",
       on_main,
       {"merge", "-q", "--no-edit", "directory"},
       [&](const GitRepo& repo) { return merge_directory(repo); }},
      {"pull's fast-forward",
       with_origin,
       {"pull", "-q", "--no-rebase", "origin", "main"},
       [&](const GitRepo& repo) { return calls.call("GITFN_PULL", {repo.path()}); }},
      {"pull's merge",
       [&](const GitRepo& repo, const std::string& link) {
         with_origin(repo, link);
         on_main(repo, link);
       },
       {"pull", "-q", "--no-rebase", "--no-edit", "origin", "main"},
       [&](const GitRepo& repo) { return calls.call("GITFN_PULL", {repo.path()}); }},
      {"rebase onto it",
       on_main,
       {"rebase", "-q", "directory"},
       [&](const GitRepo& repo) { return rebase(repo, "main", "directory"); }},
      {"rebase replaying it",
       [](const GitRepo& repo, const std::string&) {
         repo.commit_file("b.txt", "b\n", "b");
         repo.git({"checkout", "-q", "directory"});
       },
       {"rebase", "-q", "main"},
       [&](const GitRepo& repo) { return rebase(repo, "directory", "main"); }},
      {"stash pop",
       stash_the_directory,
       {"stash", "pop", "-q"},
       [&](const GitRepo& repo) { return calls.call_callback(gitStashPop, {repo.path()}); }},
      {"stash apply",
       stash_the_directory,
       {"stash", "apply", "-q"},
       [&](const GitRepo& repo) {
         return calls.call_callback(gitStashApply, {repo.path(), 0.0});
       }},
  };
  // Each entry point takes the next shape: all six are taken in turn.
  const char* const links[] = {"d", "sub/d", "with blank/d d"};
  size_t made = 0;
  for (const auto& entry_point : entry_points) {
    const std::string link = links[made % std::size(links)];
    const bool inside = made % 2 == 1;
    SCOPED_TRACE(std::string(entry_point.what) + ", " + link + (inside ? " to real" : " to outside"));
    const GitRepo repo = make_repository("repo" + std::to_string(++made), link, inside);
    if (entry_point.prepare) entry_point.prepare(repo, link);
    const std::string copy = repo.path() + "-copy";
    copy_repository(repo.path(), copy);
    const CommandResult by_git = try_git(copy, entry_point.git_command);
    ASSERT_EQ(by_git.status, 0) << by_git.output;

    EXPECT_EQ(entry_point.call(repo).result, 0) << testing::PrintToString(calls.log());
    EXPECT_EQ(what_git_shows(repo.path()), what_git_shows(copy));
    EXPECT_FALSE(std::filesystem::is_symlink(repo / link));
    EXPECT_EQ(repo.read(link + "/x.txt"), "x\n");
    EXPECT_FALSE(exists(repo / ".git/rebase-merge"));
    EXPECT_EQ(files_of(outside), (std::map<std::string, std::string>{{"o.txt", "outside\n"}}));
    EXPECT_EQ(files_of(repo / "real"), (std::map<std::string, std::string>{{"r.txt", "r\n"}}));
  }
}

// A link the user put where the checkout writes, or one HEAD tracks that
// the user pointed elsewhere, is no link the checkout replaces: it refuses,
// as git does, and nothing changes.
TEST_F(TrackedLink, ALinkTheUserPutOrChangedStillRefusesTheCheckoutAsGitRefusesIt) {
  // From outside to the work tree's own real.
  const auto retargeted = [](const GitRepo& repo) {
    std::filesystem::remove(repo / "d");
    std::filesystem::create_directory_symlink("real", repo / "d");
  };
  // HEAD no longer tracks the link; the work tree keeps it.
  const auto untracked = [](const GitRepo& repo) {
    repo.git({"rm", "-q", "--cached", "d"});
    repo.git({"commit", "-q", "-m", "untracked"});
  };
  const std::string refusal = "'d' is a symbolic link: the checkout does not write 'd/x.txt' through it.";
  const struct {
    const char* what;
    std::function<void(const GitRepo&)> prepare;
    std::vector<std::string> git_command;
    std::function<vyn::CallOutcome(const GitRepo&)> call;
    std::string error;
  } cases[] = {
      {"retargeted, branch checkout",
       retargeted,
       {"checkout", "-q", "directory"},
       [&](const GitRepo& repo) { return check_out_directory(repo); },
       "E:Return code from GIT is (20). " + refusal + "\n"},
      {"untracked, branch checkout",
       untracked,
       {"checkout", "-q", "directory"},
       [&](const GitRepo& repo) { return check_out_directory(repo); },
       "E:Return code from GIT is (20). " + refusal + "\n"},
      {"untracked, rebase onto it",
       untracked,
       {"rebase", "-q", "directory"},
       [&](const GitRepo& repo) { return rebase(repo, "main", "directory"); },
       "E:Unable to rebase: " + refusal},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GitRepo repo = make_repository("repo" + std::to_string(++made), "d", false);
    c.prepare(repo);
    const std::string copy = repo.path() + "-copy";
    copy_repository(repo.path(), copy);
    ASSERT_NE(try_git(copy, c.git_command).status, 0);
    const std::string shown = what_git_shows(repo.path());

    EXPECT_EQ(c.call(repo).result, -1);
    EXPECT_EQ(calls.log(), Lines{c.error});
    EXPECT_EQ(what_git_shows(repo.path()), shown);
    EXPECT_EQ(what_git_shows(copy), shown) << "git changed nothing either";
    EXPECT_TRUE(std::filesystem::is_symlink(repo / "d"));
    EXPECT_FALSE(exists(repo / ".git/rebase-merge"));
    EXPECT_EQ(files_of(outside), (std::map<std::string, std::string>{{"o.txt", "outside\n"}}));
    EXPECT_EQ(files_of(repo / "real"), (std::map<std::string, std::string>{{"r.txt", "r\n"}}));
  }
}

}  // namespace
}  // namespace test
