// Staging, unstaging and commits through rvcfuncs, checked with the git
// command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/git_repo.h"
#include "tests/rvcfuncs_calls.h"
#include "tests/small_disk.h"

namespace test {
namespace {

// Each test starts from a repository whose main holds a.txt ("one\n") in a single commit, so HEAD
// is born before anything is staged; add and remove send their arguments to GITFN_IDX_ADD and
// GITFN_IDX_REMOVE through call_on_repository.
class Staging : public RepositoryTest {
 protected:
  Staging() { repo.commit_file("a.txt", "one\n", "first"); }
  // The tests below give add a path followed by its word, pair after pair.
  vyn::CallOutcome add(Args paths_and_words) { return call_on_repository("GITFN_IDX_ADD", paths_and_words); }
  vyn::CallOutcome remove(Args paths) { return call_on_repository("GITFN_IDX_REMOVE", paths); }
};

// The word is matched without regard to case and trailing blanks, so "deleted", "Deleted" and
// "DELETED   " all stage a removal; "DELETE", "REMOVED", "MODIFIED" and the empty word stage the
// changed content.
TEST_F(Staging, TheDeletedWordRemovesEveryOtherWordAdds) {
  // clang-format off
  const struct {
    const char* word;
    const char* status;
  } cases[] = {
      {"deleted", "D  a.txt\n?? a.txt"},  {"Deleted", "D  a.txt\n?? a.txt"}, {"DELETED   ", "D  a.txt\n?? a.txt"},
      {"DELETE", "M  a.txt"},             {"REMOVED", "M  a.txt"},           {"MODIFIED", "M  a.txt"},
      {"", "M  a.txt"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The quotes make trailing blanks visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.word + "'");
    // A hard reset puts a.txt back to "one\n" and clears the previous case's index, so every case
    // starts from the same state.
    repo.git({"reset", "-q", "--hard"});
    // The changed content is what makes a staged add show as "M  a.txt" rather than as nothing.
    repo.write("a.txt", "two\n");
    const vyn::CallOutcome outcome = add({text("a.txt"), text(c.word)});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(calls.log(), Lines{});
    EXPECT_EQ(repo.status(), c.status);
  }
}

// Arguments are read two at a time: in the second case "x" and "y" are words, not paths, and in
// the third the unpaired c.txt is still staged.
TEST_F(Staging, PathsComeInPairsAndALastPathWithoutWordIsAdded) {
  // Three untracked files, so each case shows exactly which of them were staged.
  repo.write("b.txt", "b\n");
  repo.write("c.txt", "c\n");
  repo.write("d.txt", "d\n");
  const struct {
    Args arguments;
    const char* status;
  } cases[] = {
      {{text("b.txt"), text("NEW")}, "A  b.txt\n?? c.txt\n?? d.txt"},
      {{text("b.txt"), text("NEW"), text("c.txt"), text("x"), text("d.txt"), text("y")},
       "A  b.txt\nA  c.txt\nA  d.txt"},
      {{text("b.txt"), text("NEW"), text("c.txt")}, "A  b.txt\nA  c.txt\n?? d.txt"},
      {{text("d.txt")}, "A  d.txt\n?? b.txt\n?? c.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A mixed reset unstages what the previous case staged and keeps the files.
    repo.git({"reset", "-q"});
    EXPECT_EQ(add(c.arguments).result, 0);
    EXPECT_EQ(repo.status(), c.status);
  }
}

// The call is all or nothing: missing.txt fails, so neither a.txt before it nor c.txt after it is
// staged.
TEST_F(Staging, AFailedPathStagesNothingOfTheCall) {
  repo.write("a.txt", "two\n");
  repo.write("c.txt", "c\n");
  const vyn::CallOutcome outcome =
      add({text("a.txt"), text("M"), text("missing.txt"), text("M"), text("c.txt"), text("M")});
  // A result of -1 comes with one git error in the log.
  EXPECT_EQ(outcome.result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  // " M" is a change left in the work tree only; c.txt stays untracked.
  EXPECT_EQ(repo.status(), " M a.txt\n?? c.txt");
}

// A link inside the work tree to a directory outside it must never let its target's files into the
// index.
TEST_F(Staging, NothingIsStagedThroughALinkToADirectory) {
  // The directory sits in the scratch area beside the repository, not in its work tree.
  const std::string outside = scratch / "outside";
  std::filesystem::create_directory(outside);
  std::ofstream(outside + "/secret.txt") << "secret\n";
  std::filesystem::create_directory_symlink(outside, repo / "link");
  std::filesystem::create_directories(repo / "dir/sub");
  repo.write("dir/sub/c.txt", "c\n");
  repo.write("a.txt", "two\n");

  // The refusal covers the whole call, so a.txt, listed before the link, is not staged either.
  const vyn::CallOutcome refused = add({text("a.txt"), text("M"), text("link/secret.txt"), text("NEW")});
  EXPECT_EQ(refused.result, -1);
  // The message names the leading component that is not a real directory.
  EXPECT_EQ(calls.log(), Lines{"E:Unable to stage 'link/secret.txt': 'link' is not a directory of the work tree."});
  // Git lists the link as the untracked entry "link", not as a directory.
  EXPECT_EQ(repo.status(), " M a.txt\n?? dir/\n?? link") << "nothing is staged";

  // The link itself, and a path through real directories, are staged.
  EXPECT_EQ(add({text("link"), text("NEW"), text("dir/sub/c.txt"), text("NEW")}).result, 0);
  // Mode 120000 is git's mode for a symbolic link: the link is staged as a link, not as its
  // target's contents.
  EXPECT_EQ(repo.git({"ls-files", "--stage", "link"}).substr(0, 6), "120000");
  EXPECT_EQ(repo.git({"ls-files", "dir"}), "dir/sub/c.txt");
}

// Each leading component is looked at on disk: a link in place of a tracked
// directory is refused like any other, and a directory is taken whatever its
// name.
TEST_F(Staging, EveryLeadingComponentMustBeADirectoryOfTheWorkTreeItself) {
  // These files stand outside the work tree; the link put in place of d below leads to them.
  const std::string outside = scratch / "outside";
  std::filesystem::create_directories(outside + "/sub");
  std::ofstream(outside + "/secret.txt") << "secret\n";
  std::ofstream(outside + "/sub/deeper.txt") << "deeper\n";
  std::filesystem::create_directory(repo / "d");
  // Committing d/tracked.txt makes d a tracked directory in the index and in HEAD.
  repo.commit_file("d/tracked.txt", "tracked\n", "d");
  std::filesystem::remove_all(repo / "d");
  // d now is a link, while the index still names d/tracked.txt; being tracked must not make d
  // count as a directory.
  std::filesystem::create_directory_symlink(outside, repo / "d");
  // '*', '[' and ']' would be pattern characters in a pathspec; here they are taken as the
  // directory's literal name.
  std::filesystem::create_directories(repo / "d*/e[1]");
  repo.write("d*/e[1]/f.txt", "f\n");

  const struct {
    const char* path;
    double result;
    Lines log;
  } cases[] = {
      {"d/secret.txt", -1, {"E:Unable to stage 'd/secret.txt': 'd' is not a directory of the work tree."}},
      {"d/sub/deeper.txt", -1, {"E:Unable to stage 'd/sub/deeper.txt': 'd' is not a directory of the work tree."}},
      {"d*/e[1]/f.txt", 0, {}},
  };
  // Each case reads the log on its own, so only that case's message is expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(add({text(c.path), text("NEW")}).result, c.result);
    EXPECT_EQ(calls.log(), c.log);
  }
  // The refusals left the tracked d/tracked.txt in the index, and the literal path was added
  // beside it.
  EXPECT_EQ(repo.git({"ls-files"}), "a.txt\nd*/e[1]/f.txt\nd/tracked.txt");
}

// Submodules `sub` and `lib/sub`, added by git from a repository beside,
// with new and changed files of their own.
class StagingBesideSubmodules : public Staging {
 protected:
  // Both submodules are cloned from the same upstream repository made beside the main one.
  StagingBesideSubmodules() {
    GitRepo upstream(scratch / "upstream");
    upstream.commit_file("u.txt", "u\n", "upstream");
    for (const char* submodule : {"sub", "lib/sub"}) {
      // Git refuses the file transport for submodules unless protocol.file.allow is "always",
      // which a local upstream path needs.
      repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", upstream.path(), submodule});
    }
    // Committing puts both gitlinks in HEAD as well as in the index.
    repo.git({"commit", "-q", "-m", "submodules"});
    // New, nested and changed files inside the submodules' work trees, none of which the outer
    // index may take.
    std::filesystem::create_directories(repo / "sub/in");
    repo.write("sub/t.txt", "t\n");
    repo.write("sub/in/s.txt", "s\n");
    repo.write("sub/u.txt", "changed\n");
    repo.write("lib/sub/t.txt", "t\n");
    // subway begins with the letters "sub" but is a plain directory of this repository, so a
    // submodule prefix must match whole components.
    std::filesystem::create_directory(repo / "subway");
    repo.write("subway/t.txt", "t\n");
  }
};

TEST_F(StagingBesideSubmodules, APathInASubmoduleIsRefusedAsGitRefusesIt) {
  // Index and status are taken once, before any case, and every case must leave them exactly so.
  const std::string staged = repo.git({"ls-files", "--stage"});
  const std::string status = repo.status();
  const struct {
    const char* path;
    const char* word;
    const char* submodule;
  } cases[] = {
      {"sub/t.txt", "NEW", "sub"},      {"sub/in/s.txt", "NEW", "sub"},  {"lib/sub/t.txt", "NEW", "lib/sub"},
      {"sub/u.txt", "MODIFIED", "sub"}, {"sub/u.txt", "DELETED", "sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.word);
    // The git command line gives the reference behaviour: it fails and names the submodule.
    const CommandResult git_add = repo.try_git({"add", c.path});
    EXPECT_NE(git_add.status, 0);
    EXPECT_NE(git_add.output.find(std::string("is in submodule '") + c.submodule + "'"), std::string::npos);
    // a.txt is listed first so that an all-or-nothing refusal is visible.
    const vyn::CallOutcome outcome = add({text("a.txt"), text("M"), text(c.path), text(c.word)});
    EXPECT_EQ(outcome.result, -1);
    // The module's message names the same submodule that git names.
    EXPECT_EQ(calls.log(),
              Lines{std::string("E:Unable to stage '") + c.path + "': it is in submodule '" + c.submodule + "'."});
    EXPECT_EQ(repo.git({"ls-files", "--stage"}), staged);
    EXPECT_EQ(repo.status(), status);
  }

  // As git, unstaging such a path changes nothing; a path beside a
  // submodule is staged.
  EXPECT_EQ(remove({text("sub/t.txt")}).result, 0);
  // subway/t.txt is staged because subway is not inside the submodule sub.
  EXPECT_EQ(add({text("subway/t.txt"), text("NEW")}).result, 0);
  // The listing gains exactly one entry: mode 100644, the blob id git computes for the file, stage
  // 0.
  EXPECT_EQ(repo.git({"ls-files", "--stage"}),
            staged + "\n100644 " + repo.git({"hash-object", "subway/t.txt"}) + " 0\tsubway/t.txt");
}

// A submodule taken out of the index but still in HEAD: its files are still
// not this repository's.
TEST_F(StagingBesideSubmodules, AGitlinkOfHeadAloneIsASubmoduleToo) {
  // The gitlink leaves the index but stays in HEAD and the submodule's files stay on disk, so only
  // HEAD still marks sub as a submodule.
  repo.git({"rm", "-q", "--cached", "sub"});
  const std::string staged = repo.git({"ls-files", "--stage"});
  // The check looks at HEAD too, so sub/t.txt is refused.
  EXPECT_EQ(add({text("sub/t.txt"), text("NEW")}).result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to stage 'sub/t.txt': it is in submodule 'sub'."});
  EXPECT_EQ(repo.git({"ls-files", "--stage"}), staged);
}

// a.txt and b.txt committed, changed and staged.
class Unstaging : public Staging {
 protected:
  // b.txt is committed second; both files then change and are staged, so status starts as "M
  // a.txt\nM  b.txt".
  Unstaging() {
    repo.commit_file("b.txt", "b\n", "second");
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "bee\n");
    repo.git({"add", "a.txt", "b.txt"});
  }
};

// Unstaging puts HEAD's blobs back into the index while the work tree keeps its changes, which
// turns "M " into " M".
TEST_F(Unstaging, RestoresHeadsEntries) {
  const vyn::CallOutcome outcome = remove({text("a.txt"), text("b.txt")});
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(calls.log(), Lines{});
  EXPECT_EQ(repo.status(), " M a.txt\n M b.txt");
}

// The paths are unstaged together: when one cannot be (HEAD's tree of its
// directory is missing), none is.
TEST_F(Unstaging, AFailedPathUnstagesNothing) {
  // dir/c.txt gets its own commit, so HEAD holds a tree for dir.
  std::filesystem::create_directory(repo / "dir");
  repo.commit_file("dir/c.txt", "c\n", "third");
  repo.write("a.txt", "three\n");
  repo.write("b.txt", "bees\n");
  repo.write("dir/c.txt", "see\n");
  repo.git({"add", "a.txt", "b.txt", "dir/c.txt"});
  const std::string staged = repo.git({"ls-files", "--stage"});
  const std::string tree = repo.rev("HEAD:dir");
  // A loose object lives under .git/objects in a directory named for the first two hex digits of
  // its id; removing HEAD's tree for dir makes dir/c.txt unreadable from HEAD.
  std::filesystem::remove(repo / (".git/objects/" + tree.substr(0, 2) + "/" + tree.substr(2)));

  // The unreadable path sits between the other two, so both the path before it and the path after
  // it must stay staged.
  const vyn::CallOutcome outcome = remove({text("a.txt"), text("dir/c.txt"), text("b.txt")});
  EXPECT_EQ(outcome.result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  EXPECT_EQ(repo.git({"ls-files", "--stage"}), staged);
}

// The empty path is checked before any path is unstaged, so a.txt, given before it, stays staged.
TEST_F(Unstaging, AnEmptyPathIsRefusedBeforeAnythingIsUnstaged) {
  const vyn::CallOutcome outcome = remove({text("a.txt"), text("")});
  EXPECT_EQ(outcome.result, -1);
  // The number counts the repository path as the first argument, as in the direct calls below,
  // which makes the empty path the third.
  EXPECT_EQ(calls.log(), Lines{"E:Unable to unstage an empty path (argument 3)."});
  EXPECT_EQ(repo.status(), "M  a.txt\nM  b.txt");
}

// Corrupting refs/heads/main makes HEAD unreadable while the index stays intact.
TEST_F(Staging, AHeadThatCannotBeReadIsAnError) {
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  repo.write(".git/refs/heads/main", "not an id\n");
  const vyn::CallOutcome outcome = remove({text("a.txt")});
  EXPECT_EQ(outcome.result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  // The index entry still holds the blob id of the file's new content.
  EXPECT_EQ(repo.git({"ls-files", "--format=%(objectname)", "a.txt"}), repo.git({"hash-object", "a.txt"}))
      << "a.txt is still staged";
}

// With an unborn HEAD there is no entry to restore, so an unstaged path leaves the index and its
// file turns untracked.
TEST(StagingBeforeTheFirstCommit, UnstagedPathsLeaveTheIndex) {
  ScratchDir scratch;
  GitRepo repo(scratch / "repo");
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.git({"add", "a.txt", "b.txt"});
  // This host is called directly, with the repository path as the first argument.
  ModuleHost calls;
  const struct {
    Args arguments;
    double result;
    const char* status;
  } cases[] = {
      {{repo.path(), text("a.txt"), text("")}, -1, "A  a.txt\nA  b.txt"},
      {{repo.path(), text("a.txt")}, 0, "A  b.txt\n?? a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(calls.call("GITFN_IDX_REMOVE", c.arguments).result, c.result);
    EXPECT_EQ(repo.status(), c.status);
  }
  EXPECT_EQ(calls.log(), Lines{}) << "the unborn HEAD is no error";
}

// Another process holds the index's lock: staging and unstaging fail before
// they read the index, and leave the index and the lock file as they are.
// Once the lock is gone the same calls go through.
TEST(IndexLockedElsewhere, StagingAndUnstagingFailAndChangeNothing) {
  // born has a.txt changed and staged and b.txt untracked; unborn has a.txt staged and no commit.
  ScratchDir scratch;
  GitRepo born(scratch / "born");
  born.commit_file("a.txt", "one\n", "first");
  born.write("a.txt", "two\n");
  born.git({"add", "a.txt"});
  born.write("b.txt", "b\n");
  GitRepo unborn(scratch / "unborn");
  unborn.write("a.txt", "a\n");
  unborn.git({"add", "a.txt"});
  const struct {
    const char* function;
    const GitRepo& repo;
    Args paths;
    const char* action;
    const char* status_after;
  } cases[] = {
      {"GITFN_IDX_ADD", born, {text("b.txt"), text("NEW")}, "stage", "M  a.txt\nA  b.txt"},
      {"GITFN_IDX_REMOVE", born, {text("a.txt")}, "unstage", " M a.txt\nA  b.txt"},
      {"GITFN_IDX_REMOVE", unborn, {text("a.txt")}, "unstage", "?? a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " in " + c.repo.path());
    // index.lock is the file git creates to claim the index; writing it stands for another process
    // holding the lock.
    const std::string lock = c.repo / ".git/index.lock";
    write_file(lock, "held\n");
    const std::string staged = c.repo.git({"ls-files", "--stage"});
    const std::string status = c.repo.status();
    Args arguments = c.paths;
    // The repository path goes first, ahead of the case's paths.
    arguments.insert(arguments.begin(), c.repo.path());
    ModuleHost calls;
    EXPECT_EQ(calls.call(c.function, arguments).result, -1);
    EXPECT_EQ(calls.log(), Lines{std::string("E:Unable to ") + c.action + ": the index is locked ('" + lock +
                                 "' exists); another git process may be at work in the repository."});
    EXPECT_EQ(c.repo.git({"ls-files", "--stage"}), staged);
    EXPECT_EQ(c.repo.status(), status);
    // The lock file belongs to the other process: the call must neither remove nor rewrite it.
    EXPECT_EQ(read_file(lock), "held\n");

    std::filesystem::remove(lock);
    // The same arguments now succeed: b.txt is added in born, a.txt goes back to " M" in born and
    // to untracked in unborn.
    EXPECT_EQ(calls.call(c.function, arguments).result, 0);
    EXPECT_EQ(c.repo.status(), c.status_after);
    // After a successful call no lock file is left behind.
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

// Everything git shows of a repository's state that a merge or a stash
// changes.
std::string merge_and_stash_state(const GitRepo& repo) {
  // HEAD's id, the index, status, the stash ids and a MERGE_HEAD marker, joined: equal text before
  // and after a call means nothing changed.
  return repo.rev("HEAD") + "\n" + repo.git({"ls-files", "--stage"}) + "\n" + repo.status() + "\n" +
         repo.git({"stash", "list", "--format=%H"}) + "\n" + (exists(repo / ".git/MERGE_HEAD") ? "merging" : "");
}

// Another process holds the index's lock: branch merge (fast-forward, merge
// commit, conflicts) and the stash's save, pop and apply fail before they
// read the index and change nothing; once the lock is gone they go through.
TEST(IndexLockedElsewhere, MergingAndStashingFailAndChangeNothing) {
  ScratchDir scratch;
  // main at a first commit; feature one commit ahead, changing a.txt.
  const auto feature_ahead = [](const GitRepo& repo) {
    repo.commit_file("a.txt", "one\n", "first");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("a.txt", "feature\n", "on feature");
    repo.git({"checkout", "-q", "main"});
  };
  // A stash entry of a change to a.txt.
  const auto stashed = [](const GitRepo& repo) {
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    repo.git({"stash", "-q"});
  };
  const struct {
    const char* function;
    const char* action;
    std::function<void(const GitRepo&)> set_up;
    double result_after;
  } cases[] = {
      {"GITFN_MRG_BRANCH", "merge", feature_ahead, 0},
      {"GITFN_MRG_BRANCH", "merge",
       [&](const GitRepo& repo) {
         // main gains b.txt while feature changes a.txt, so the merge needs a merge commit and has
         // no conflict.
         feature_ahead(repo);
         repo.commit_file("b.txt", "main\n", "on main");
       },
       0},
      {"GITFN_MRG_BRANCH", "merge",
       [&](const GitRepo& repo) {
         // Both sides change a.txt differently, so once the lock is gone the merge ends in a
         // conflict with result -2.
         feature_ahead(repo);
         repo.commit_file("a.txt", "main\n", "on main");
       },
       -2},
      {"GIT_STASH", "stash",
       [](const GitRepo& repo) {
         // An unstaged change to a.txt and a staged new b.txt give the stash something to save.
         repo.commit_file("a.txt", "one\n", "first");
         repo.write("a.txt", "two\n");
         repo.write("b.txt", "b\n");
         repo.git({"add", "b.txt"});
       },
       0},
      {"GIT_STASH_POP", "pop the stash", stashed, 0},
      {"GIT_STASH_APPLY", "apply the stash", stashed, 0},
  };
  // The counter gives every case a directory and a repository of its own.
  int number = 0;
  for (const auto& c : cases) {
    const GitRepo repo(scratch / std::to_string(number++));
    SCOPED_TRACE(std::string(c.function) + " in " + repo.path());
    c.set_up(repo);
    const bool merges = std::string(c.function) == "GITFN_MRG_BRANCH";
    // Merging takes the branch, name and e-mail; saving a stash takes a name and e-mail; pop and
    // apply take only the repository.
    const Args arguments = merges ? Args{repo.path(), text("feature"), text("Merger"), text("merger@example.invalid")}
                           : std::string(c.function) == "GIT_STASH"
                               ? Args{repo.path(), text("Stasher"), text("stasher@example.invalid")}
                               : Args{repo.path()};
    const std::string lock = repo / ".git/index.lock";
    write_file(lock, "held\n");
    const std::string before = merge_and_stash_state(repo);
    ModuleHost calls(settings_with_git2(), built_modules());
    EXPECT_EQ(calls.call(c.function, arguments).result, -1);
    EXPECT_EQ(calls.log(), Lines{std::string("E:Unable to ") + c.action + ": the index is locked ('" + lock +
                                 "' exists); another git process may be at work in the repository."});
    EXPECT_EQ(merge_and_stash_state(repo), before);
    EXPECT_EQ(read_file(lock), "held\n");

    std::filesystem::remove(lock);
    EXPECT_EQ(calls.call(c.function, arguments).result, c.result_after);
    // Every case, the conflicting merge included, must change the state once the lock is gone.
    EXPECT_NE(merge_and_stash_state(repo), before);
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

// A repository that git has never given an index file: the first staging
// makes it.
TEST(StagingBeforeTheFirstCommit, MakesTheIndexFile) {
  ScratchDir scratch;
  GitRepo repo(scratch / "repo");
  repo.write("a.txt", "a\n");
  // git has not yet written an index file to this repository.
  ASSERT_FALSE(std::filesystem::exists(repo / ".git/index"));
  ModuleHost calls;
  EXPECT_EQ(calls.call("GITFN_IDX_ADD", {repo.path(), text("a.txt"), text("NEW")}).result, 0);
  EXPECT_EQ(repo.status(), "A  a.txt");
  // Staging creates .git/index and leaves no lock file behind.
  EXPECT_FALSE(std::filesystem::exists(repo / ".git/index.lock"));
}

// ---------------------------------------------------------------------------
// Commits.

class Commit : public RepositoryTest {
 protected:
  // The author's name is passed in, the e-mail is always the same, and a second parent is appended
  // only when given.
  vyn::CallOutcome commit(const std::string& reference, const std::string& name, const std::string& message,
                          std::optional<std::string> second_parent = std::nullopt) {
    Args arguments = {reference, name, text("committer@example.invalid"), message};
    if (second_parent) arguments.push_back(*second_parent);
    return call_on_repository("GITFN_COMMIT", arguments);
  }
  // %P prints the commit's parent ids separated by spaces, and nothing for a root commit.
  std::string parents(const std::string& revision) { return repo.git({"log", "-1", "--format=%P", revision}); }
};

TEST_F(Commit, RecordsTheIndexOnTheReference) {
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  const vyn::CallOutcome outcome = commit("HEAD", "Committer", "Second commit");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(calls.log(), Lines{});
  // HEAD names main, so committing on HEAD moves main, with the earlier commit as its only parent.
  EXPECT_EQ(parents("main"), first);
  // The one name serves as both author and committer.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>|%B", "main"}),
            "Committer <committer@example.invalid>|Committer <committer@example.invalid>|Second commit");
  EXPECT_EQ(repo.git({"show", "main:a.txt"}), "two");
  // An empty status means the index, HEAD and the work tree agree after the commit.
  EXPECT_EQ(repo.status(), "");
}

TEST_F(Commit, MakesARootCommitOnAnUnbornOrNewReference) {
  repo.write("a.txt", "one\n");
  repo.git({"add", "a.txt"});
  EXPECT_EQ(commit("HEAD", "Committer", "root").result, 0);
  EXPECT_EQ(calls.log(), Lines{});
  EXPECT_EQ(parents("main"), "");

  // A reference that does not exist yet also gets a root commit.
  EXPECT_EQ(commit("refs/heads/other", "Committer", "another root").result, 0);
  EXPECT_EQ(parents("other"), "");
  // Same tree and signature but a different message, so the two commits have different ids.
  EXPECT_NE(repo.rev("other"), repo.rev("main"));
}

TEST_F(Commit, ASecondParentMakesAMergeCommit) {
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string side = repo.commit_file("b.txt", "b\n", "side");
  repo.git({"checkout", "-q", "main"});
  const std::string main = repo.commit_file("c.txt", "c\n", "main");
  // An id read back from a host variable is blank-padded.
  for (const std::string& id : {side, side + "    "}) {
    SCOPED_TRACE("'" + id + "'");
    // The hard reset undoes the previous iteration's merge, so both ids are tried from the same
    // main.
    repo.git({"reset", "-q", "--hard", main});
    EXPECT_EQ(commit("HEAD", "Committer", "merge", id).result, 0);
    EXPECT_EQ(calls.log(), Lines{});
    // The parents are listed in order: HEAD's commit first, then the given one.
    EXPECT_EQ(parents("main"), main + " " + side);
  }
  (void)first;
}

// In every case main stays at the first commit.
TEST_F(Commit, FailuresCreateNoCommit) {
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  const struct {
    const char* what;
    const char* name;
    std::optional<std::string> second_parent;
  } cases[] = {
      {"second parent not hexadecimal", "Committer", "not-an-id"},
      {"second parent empty", "Committer", ""},
      {"second parent unknown", "Committer", std::string(40, 'e')},
      {"empty name", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(commit("HEAD", c.name, "message", c.second_parent).result, -1);
    EXPECT_THAT(calls.log(), only_a_git_error());
    EXPECT_EQ(repo.rev("main"), first);
  }
}

// libgit2 makes a signature with a line end within its name or e-mail, and
// writes a commit that cannot be read back before it fails.
TEST_F(Commit, ASignatureThatCannotBeWrittenWritesNothing) {
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  const std::string objects = repo.git({"count-objects"});
  const struct {
    const char* name;
    const char* email;
  } cases[] = {{"Com\nmitter", "committer@example.invalid"},
               {"Committer", "committer@\nexample.invalid"},
               {"Com<mitter>", "committer@example.invalid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.email);
    EXPECT_EQ(call_on_repository("GITFN_COMMIT", {text("HEAD"), text(c.name), text(c.email), text("m")}).result, -1);
    EXPECT_EQ(calls.log().size(), 1u);
    EXPECT_EQ(repo.rev("main"), first);
    // An unchanged object count shows the failed calls wrote no loose objects.
    EXPECT_EQ(repo.git({"count-objects"}), objects);
  }
  // A line end gets a message of its own.
  EXPECT_EQ(
      call_on_repository("GITFN_COMMIT", {text("HEAD"), text("Com\nmitter"), text("c@example.invalid"), text("m")})
          .result,
      -1);
  EXPECT_EQ(calls.log(), Lines{"E:Unable to sign with a name or e-mail that holds a line end."});
}

// With a few kilobytes left, libgit2 reports the commit as made; it is
// neither written nor on the branch.
TEST(CommitOnAFullDisk, IsAFailure) {
  ScratchDir scratch;
  const SmallDisk disk(scratch / "disk");
  // Mounting a tmpfs can fail, for example without the privilege to mount, and then the test is
  // skipped.
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
  GitRepo repo(scratch / "disk/repo");
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  // Only 4096 bytes remain free, too little to write the commit.
  disk.fill_leaving(4096);

  ModuleHost calls;
  const vyn::CallOutcome outcome =
      calls.call("GITFN_COMMIT", {repo.path(), text("HEAD"), text("C"), text("c@example.invalid"), text("second")});
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(calls.log(), Lines{"E:The commit was not recorded: HEAD does not name it."});
  EXPECT_EQ(repo.rev("main"), first);
  // The failure leaves a.txt staged, so the commit can be tried again.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt") << "a.txt is still staged";
}

TEST_F(Commit, AConflictedIndexIsNotCommitted) {
  repo.commit_file("a.txt", "one\n", "first");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("a.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
  const std::string main = repo.commit_file("a.txt", "main\n", "main");
  // The merge stops on a conflict and leaves conflict entries in the index.
  EXPECT_NE(repo.try_git({"merge", "-q", "side"}).status, 0);
  EXPECT_EQ(commit("HEAD", "Committer", "merge").result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  // main stays at its own commit; no merge commit is made.
  EXPECT_EQ(repo.rev("main"), main);
}

TEST_F(Commit, ASecondParentNeedsTheFirst) {
  const std::string first = repo.commit_file("a.txt", "one\n", "first");
  const vyn::CallOutcome outcome = commit("refs/heads/unborn", "Committer", "merge", first);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  // An empty revision means the reference was never created.
  EXPECT_EQ(repo.rev("unborn"), "") << "no commit with the second parent as its only parent";
}

// A "git2" module without some entry point: a step whose output a later step
// needs ends the call; the others are passed over as done.
TEST(IndexAndCommitWithoutAnEntryPoint, NeverGoOnWithoutWhatTheyNeed) {
  ScratchDir scratch;
  // born has a.txt changed but not staged; unborn has a.txt staged and no commit.
  GitRepo born(scratch / "born");
  born.commit_file("a.txt", "one\n", "first");
  born.write("a.txt", "two\n");
  GitRepo unborn(scratch / "unborn");
  unborn.write("a.txt", "a\n");
  unborn.git({"add", "a.txt"});
  // clang-format off
  const struct {
    const char* hidden;
    const char* function;
    Args arguments;
    double result;
    Lines log;
  } cases[] = {
      {"git_repository_index", "GITFN_IDX_ADD", {born.path(), text("a.txt"), text("M")}, kSentinel, {}},
      {"git_index_add_bypath", "GITFN_IDX_ADD", {born.path(), text("a.txt"), text("M")}, kSentinel, {}},
      {"git_repository_workdir", "GITFN_IDX_ADD", {born.path(), text("a.txt"), text("M")}, -1,
       {"E:The git2 module does not offer git_repository_workdir."}},
      {"git_repository_head", "GITFN_IDX_REMOVE", {born.path(), text("a.txt")}, -1,
       {"E:The git2 module does not offer git_repository_head."}},
      {"git_repository_index", "GITFN_IDX_REMOVE", {unborn.path(), text("a.txt")}, -1,
       {"E:The git2 module does not offer git_repository_index."}},
      {"git_reference_name_to_id", "GITFN_COMMIT",
       {born.path(), text("HEAD"), text("C"), text("c@example.invalid"), text("m")}, -1,
       {"E:The git2 module does not offer git_reference_name_to_id."}},
      {"git_commit_create_v", "GITFN_COMMIT",
       {born.path(), text("HEAD"), text("C"), text("c@example.invalid"), text("m")}, 0, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " without " + c.hidden);
    // Each case gets a host whose git2 module lacks the named entry point.
    ModuleHost calls(settings_with_git2({c.hidden}));
    EXPECT_EQ(calls.call(c.function, c.arguments).result, c.result);
    EXPECT_EQ(calls.log(), c.log);
  }
  // No case changed anything: a.txt is still unstaged in born and still staged in unborn.
  EXPECT_EQ(born.status(), " M a.txt");
  EXPECT_EQ(unborn.status(), "A  a.txt");
  // main still has one commit, even in the case without git_commit_create_v that reported 0.
  EXPECT_EQ(born.git({"rev-list", "--count", "main"}), "1");
}

}  // namespace
}  // namespace test
