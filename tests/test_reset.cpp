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
      {"unknown type",
       first,
       "Medium ",
       {"E:MEDIUM  is an invalid reset type. SOFT, MIXED or HARD are valid reset types."}},
      {"empty type", first, "", {"E: is an invalid reset type. SOFT, MIXED or HARD are valid reset types."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const vyn::CallOutcome outcome = reset(c.commit, c.type);
    EXPECT_EQ(outcome.result, -1);
    if (c.log.empty()) {
      EXPECT_THAT(calls.log(), only_a_git_error());
    } else {
      EXPECT_EQ(calls.log(), c.log);
    }
    EXPECT_EQ(repo.rev("main"), second);
    EXPECT_EQ(repo.status(), "M  a.txt");
  }
}

TEST_F(Reset, AFailedResetIsAFailure) {
  // libgit2 refuses a soft reset in the middle of a merge.
  repo.write(".git/MERGE_HEAD", first + "\n");
  const vyn::CallOutcome outcome = reset(first, "SOFT");
  EXPECT_EQ(outcome.result, -1);
  EXPECT_THAT(calls.log(), only_a_git_error());
  EXPECT_EQ(repo.rev("main"), second);
}

// Another git process at work holds index.lock: a reset that writes the
// index (or a file reset) stops before HEAD or the work tree changes; a soft
// one, like git's, needs no index.
TEST_F(Reset, ALockedIndexStopsAResetBeforeAnythingChanges) {
  repo.write(".git/index.lock", "");
  const std::string locked = "E:Unable to reset: the index is locked ('" + repo.path() +
                             "/.git/index.lock' exists); another git process may be at work in the repository.";
  const struct {
    const char* function;
    Args arguments;
  } cases[] = {
      {"GITFN_RESET", {first, text("MIXED")}},
      {"GITFN_RESET", {first, text("HARD")}},
      {"GITFN_RESET_FILE", {text("a.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::get<std::string>(c.arguments.back()));
    EXPECT_EQ(call_on_repository(c.function, c.arguments).result, -1);
    EXPECT_EQ(calls.log(), Lines{locked});
    EXPECT_EQ(repo.rev("main"), second);
    EXPECT_EQ(repo.status(), "M  a.txt");
    EXPECT_EQ(repo.read("a.txt"), "three\n");
  }
  EXPECT_EQ(reset(first, "SOFT").result, 0);
  EXPECT_EQ(repo.rev("main"), first);
}

// a.txt is a link to a file outside the work tree in the first commit and
// a file in the second; main is at the first, and a mixed reset to the
// second leaves the link in the work tree with the file in the index.
class ResetOverALink : public RepositoryTest {
 protected:
  ResetOverALink() {
    write_file(outside, "outside\n");
    std::filesystem::create_symlink(outside, repo / "a.txt");
    repo.git({"add", "a.txt"});
    repo.git({"commit", "-q", "-m", "link"});
    linked = repo.rev("HEAD");
    std::filesystem::remove(repo / "a.txt");
    file = repo.commit_file("a.txt", "file\n", "file");
    repo.git({"reset", "-q", "--hard", linked});
  }
  const std::string outside = scratch / "outside.txt";
  std::string linked;
  std::string file;
};

TEST_F(ResetOverALink, TheLinkIsReplacedAndWhatItPointsToStays) {
  const struct {
    const char* function;
    Args arguments;
  } cases[] = {
      {"GITFN_RESET", {file, text("HARD")}},
      {"GITFN_RESET_FILE", {text("a.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    repo.git({"reset", "-q", "--hard", linked});
    ASSERT_EQ(call_on_repository("GITFN_RESET", {file, text("MIXED")}).result, 0);
    ASSERT_TRUE(std::filesystem::is_symlink(repo / "a.txt"));

    EXPECT_EQ(call_on_repository(c.function, c.arguments).result, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(repo / "a.txt"));
    EXPECT_EQ(repo.read("a.txt"), "file\n");
    EXPECT_EQ(read_file(outside), "outside\n");
    EXPECT_EQ(repo.status(), "");
  }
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
  static std::string nowhere(const std::string& path) {
    return "E:Unable to reset '" + path + "': no file of HEAD, the index or the work tree has that path.";
  }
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
    EXPECT_EQ(reset(path).result, -1) << "no file has that name";
    EXPECT_EQ(calls.log(), Lines{nowhere(path)});
    EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n M dir/c.txt\n?? new.txt");
  }
  repo.write("*", "star\n");
  EXPECT_EQ(reset("*").result, 0);
  EXPECT_FALSE(exists(repo / "*"));
  EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n M dir/c.txt\n?? new.txt");
}

TEST_F(ResetFile, APathFoundNowhereIsRefused) {
  for (const char* path : {"nowhere.txt", "dir/nowhere.txt", "nowhere/", "a.txt/nowhere"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(reset(path).result, -1);
    EXPECT_EQ(calls.log(), Lines{nowhere(path)});
    EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n M dir/c.txt\n?? new.txt");
  }
  // A file only HEAD still has is found there.
  repo.git({"rm", "-q", "-f", "a.txt"});
  EXPECT_EQ(reset("a.txt").result, 0);
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// git checkout HEAD -- dir: the tracked files below it go back to HEAD's,
// and nothing untracked is removed, a nested repository least of all.
TEST_F(ResetFile, ADirectoryKeepsItsUntrackedFiles) {
  repo.write("dir/untracked.txt", "mine\n");
  GitRepo nested(repo / "dir/nested");
  nested.commit_file("n.txt", "n\n", "nested history");
  for (const char* path : {"dir", "dir/"}) {
    SCOPED_TRACE(path);
    repo.write("dir/c.txt", "changed c\n");
    EXPECT_EQ(reset(path).result, 0);
    EXPECT_EQ(calls.log(), Lines{"N:" + std::string(path) + " reset successfully."});
    EXPECT_EQ(repo.read("dir/c.txt"), "c\n");
    EXPECT_EQ(repo.read("dir/untracked.txt"), "mine\n");
    EXPECT_EQ(nested.rev("HEAD"), nested.rev("main"));
    EXPECT_EQ(nested.git({"log", "--format=%s"}), "nested history");
    EXPECT_EQ(repo.status(), " M a.txt\nM  b.txt\n?? dir/nested/\n?? dir/untracked.txt\n?? new.txt");
  }
}

// A path is read as git reads it, and `git checkout HEAD -- <path>` in the
// same state judges each: where git refuses (a path outside the work tree,
// into .git, or naming nothing git has as written) the call gives -1 and
// nothing changes; where git restores the file a path leads to lexically,
// the call gives 0 and leaves what git leaves. tl is a committed link to a
// directory outside holding v; newdir holds only an untracked file.
TEST_F(ResetFile, APathIsReadAsGitReadsIt) {
  const std::string outside = scratch / "n/x.txt";
  write_file(outside, "outside\n");
  write_file(scratch / "out/v", "v\n");
  std::filesystem::create_symlink(scratch / "out", repo / "tl");
  repo.git({"add", "tl"});
  repo.git({"commit", "-q", "-m", "link", "--", "tl"});
  repo.write("newdir/u.txt", "u\n");
  const auto change = [&] {
    repo.write("a.txt", "changed a\n");
    repo.write("b.txt", "changed b\n");
    repo.git({"add", "b.txt"});
    repo.write("dir/c.txt", "changed c\n");
    repo.write("new.txt", "new\n");
  };
  const auto state = [&] {
    Lines files{repo.status()};
    for (const char* file : {"a.txt", "b.txt", "dir/c.txt", "new.txt", "newdir/u.txt", ".git/config"}) {
      files.push_back(std::string(file) + ": " + repo.read(file));
    }
    files.push_back(read_file(outside) + read_file(scratch / "out/v"));
    return files;
  };
  const auto refused = [](const std::string& path, const std::string& why) {
    return "E:Unable to reset '" + path + "': " + why;
  };
  const std::string outside_the_work_tree = "the path leads outside the work tree.";
  const std::string into_git = "the path leads into a .git directory, which is no part of the work tree.";
  const std::string long_name(300, 'x');
  const struct {
    std::string path;
    std::string refusal;  // empty: git restores
  } cases[] = {
      {"../n/x.txt", refused("../n/x.txt", outside_the_work_tree)},
      {"dir/../../repo/a.txt", refused("dir/../../repo/a.txt", outside_the_work_tree)},
      {outside, refused(outside, outside_the_work_tree)},
      {".git/config", refused(".git/config", into_git)},
      {".git", refused(".git", into_git)},
      {"dir/../.git/config", refused("dir/../.git/config", into_git)},
      {"a.txt/", nowhere("a.txt/")},
      {"a.txt/.", nowhere("a.txt/.")},
      {long_name, nowhere(long_name)},
      {"tl/v", refused("tl/v", "'tl' is a symbolic link, and the path leads through it.")},
      {"tl/", nowhere("tl/")},
      {"newdir", nowhere("newdir")},
      {"newdir/", nowhere("newdir/")},
      {"./a.txt", ""},
      {"dir/../a.txt", ""},
      {"nowhere/../a.txt", ""},
      {".//dir/./c.txt", ""},
      {"b.txt/../dir/", ""},
      {repo / "a.txt", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    change();
    const Lines before = state();
    const bool git_refuses = repo.try_git({"checkout", "HEAD", "--", c.path}).status != 0;
    const Lines after_git = state();
    change();
    ASSERT_EQ(state(), before);
    ASSERT_EQ(git_refuses, !c.refusal.empty());

    const vyn::CallOutcome outcome = reset(c.path);
    if (git_refuses) {
      EXPECT_EQ(outcome.result, -1);
      EXPECT_EQ(calls.log(), Lines{c.refusal});
      EXPECT_EQ(state(), before);
    } else {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(calls.log(), Lines{"N:" + c.path + " reset successfully."});
      EXPECT_EQ(state(), after_git);
      EXPECT_NE(state(), before);
    }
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
