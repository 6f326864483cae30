// The functions only the category modules carry: the remote "origin" of a
// repository, new repositories and the stash; and the object lists, which
// each module keeps to itself. They run through the stand-in host and the
// real "git2" module, on repositories the test makes, and what they leave is
// read back with the git command line.
#include <git2/errors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>

#include "frame/host_objects.h"
#include "library/url_text.h"
#include "tests/list_support.h"
#include "tests/log_matchers.h"
#include "tests/small_disk.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::kSentinel;
using test::Lines;

constexpr char kOriginFetchspec[] = "+refs/heads/*:refs/remotes/origin/*";

// Every built module in one host that finds "git2" at once (so no loader
// notes), with the result preset to kSentinel.
test::ModuleHost every_module_host(std::set<std::string, std::less<>> hidden_entry_points = {}) {
  return test::ModuleHost(test::settings_with_git2(std::move(hidden_entry_points)), test::built_modules());
}

using test::git;
using test::only_a_git_error;
using test::read_file;
using test::write_file;

std::string open_failure(const std::string& directory) {
  return "E:Unable to open local repository '" + directory + "'.";
}

// Every path below `root` with what it holds (a file's text, a link's
// target), links not followed: a call that changes nothing leaves it equal.
Lines tree_state(const std::string& root) {
  Lines state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      state.push_back(path + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      state.push_back(path + ": " + read_file(entry.path().string()));
    } else {
      state.push_back(path + "/");
    }
  }
  std::sort(state.begin(), state.end());
  return state;
}

// ---------------------------------------------------------------------------
// The remote "origin".

// The note names the URL, a password in it shown as "***"; the remote itself
// keeps the whole URL.
TEST(SetUrl, CreatesOriginWithItsFetchRefspec) {
  const struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {"https://example.invalid/project.git", "https://example.invalid/project.git"},
      {"https://alice:hunter2@example.invalid/r.git", "https://alice:***@example.invalid/r.git"},
      {"https://alice:pw#x@example.invalid/r.git", "https://alice:***@example.invalid/r.git"},
      {"https://alice:p?w@example.invalid/r.git", "https://alice:***@example.invalid/r.git"},
      {"https://ann@example.com:Secret@example.invalid/r.git", "https://ann@example.com:***@example.invalid/r.git"},
      {" https://ann:Secret@example.invalid/r.git", " https://ann:***@example.invalid/r.git"},
      {"\thttps://ann:Secret@example.invalid/r.git", "\thttps://ann:***@example.invalid/r.git"},
      {"'https://ann:Secret@example.invalid/r.git'", "'https://ann:***@example.invalid/r.git'"},
      {"ann:Secret@example.invalid:team/a@b.git", "ann:***@example.invalid:team/a@b.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    test::ScratchDir scratch;
    const std::string repository = scratch / "repo";
    test::make_repository(repository);

    test::ModuleHost host = every_module_host();
    EXPECT_EQ(host.call("GIT_SET_URL", {repository, c.url}).result, 0);
    EXPECT_EQ(host.log(), Lines{"N:Remote URL: " + c.shown + " successfully set for repository: " + repository + "."});
    EXPECT_EQ(git(repository, {"remote", "get-url", "origin"}), c.url);
    EXPECT_EQ(git(repository, {"config", "--get-all", "remote.origin.fetch"}), kOriginFetchspec);
  }
}

TEST(SetUrl, AnOriginThatExistsKeepsItsUrl) {
  test::ScratchDir scratch;
  const std::string repository = scratch / "repo";
  test::make_repository(repository);
  const std::string first = "https://example.invalid/first.git";
  git(repository, {"remote", "add", "origin", first});

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_SET_URL", {repository, std::string("https://example.invalid/second.git")}).result, -1);
  EXPECT_THAT(host.log(), only_a_git_error("remote 'origin' already exists"));
  EXPECT_EQ(git(repository, {"remote", "get-url", "origin"}), first);
}

TEST(SetUrl, ADirectoryThatIsNoRepositoryIsNamedAsPassed) {
  test::ScratchDir scratch;
  std::filesystem::create_directory(scratch / "plain");
  const std::string directory = scratch / "plain ";

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_SET_URL", {directory, std::string("https://example.invalid/r.git")}).result, -1);
  EXPECT_EQ(host.log(), Lines{open_failure(directory)});
}

TEST(SetUrl, WithoutTheCreateEntryPointTheStepIsSkipped) {
  test::ScratchDir scratch;
  const std::string repository = scratch / "repo";
  test::make_repository(repository);
  const std::string url = "https://example.invalid/r.git";

  test::ModuleHost host = every_module_host({"git_remote_create_with_fetchspec"});
  EXPECT_EQ(host.call("GIT_SET_URL", {repository, url}).result, 0);
  EXPECT_EQ(host.log(), Lines{"N:Remote URL: " + url + " successfully set for repository: " + repository + "."});
  EXPECT_EQ(git(repository, {"remote"}), "");
}

// The password of a URL, found wherever the URL forms put it.
class UrlForLog : public ::testing::Test {
 protected:
  void SetUp() override {
    active_.emplace(&host_);
    pmx_main(host_.context(), 0);
    pool_ = host_pool_create("url_test");
  }
  std::string shown(const char* url) { return url_for_log(pool_, url).data(); }

  vyn::Host host_;
  std::optional<vyn::Host::Activation> active_;
  HostPool* pool_ = nullptr;
};

TEST_F(UrlForLog, MasksOnlyThePasswordOfTheUserInformation) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://example.invalid/r.git", "https://example.invalid/r.git"},
      {"https://alice@example.invalid/r.git", "https://alice@example.invalid/r.git"},
      {"https://alice:hunter2@example.invalid/r.git", "https://alice:***@example.invalid/r.git"},
      {"https://alice:p@ss@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"https://alice:@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"ssh://git:pw@example.invalid:2222/r.git", "ssh://git:***@example.invalid:2222/r.git"},
      {"https://alice:pw#x@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"https://alice:p?w@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"https://alice:p/w@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"https://alice:two words@example.invalid/r", "https://alice:***@example.invalid/r"},
      {"https://alice:it's \"q\"@example.invalid/r", "https://alice:***@example.invalid/r"},
      // A port followed by a path holding '@' reads as a password: too much
      // is masked rather than a password shown.
      {"https://example.invalid:8443/a:b@c", "https://example.invalid:***@c"},
      {"https://alice@example.invalid/p:q@r", "https://alice@example.invalid/p:q@r"},
      {"https://example.invalid/r?user=a:b@c", "https://example.invalid/r?user=a:b@c"},
      {"git@example.invalid:org/r.git", "git@example.invalid:org/r.git"},
      {"user:pw@example.invalid:org/r.git", "user:***@example.invalid:org/r.git"},
      {"user:a://b@example.invalid:org/r.git", "user:***@example.invalid:org/r.git"},
      // The user name ends at the first ':' and may hold '@'.
      {"https://ann@example.com:Secret@example.invalid/r", "https://ann@example.com:***@example.invalid/r"},
      {"ssh://ann@example.com:Secret@example.invalid:22/r", "ssh://ann@example.com:***@example.invalid:22/r"},
      {"ann@example.com:Secret@example.invalid:team/r.git", "ann@example.com:***@example.invalid:team/r.git"},
      // A URL that does not start the text.
      {" https://ann:Secret@example.invalid/r", " https://ann:***@example.invalid/r"},
      {"\thttps://ann:Secret@example.invalid/r", "\thttps://ann:***@example.invalid/r"},
      {"'https://ann:Secret@example.invalid/r'", "'https://ann:***@example.invalid/r'"},
      {"\"ann:Secret@example.invalid:team/r.git\"", "\"ann:***@example.invalid:team/r.git\""},
      {"(<ann:Secret@example.invalid:team/r.git>)", "(<ann:***@example.invalid:team/r.git>)"},
      // The short form's password ends at the '@' before the host, not at
      // one of the path.
      {"ann:Secret@example.invalid:team/a@b.git", "ann:***@example.invalid:team/a@b.git"},
      {"ann:Se@cret@example.invalid:team/a@b.git", "ann:***@example.invalid:team/a@b.git"},
      {"git@example.invalid:team/a@b.git", "git@example.invalid:team/a@b.git"},
      // A password may hold blanks: a word and ':' before a URL read as a
      // user name, and a password runs to the last '@' fit for it. Too much
      // is masked rather than a password shown.
      {"url: ann:Secret@example.invalid:team/r.git", "url:***@example.invalid:team/r.git"},
      {"ann:one@example.invalid:r, ann:two@example.invalid:s", "ann:***@example.invalid:s"},
      {"https://ann:one@example.invalid/r https://ann:two@example.invalid/s", "https://ann:***@example.invalid/s"},
      {"a word: not a URL", "a word: not a URL"},
      {"/srv/git/r.git", "/srv/git/r.git"},
      {"C:\\Users\\a:b@corp\\r.git", "C:\\Users\\a:b@corp\\r.git"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.url), c.shown) << c.url;
  EXPECT_EQ(host_.pool_counts().blocks, 0u) << "every copy went back to the pool";
}

// ---------------------------------------------------------------------------
// New repositories.

std::string work_tree(const std::string& repository) { return git(repository, {"rev-parse", "--show-toplevel"}); }

TEST(InitRepo, MakesTheMissingParentsAndNamesTheBranchInHead) {
  test::ScratchDir scratch;
  const std::string directory = scratch / "a/b/new";

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_INIT_REPO", {directory, std::string("trunk")}).result, 0);
  EXPECT_EQ(host.log(), Lines{"N:" + directory + " repository successfully initialized."});
  EXPECT_EQ(git(directory, {"symbolic-ref", "HEAD"}), "refs/heads/trunk");
  EXPECT_EQ(work_tree(directory), directory);
  EXPECT_EQ(git(directory, {"rev-parse", "--is-bare-repository"}), "false");
  EXPECT_EQ(git(directory, {"remote"}), "") << "two arguments make no remote";
}

// The process's working directory for one scope.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(InitRepo, ARelativeDirectoryHoldsItsOwnWorkTree) {
  test::ScratchDir scratch;
  test::ModuleHost host = every_module_host();
  {
    InDirectory in_scratch(scratch.path());
    EXPECT_EQ(host.call("GIT_INIT_REPO", {std::string("rel/new"), std::string("main")}).result, 0);
  }
  EXPECT_EQ(host.log(), Lines{"N:rel/new repository successfully initialized."});
  const std::string directory = scratch / "rel/new";
  EXPECT_EQ(work_tree(directory), directory);
  EXPECT_NE(test::try_git(directory, {"config", "--get", "core.worktree"}).status, 0)
      << "no work tree of its own is set";
  EXPECT_FALSE(test::exists(directory + "/.git/rel"));
}

TEST(InitRepo, AUrlMakesOrigin) {
  test::ScratchDir scratch;
  const std::string directory = scratch / "new";
  const std::string url = "https://example.invalid/project.git";

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_INIT_REPO", {directory, std::string("main"), url}).result, 0);
  EXPECT_EQ(host.log(), Lines{"N:" + directory + " repository successfully initialized."});
  EXPECT_EQ(git(directory, {"remote", "get-url", "origin"}), url);
  EXPECT_EQ(git(directory, {"config", "--get-all", "remote.origin.fetch"}), kOriginFetchspec);
  EXPECT_EQ(git(directory, {"symbolic-ref", "HEAD"}), "refs/heads/main");
}

TEST(InitRepo, ARefusedUrlLeavesTheNewRepository) {
  test::ScratchDir scratch;
  const std::string directory = scratch / "new";

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_INIT_REPO", {directory, std::string("main"), std::string()}).result, -1);
  EXPECT_THAT(host.log(), only_a_git_error("URL"));
  EXPECT_EQ(work_tree(directory), directory);
  EXPECT_EQ(git(directory, {"remote"}), "");
}

TEST(InitRepo, AFailedInitialisationMakesNoRemote) {
  test::ScratchDir scratch;
  write_file(scratch / "file", "not a directory\n");
  const std::string directory = scratch / "file/new";

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(
      host.call("GIT_INIT_REPO", {directory, std::string("main"), std::string("https://example.invalid/r")}).result,
      -1);
  EXPECT_THAT(host.log(), only_a_git_error("failed to make directory"));
  EXPECT_EQ(read_file(scratch / "file"), "not a directory\n");
}

// With no git_repository_init_ext there is no repository to add "origin" to:
// both steps are skipped.
TEST(InitRepo, WithoutTheInitEntryPointNothingIsMade) {
  test::ScratchDir scratch;
  const std::string directory = scratch / "new";

  test::ModuleHost host = every_module_host({"git_repository_init_ext"});
  EXPECT_EQ(
      host.call("GIT_INIT_REPO", {directory, std::string("main"), std::string("https://example.invalid/r")}).result, 0);
  EXPECT_EQ(host.log(), Lines{"N:" + directory + " repository successfully initialized."});
  EXPECT_FALSE(test::exists(directory));
}

// A repository already at the directory, of any kind, is left as it is: its
// HEAD keeps its branch, a bare one gets no repository inside it, a linked
// work tree keeps its .git file.
TEST(InitRepo, ARepositoryAlreadyThereIsLeftAsItIs) {
  test::ScratchDir scratch;
  const std::string main_repository = scratch / "main";
  test::make_repository(main_repository);
  git(main_repository, {"worktree", "add", "-q", "-b", "side", scratch / "linked"});
  test::make_repository(scratch / "origin.git", /*bare=*/true);
  const struct {
    const char* what;
    std::string directory;
  } cases[] = {
      {"work tree", main_repository},
      {"linked work tree", scratch / "linked"},
      {"bare repository", scratch / "origin.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines before = tree_state(scratch.path());
    const std::string head = git(c.directory, {"symbolic-ref", "HEAD"});

    test::ModuleHost host = every_module_host();
    EXPECT_EQ(host.call("GIT_INIT_REPO", {c.directory, std::string("other")}).result, 0);
    EXPECT_EQ(host.log(), Lines{"N:" + c.directory + " repository successfully initialized."});
    EXPECT_EQ(tree_state(scratch.path()), before);
    EXPECT_EQ(git(c.directory, {"symbolic-ref", "HEAD"}), head);
  }
}

// HEAD names refs/heads/<branch>: a name that makes no valid reference
// there is refused before anything is made, and so is one that git2 cannot
// judge.
TEST(InitRepo, ABranchNameThatIsNotValidIsRefused) {
  const struct {
    const char* what;
    std::string branch;
    std::set<std::string, std::less<>> hidden;
    bool judged;  // false: git2 does not offer the check
  } cases[] = {
      {"empty", "", {}, true},
      {"two dots", "bad..name", {}, true},
      {"a line end", "bad\nname", {}, true},
      {"a NUL byte", std::string("main\0x", 6), {}, true},
      {"not judged", "main", {"git_reference_name_is_valid"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir scratch;
    const std::string directory = scratch / "new";

    test::ModuleHost host = every_module_host(c.hidden);
    EXPECT_EQ(host.call("GIT_INIT_REPO", {directory, c.branch, std::string("https://example.invalid/r")}).result, -1);
    EXPECT_EQ(host.log(),
              Lines{c.judged ? "E:Unable to initialize " + directory + ": the branch name is not a valid branch name."
                             : "E:The git2 module does not offer git_reference_name_is_valid."});
    EXPECT_FALSE(test::exists(directory));
  }
}

// A new repository's "origin" is one the fetch can use. The fetch wants a
// commit on HEAD first: in a repository just made it refuses to fetch.
// Without a URL the repository has no "origin" until GIT_SET_URL gives it one.
TEST(InitRepo, ThenAFetchFromTheUrl) {
  test::ScratchDir scratch;
  const std::string source = scratch / "source";
  const std::string served = scratch / "served.git";
  test::make_repository(source);
  git(scratch.path(), {"clone", "-q", "--bare", source, served});
  const std::string served_branch = git(served, {"symbolic-ref", "--short", "HEAD"});
  const std::string served_commit = git(served, {"rev-parse", "HEAD"});

  // clang-format off
  const struct {
    const char* what;
    bool relative;
    bool url_at_init;  // false: no URL until GIT_SET_URL
    std::string url;
  } cases[] = {
      {"absolute, path URL", false, true, served},
      {"absolute, file:// URL", false, true, "file://" + served},
      {"relative, path URL", true, true, served},
      {"relative, file:// URL", true, true, "file://" + served},
      {"absolute, no URL", false, false, served},
      {"relative, no URL", true, false, "file://" + served},
  };
  // clang-format on
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "new" + std::to_string(++number);
    const std::string directory = c.relative ? name : scratch / name;
    test::ModuleHost host = every_module_host();
    InDirectory in_scratch(scratch.path());

    std::vector<vyn::Value> init = {directory, std::string("main")};
    if (c.url_at_init) init.push_back(c.url);
    ASSERT_EQ(host.call("GIT_INIT_REPO", init).result, 0);
    EXPECT_EQ(host.call("GIT_FETCH", {directory}).result, -1);
    EXPECT_THAT(host.log(), only_a_git_error(c.url_at_init ? "reference 'refs/heads/main' not found"
                                                           : "remote 'origin' does not exist"));
    EXPECT_FALSE(test::exists(scratch / (name + "/.git/FETCH_HEAD"))) << "nothing was fetched";
    if (!c.url_at_init) {
      EXPECT_EQ(host.call("GIT_SET_URL", {directory, c.url}).result, 0);
    }

    write_file(scratch / (name + "/a.txt"), "a\n");
    EXPECT_EQ(host.call("GIT_INDEX_ADD", {directory, std::string("a.txt")}).result, 0);
    EXPECT_EQ(host.call("GIT_COMMIT", {directory, std::string("HEAD"), std::string("Test"),
                                       std::string("test@example.invalid"), std::string("first")})
                  .result,
              0);
    EXPECT_EQ(host.call("GIT_FETCH", {directory}).result, 0);
    EXPECT_EQ(host.log(), Lines{"N:Fetch successful!"});
    EXPECT_EQ(git(directory, {"rev-parse", "origin/" + served_branch}), served_commit);
    EXPECT_EQ(git(directory, {"log", "--format=%s", "main"}), "first") << "the fetch moves no local branch";
  }
}

// ---------------------------------------------------------------------------
// The stash.

// A repository whose last commit holds a.txt "one" and b.txt "base".
class Stash : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_repository(repository_);
    write("a.txt", "one\n");
    write("b.txt", "base\n");
    git(repository_, {"add", "a.txt", "b.txt"});
    git(repository_, {"commit", "-q", "-m", "files"});
  }

  void write(const std::string& name, const std::string& text) { write_file(repository_ + "/" + name, text); }
  std::string read(const std::string& name) { return read_file(repository_ + "/" + name); }
  // Stashes a change of a.txt with the git command line.
  void stash_change(const std::string& text) {
    write("a.txt", text);
    git(repository_, {"stash", "-q"});
  }
  size_t stash_entries() {
    const std::string list = git(repository_, {"stash", "list"});
    return list.empty() ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), '\n')) + 1;
  }
  std::string stash_id(int position) {
    return git(repository_, {"rev-parse", "stash@{" + std::to_string(position) + "}"});
  }
  std::string note(const std::string& what) { return "N:" + repository_ + " stash " + what; }

  test::ScratchDir scratch_;
  const std::string repository_ = scratch_ / "repo";
};

TEST_F(Stash, SaveStashesTheChangesSignedByTheStasher) {
  write("a.txt", "two\n");
  test::ModuleHost host = every_module_host();
  EXPECT_EQ(
      host.call("GIT_STASH", {repository_, std::string("Stasher"), std::string("stasher@example.invalid")}).result, 0);
  EXPECT_EQ(host.log(), Lines{note("successful.")});
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(git(repository_, {"status", "--porcelain"}), "");
  EXPECT_EQ(git(repository_, {"show", "stash@{0}:a.txt"}), "two");
  EXPECT_EQ(git(repository_, {"log", "-1", "--format=%an <%ae>", "stash@{0}"}), "Stasher <stasher@example.invalid>");
}

TEST_F(Stash, SaveFailures) {
  // clang-format off
  const struct {
    const char* what;
    std::set<std::string, std::less<>> hidden;
    std::string name;
    bool changed;
    Lines log;  // empty: one report naming `report`
    const char* report;
  } cases[] = {
      {"nothing to save", {}, "Stasher", false, {}, "nothing to stash"},
      {"a name libgit2 refuses", {}, "", true, {}, "name"},
      // libgit2 makes a signature with a line end within the name, but the
      // stash commits it signs cannot be read back.
      {"a line end within the name", {}, "Sta\nsher", true,
       {"E:Unable to sign with a name or e-mail that holds a line end."}, nullptr},
      // Without a signature there is nothing to save with: the call fails
      // rather than report a save that did not happen.
      {"no git_signature_now", {"git_signature_now"}, "Stasher", true,
       {"E:The git2 module does not offer git_signature_now."}, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("a.txt", c.changed ? "two\n" : "one\n");
    test::ModuleHost host = every_module_host(c.hidden);
    EXPECT_EQ(host.call("GIT_STASH", {repository_, c.name, std::string("stasher@example.invalid")}).result, -1);
    if (c.report != nullptr) {
      EXPECT_THAT(host.log(), only_a_git_error(c.report));
    } else {
      EXPECT_EQ(host.log(), c.log);
    }
    EXPECT_EQ(stash_entries(), 0u);
    EXPECT_EQ(read("a.txt"), c.changed ? "two\n" : "one\n") << "the work tree keeps its change";
  }
}

TEST_F(Stash, WithoutAnyEntryPopAndApplyGiveLibgit2sCodeAndDropGivesMinusOne) {
  const struct {
    const char* function;
    double result;
  } cases[] = {{"GIT_STASH_POP", GIT_ENOTFOUND}, {"GIT_STASH_APPLY", GIT_ENOTFOUND}, {"GIT_STASH_DROP", -1}};
  test::ModuleHost host = every_module_host();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(host.call(c.function, {repository_}).result, c.result);
    EXPECT_THAT(host.log(), only_a_git_error("refs/stash"));
  }
}

TEST_F(Stash, ApplyTakesThePositionAndKeepsTheEntry) {
  stash_change("older\n");
  stash_change("newer\n");
  const struct {
    std::vector<vyn::Value> position;  // none: the most recent entry
    double result;
    const char* a_txt;
  } cases[] = {
      {{}, 0, "newer\n"},
      {{0.0}, 0, "newer\n"},
      {{1.7}, 0, "older\n"},
      {{-1.0}, GIT_ENOTFOUND, "one\n"},
      {{2.0}, GIT_ENOTFOUND, "one\n"},
  };
  test::ModuleHost host = every_module_host();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.position.empty() ? -99.0 : std::get<double>(c.position.front())));
    std::vector<vyn::Value> arguments = {repository_};
    arguments.insert(arguments.end(), c.position.begin(), c.position.end());
    EXPECT_EQ(host.call("GIT_STASH_APPLY", arguments).result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(host.log(), Lines{note("successfully applied.")});
    } else {
      EXPECT_THAT(host.log(), only_a_git_error("no stashed state at position"));
    }
    EXPECT_EQ(read("a.txt"), c.a_txt);
    EXPECT_EQ(stash_entries(), 2u);
    git(repository_, {"checkout", "-q", "--", "."});
  }
}

TEST_F(Stash, PopAppliesAndDropsTheMostRecentEntry) {
  stash_change("older\n");
  stash_change("newer\n");
  const std::string older = stash_id(1);
  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_STASH_POP", {repository_}).result, 0);
  EXPECT_EQ(host.log(), Lines{note("successfully popped.")});
  EXPECT_EQ(read("a.txt"), "newer\n");
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(stash_id(0), older);
}

// A pop drops its entry once applied, so a local change in the way of the
// stashed one must fail it: nothing is applied and the entry stays.
TEST_F(Stash, PopWithALocalChangeInTheWayKeepsTheEntry) {
  write("b.txt", "stashed\n");
  stash_change("two\n");
  const std::string entry = stash_id(0);
  write("a.txt", "local\n");

  test::ModuleHost host = every_module_host();
  EXPECT_EQ(host.call("GIT_STASH_POP", {repository_}).result, GIT_ECONFLICT);
  EXPECT_THAT(host.log(), only_a_git_error("conflict"));
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(stash_id(0), entry);
  EXPECT_EQ(read("a.txt"), "local\n");
  EXPECT_EQ(read("b.txt"), "base\n");
  EXPECT_EQ(git(repository_, {"show", "stash@{0}:a.txt"}), "two");
}

TEST_F(Stash, DropRemovesThePositionAndTheNextMovesUp) {
  stash_change("oldest\n");
  stash_change("middle\n");
  stash_change("newest\n");
  const std::string oldest = stash_id(2);
  const std::string newest = stash_id(0);
  test::ModuleHost host = every_module_host();

  EXPECT_EQ(host.call("GIT_STASH_DROP", {repository_, 1.0}).result, 0);
  EXPECT_EQ(host.log(), Lines{note("successfully dropped.")});
  EXPECT_EQ(stash_entries(), 2u);
  EXPECT_EQ(stash_id(0), newest);
  EXPECT_EQ(stash_id(1), oldest);

  EXPECT_EQ(host.call("GIT_STASH_DROP", {repository_}).result, 0) << "no position: the most recent";
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(stash_id(0), oldest);

  EXPECT_EQ(host.call("GIT_STASH_DROP", {repository_, 3.0}).result, -1);
  EXPECT_THAT(host.log(), only_a_git_error("no stashed state at position"));
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(read("a.txt"), "one\n") << "a drop changes no file";
}

// A stashed change that conflicts with a commit made since: as with git
// stash pop, the conflict stays marked in the file and staged in the index,
// and the entry stays on the stash; neither call says it applied the entry.
TEST_F(Stash, AConflictIsLeftMarkedAndTheEntryStays) {
  for (const char* function : {"GIT_STASH_POP", "GIT_STASH_APPLY"}) {
    SCOPED_TRACE(function);
    stash_change("stashed\n");
    const std::string entry = stash_id(0);
    write("a.txt", "committed\n");
    git(repository_, {"commit", "-q", "-am", "c"});

    test::ModuleHost host = every_module_host();
    EXPECT_EQ(host.call(function, {repository_}).result, GIT_ECONFLICT);
    EXPECT_EQ(host.log(), Lines{"E:" + repository_ + " stash applied with conflicts; the stash entry is kept."});
    EXPECT_EQ(stash_entries(), 1u);
    EXPECT_EQ(stash_id(0), entry);
    EXPECT_EQ(git(repository_, {"diff", "--name-only", "--diff-filter=U"}), "a.txt");
    EXPECT_NE(read("a.txt").find("<<<<<<<"), std::string::npos) << read("a.txt");

    git(repository_, {"reset", "-q", "--hard", "HEAD~1"});
    git(repository_, {"stash", "drop", "-q"});
  }
}

// With another process's index.lock in place the save fails before it
// saves anything or touches the work tree; once the lock is gone one save
// makes one entry.
TEST_F(Stash, SaveWithTheIndexLockedChangesNothing) {
  write("a.txt", "two\n");
  const std::string lock = repository_ + "/.git/index.lock";
  write_file(lock, "");

  test::ModuleHost host = every_module_host();
  const std::vector<vyn::Value> arguments = {repository_, std::string("Stasher"),
                                             std::string("stasher@example.invalid")};
  EXPECT_EQ(host.call("GIT_STASH", arguments).result, -1);
  EXPECT_EQ(host.log(), Lines{"E:Unable to stash: the index is locked ('" + lock +
                              "' exists); another git process may be at work in the repository."});
  EXPECT_EQ(stash_entries(), 0u);
  EXPECT_EQ(read("a.txt"), "two\n");
  EXPECT_TRUE(test::exists(lock)) << "the other process's lock stays";

  std::filesystem::remove(lock);
  EXPECT_EQ(host.call("GIT_STASH", arguments).result, 0);
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(read("a.txt"), "one\n");
}

// git_stash_apply writes the work tree first and the index last: with
// another process's index.lock in place, pop and apply fail before the work
// tree changes, and the entry stays.
TEST_F(Stash, ApplyAndPopWithTheIndexLockedChangeNothing) {
  stash_change("two\n");
  const std::string lock = repository_ + "/.git/index.lock";
  write_file(lock, "");
  test::ModuleHost host = every_module_host();
  for (const char* function : {"GIT_STASH_POP", "GIT_STASH_APPLY"}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(host.call(function, {repository_}).result, -1);
    const std::string action = function == std::string("GIT_STASH_POP") ? "pop the stash" : "apply the stash";
    EXPECT_EQ(host.log(), Lines{"E:Unable to " + action + ": the index is locked ('" + lock +
                                "' exists); another git process may be at work in the repository."});
    EXPECT_EQ(read("a.txt"), "one\n");
    EXPECT_EQ(git(repository_, {"status", "--porcelain"}), "");
    EXPECT_EQ(stash_entries(), 1u);
  }
}

// A position that is not a number names no entry; as a whole number it
// would read as 0, the most recent.
TEST_F(Stash, APositionThatIsNotANumberIsRefused) {
  stash_change("older\n");
  stash_change("newer\n");
  test::ModuleHost host = every_module_host();
  for (const char* function : {"GIT_STASH_DROP", "GIT_STASH_APPLY"}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(host.call(function, {repository_, std::numeric_limits<double>::quiet_NaN()}).result, -1);
    EXPECT_EQ(host.log(), Lines{"E:The stash position is not a number."});
    EXPECT_EQ(stash_entries(), 2u);
    EXPECT_EQ(read("a.txt"), "one\n");
  }
}

const std::vector<vyn::Value> kStasher = {std::string("Stasher"), std::string("stasher@example.invalid")};

std::vector<vyn::Value> stash_arguments(const std::string& function, const std::string& directory) {
  std::vector<vyn::Value> arguments = {directory};
  if (function == "GIT_STASH") arguments.insert(arguments.end(), kStasher.begin(), kStasher.end());
  return arguments;
}

const char* const kStashFunctions[] = {"GIT_STASH", "GIT_STASH_POP", "GIT_STASH_DROP", "GIT_STASH_APPLY"};

TEST_F(Stash, ADirectoryThatIsNoRepositoryIsNamedAsPassed) {
  std::filesystem::create_directory(scratch_ / "plain");
  const std::string directory = scratch_ / "plain ";
  test::ModuleHost host = every_module_host();
  for (const char* function : kStashFunctions) {
    SCOPED_TRACE(function);
    EXPECT_EQ(host.call(function, stash_arguments(function, directory)).result, -1);
    EXPECT_EQ(host.log(), Lines{open_failure(directory)});
  }
}

// A step whose entry point the module does not offer is passed over as if
// it had been done.
TEST_F(Stash, MissingStashEntryPointsAreSkipped) {
  stash_change("two\n");
  write("a.txt", "changed\n");
  const struct {
    const char* function;
    const char* note;
  } cases[] = {{"GIT_STASH", "successful."},
               {"GIT_STASH_POP", "successfully popped."},
               {"GIT_STASH_DROP", "successfully dropped."},
               {"GIT_STASH_APPLY", "successfully applied."}};
  test::ModuleHost host = every_module_host({"git_stash_save", "git_stash_pop", "git_stash_drop", "git_stash_apply"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(host.call(c.function, stash_arguments(c.function, repository_)).result, 0);
    EXPECT_EQ(host.log(), Lines{note(c.note)});
  }
  EXPECT_EQ(stash_entries(), 1u);
  EXPECT_EQ(read("a.txt"), "changed\n");
}

// The functions that write the index and the work tree refuse a bare
// repository, which has neither, before anything in it changes: libgit2
// would refuse it only after the index lock had left an index file there.
TEST_F(Stash, ABareRepositoryIsRefusedBeforeAnythingChanges) {
  stash_change("two\n");
  const std::string bare = scratch_ / "bare.git";
  git(scratch_.path(), {"clone", "-q", "--bare", repository_, bare});
  const Lines before = tree_state(bare);
  test::ModuleHost host = every_module_host();
  for (const char* function : {"GIT_STASH", "GIT_STASH_POP", "GIT_STASH_APPLY"}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(host.call(function, stash_arguments(function, bare)).result, -1);
    EXPECT_EQ(host.log(), Lines{"E:Unable to use '" + bare + "': it is a bare repository, without a work tree."});
    EXPECT_TRUE(tree_state(bare) == before) << "nothing in the repository changes";
  }
}

// A repository in the state `make` leaves, its last commit holding a.txt
// "one" and b.txt "base".
std::string repository_in_state(const std::string& directory, const std::function<void(const std::string&)>& make) {
  test::make_repository(directory);
  write_file(directory + "/a.txt", "one\n");
  write_file(directory + "/b.txt", "base\n");
  git(directory, {"add", "a.txt", "b.txt"});
  git(directory, {"commit", "-q", "-m", "files"});
  make(directory);
  return directory;
}

// After a stash the index and the work tree are at HEAD, as after git stash,
// also where a staged change is undone in the work tree; a pop then brings
// back what git stash pop brings back.
TEST_F(Stash, SaveLeavesTheIndexAndTheWorkTreeAsGitStashDoes) {
  const auto stage = [](const std::string& file, const std::string& text) {
    return [file, text](const std::string& repository) {
      write_file(repository + "/" + file, text);
      git(repository, {"add", file});
    };
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a staged change, the file back at HEAD's text",
       [&](const std::string& r) {
         stage("a.txt", "two\n")(r);
         write_file(r + "/a.txt", "one\n");
       }},
      {"the same beside a change of the work tree",
       [&](const std::string& r) {
         stage("a.txt", "two\n")(r);
         write_file(r + "/a.txt", "one\n");
         write_file(r + "/b.txt", "changed\n");
       }},
      {"a staged new file deleted from the work tree",
       [&](const std::string& r) {
         stage("n.txt", "new\n")(r);
         std::filesystem::remove(r + "/n.txt");
       }},
      {"a staged deletion, the file still there",
       [](const std::string& r) {
         git(r, {"rm", "-q", "--cached", "a.txt"});
       }},
      {"a staged change edited further",
       [&](const std::string& r) {
         stage("a.txt", "two\n")(r);
         write_file(r + "/a.txt", "three\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ours = repository_in_state(scratch_ / "ours", c.make);
    const std::string theirs = repository_in_state(scratch_ / "theirs", c.make);
    // Status, stash entries and the files' texts.
    const auto state = [](const std::string& repository) {
      std::string files;
      for (const char* file : {"a.txt", "b.txt", "n.txt"}) files += "|" + read_file(repository + "/" + file);
      return git(repository, {"status", "--porcelain"}) + "|" + git(repository, {"stash", "list", "--format=%gd"}) +
             files;
    };

    test::ModuleHost host = every_module_host();
    EXPECT_EQ(host.call("GIT_STASH", stash_arguments("GIT_STASH", ours)).result, 0);
    git(theirs, {"stash", "-q"});
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), "");
    EXPECT_EQ(state(ours), state(theirs));
    EXPECT_EQ(git(ours, {"diff", "stash@{0}^2", "stash@{0}"}), git(theirs, {"diff", "stash@{0}^2", "stash@{0}"}));

    EXPECT_EQ(host.call("GIT_STASH_POP", {ours}).result, 0);
    git(theirs, {"stash", "pop", "-q"});
    EXPECT_EQ(state(ours), state(theirs));
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(theirs);
  }
}

// With little room left the save stops at another step at each room. Either
// nothing changes and the call fails, or the entry is saved and the changes
// (of the work tree, and one staged) are out of the index and the work tree
// and the call succeeds; where no room is left to write the index once the
// entry is saved, the call fails saying that the entry holds them.
TEST(StashOnAFullDisk, SavesAndTakesTheChangesOutOrChangesNothing) {
  test::ScratchDir scratch;
  const test::SmallDisk disk(scratch / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
  const std::string repository = scratch / "disk/repo";
  const std::string saved_in_part = "E:" + repository +
                                    " stash saved as stash@{0}, but its changes are not all taken out of the index "
                                    "and the work tree.";
  const std::string changed = "changed, longer\n";
  for (const bool staged : {false, true}) {
    for (std::uintmax_t room = 0; room <= 40960; room += 4096) {
      SCOPED_TRACE(std::to_string(room) + (staged ? " with a staged change" : ""));
      repository_in_state(repository, [&](const std::string& r) {
        write_file(r + "/a.txt", changed);
        if (!staged) return;
        write_file(r + "/b.txt", "staged, longer\n");
        git(r, {"add", "b.txt"});
      });
      const std::string before = git(repository, {"status", "--porcelain"});
      disk.fill_leaving(room);

      test::ModuleHost host = every_module_host();
      const double result = host.call("GIT_STASH", stash_arguments("GIT_STASH", repository)).result;
      disk.empty();
      const Lines log = host.log();
      const bool saved = git(repository, {"stash", "list"}) != "";
      if (saved) {
        EXPECT_EQ(git(repository, {"show", "stash@{0}:a.txt"}), "changed, longer");
        EXPECT_EQ(git(repository, {"show", "stash@{0}^2:b.txt"}), staged ? "staged, longer" : "base");
        EXPECT_EQ(read_file(repository + "/a.txt"), "one\n");
      }
      if (result == 0) {
        EXPECT_TRUE(saved);
        EXPECT_EQ(log, Lines{"N:" + repository + " stash successful."});
        EXPECT_EQ(git(repository, {"status", "--porcelain"}), "");
      } else if (saved) {
        EXPECT_EQ(result, -1);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], saved_in_part);
      } else {
        EXPECT_EQ(result, -1);
        // With no room for the index's lock file the save does not start.
        const Lines no_room_for_the_lock = {"E:Unable to stash: the index lock '" + repository +
                                            "/.git/index.lock' cannot be created."};
        EXPECT_THAT(log, ::testing::AnyOf(only_a_git_error(), no_room_for_the_lock));
        EXPECT_EQ(git(repository, {"status", "--porcelain"}), before);
        EXPECT_EQ(read_file(repository + "/a.txt"), changed);
      }
      std::filesystem::remove_all(repository);
    }
  }
}

// ---------------------------------------------------------------------------
// Directory and path arguments.

// A directory or path whose passed length holds a NUL byte would name the
// path before it: every function refuses it (-1, one error) and nothing on
// disk changes. The repository has a commit, a.txt changed in the work tree
// and b.txt staged.
TEST(PathArguments, ANulByteInADirectoryOrPathIsRefused) {
  test::ScratchDir scratch;
  const std::string repository = scratch / "repo";
  test::make_repository(repository);
  write_file(repository + "/a.txt", "one\n");
  write_file(repository + "/b.txt", "one\n");
  git(repository, {"add", "a.txt", "b.txt"});
  git(repository, {"commit", "-q", "-m", "files"});
  write_file(repository + "/a.txt", "two\n");
  write_file(repository + "/b.txt", "two\n");
  git(repository, {"add", "b.txt"});
  const std::string head = git(repository, {"rev-parse", "HEAD"});

  const auto cut = [](const std::string& path) { return path + std::string(1, '\0') + "-backup"; };
  const std::string directory = cut(repository);
  const std::string name = "Test", email = "test@example.invalid";
  const auto text = [](const std::string& value) { return vyn::Value(value); };
  const struct {
    const char* function;
    std::vector<vyn::Value> arguments;
    std::string named;  // the path before the NUL byte
  } cases[] = {
      {"GIT_DELETE_REPO", {directory}, repository},
      {"GITFN_DEL_REPO", {directory}, repository},
      {"GIT_INIT_REPO", {cut(scratch / "new"), text("main")}, scratch / "new"},
      {"GIT_SET_URL", {directory, text("https://example.invalid/r.git")}, repository},
      {"GIT_STASH", {directory, name, email}, repository},
      {"GIT_STASH_POP", {directory}, repository},
      {"GIT_STASH_APPLY", {directory}, repository},
      {"GIT_STASH_DROP", {directory}, repository},
      {"GIT_INDEX_ADD", {directory, text("a.txt")}, repository},
      {"GIT_INDEX_ADD", {repository, cut("a.txt")}, "a.txt"},
      {"GIT_INDEX_REMOVE", {repository, text("b.txt"), cut("a.txt")}, "a.txt"},
      {"GIT_COMMIT", {directory, text("HEAD"), name, email, text("message")}, repository},
      {"GIT_RESET", {directory, head, text("HARD")}, repository},
      {"GIT_RESET_FILE", {repository, cut("a.txt")}, "a.txt"},
      {"GIT_BRANCH_NEW", {directory, head, text("topic"), 0.0}, repository},
      {"GIT_BRANCH_CHKOUT", {directory, text("master")}, repository},
      {"GIT_REBASE_OP", {directory, text("ABORT"), text("master"), name, email}, repository},
      {"GIT_STATUS", {directory}, repository},
      {"GIT_COMMIT_LOG", {directory}, repository},
      {"GIT_DIFF", {directory, head, head}, repository},
      {"GIT_DIFF_FILE_IDX", {repository, cut("a.txt"), test::variable(64)}, "a.txt"},
      {"GIT_CLONE", {repository, cut(scratch / "clone")}, scratch / "clone"},
      {"GIT_FETCH", {directory}, repository},
      {"GIT_PULL", {directory}, repository},
      {"GIT_PUSH", {directory}, repository},
  };
  test::ModuleHost host = every_module_host();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.named);
    const Lines before = tree_state(scratch.path());
    EXPECT_EQ(host.call(c.function, c.arguments).result, -1);
    EXPECT_EQ(host.log(), Lines{"E:The path '" + c.named + "' is followed by a NUL byte: a path may not hold one."});
    EXPECT_EQ(tree_state(scratch.path()), before);
  }
}

// ---------------------------------------------------------------------------
// Library functions that only a category module registers, by name.

// From a first commit, upstream adds u.txt and main adds m.txt; HEAD is on
// main.
class ByName : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_repository(repository_);
    base_ = test::rev_parse(repository_, "HEAD");
    git(repository_, {"branch", "-M", "main"});
    upstream_ = commit_on("upstream", "u.txt");
    main_ = commit_on("main", "m.txt");
  }
  std::string commit_on(const std::string& branch, const std::string& file) {
    git(repository_, {"checkout", "-q", "-B", branch, base_});
    write_file(repository_ + "/" + file, file + "\n");
    git(repository_, {"add", file});
    git(repository_, {"commit", "-q", "-m", file});
    return test::rev_parse(repository_, "HEAD");
  }

  test::ScratchDir scratch_;
  const std::string repository_ = scratch_ / "repo";
  std::string base_, upstream_, main_;
  test::ModuleHost host_ = every_module_host();
};

// Only the category's branch merge takes the fifth argument; 1 names a
// remote-tracking branch.
TEST_F(ByName, BranchMergeOfARemoteTrackingBranch) {
  git(repository_, {"update-ref", "refs/remotes/origin/upstream", upstream_});
  const std::vector<vyn::Value> four = {repository_, std::string("origin/upstream"), std::string("Merger"),
                                        std::string("merger@example.invalid")};
  EXPECT_EQ(host_.call("GIT_BRANCH_MERGE", four).result, -1) << "without the flag: refs/heads/origin/upstream";
  std::vector<vyn::Value> five = four;
  five.push_back(1.0);
  EXPECT_EQ(host_.call("GIT_BRANCH_MERGE", five).result, 0);
  EXPECT_EQ(host_.log(), Lines{"N:Merge 'origin/upstream' into current branch 'main' successful."});
  EXPECT_EQ(git(repository_, {"log", "-1", "--format=%P", "main"}), main_ + " " + upstream_);
}

TEST_F(ByName, RebaseAndItsOperations) {
  const std::vector<vyn::Value> rebaser = {std::string("Rebaser"), std::string("rebaser@example.invalid")};
  std::vector<vyn::Value> rebase = {repository_, main_, upstream_};
  rebase.insert(rebase.end(), rebaser.begin(), rebaser.end());
  EXPECT_EQ(host_.call("GIT_REBASE", rebase).result, 0);
  EXPECT_EQ(host_.log(), Lines{"N:Rebase successful."});
  EXPECT_EQ(git(repository_, {"rev-parse", "main~1"}), upstream_);
  EXPECT_EQ(git(repository_, {"symbolic-ref", "HEAD"}), "refs/heads/main");

  std::vector<vyn::Value> operation = {repository_, std::string("ABORT"), std::string("main")};
  operation.insert(operation.end(), rebaser.begin(), rebaser.end());
  EXPECT_EQ(host_.call("GIT_REBASE_OP", operation).result, -1) << "no rebase in progress";
  EXPECT_THAT(host_.log(), only_a_git_error("rebase"));
}

TEST_F(ByName, DiffToFile) {
  const std::vector<vyn::Value> key = {repository_, base_, upstream_};
  EXPECT_EQ(host_.call("GIT_DIFF", key).result, 1);
  std::vector<vyn::Value> get = {1.0};
  get.insert(get.end(), key.begin(), key.end());
  get.insert(get.end(), {std::string("DIFF_CONTENT"), test::variable(4096)});
  const std::string content = test::without_trailing_blanks(host_.call("GIT_DIFF_GET", get).outputs.at(0));
  ASSERT_NE(content.find("+u.txt"), std::string::npos) << content;

  const std::string file = scratch_ / "u.diff";
  std::vector<vyn::Value> to_file = {1.0};
  to_file.insert(to_file.end(), key.begin(), key.end());
  to_file.push_back(file);
  EXPECT_EQ(host_.call("GIT_DIFF_TO_FILE", to_file).result, 0);
  EXPECT_EQ(read_file(file), content);
}

// ---------------------------------------------------------------------------
// Lists per module.

// The functions of one kind of list in one module.
struct ListFunctions {
  const char* module;
  const char* build;
  const char* get;
  const char* free;
};

// A kind of list as rvcfuncs and its category module offer it.
struct ListKind {
  const char* what;
  ListFunctions rvcfuncs;
  ListFunctions category;
  std::vector<vyn::Value> key;  // the arguments that name the list
  double entries;               // what the build gives
  std::string attribute;
  std::string first_value;  // the attribute of entry 1
  double got;               // the result of a GET that finds its list
  double no_list;           // the result of a GET that finds none
  std::string no_list_log;
};

// A repository whose second commit adds b.txt, with a.txt untracked.
class ListsPerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_repository(repository_);
    write_file(repository_ + "/b.txt", "b\n");
    git(repository_, {"add", "b.txt"});
    git(repository_, {"commit", "-q", "-m", "b"});
    write_file(repository_ + "/a.txt", "a\n");
  }

  std::vector<ListKind> kinds() const {
    const std::string first = test::rev_parse(repository_, "HEAD~1");
    const std::string second = test::rev_parse(repository_, "HEAD");
    return {
        {"status",
         {"rvcfuncs", "GITFN_STATUS", "GITFN_STATUS_GET", "GITFN_STATUSFREE"},
         {"rvcstash", "GIT_STATUS", "GIT_STATUS_GET", "GIT_STATUS_FREE"},
         {repository_},
         1,
         "PATH",
         "a.txt",
         0,
         -2,
         "E:Could not find any status objects. Run GITFN_STATUS on your repo prior to obtaining repo status objects."},
        {"commit log",
         {"rvcfuncs", "GITFN_COMMIT_LOG", "GITFN_COMMIT_GET", "GITFN_COMMITFREE"},
         {"rvccomit", "GIT_COMMIT_LOG", "GIT_COMMIT_GET", "GIT_COMMIT_FREE"},
         {repository_},
         2,
         "ID",
         second,
         kSentinel,
         kSentinel,
         "E:Could not find any commit objects. Run GITFN_COMMIT_LOG on your repo prior to obtaining commit objects."},
        {"diff",
         {"rvcfuncs", "GITFN_DIFF", "GITFN_DIFF_GET", "GITFN_DIFF_FREE"},
         {"rvcdiffs", "GIT_DIFF", "GIT_DIFF_GET", "GIT_DIFF_FREE"},
         {repository_, first, second},
         1,
         "FILE",
         "b.txt",
         kSentinel,
         kSentinel,
         "E:Could not find any diff objects. Run GITFN_DIFF between two commits prior to obtaining diff objects."},
    };
  }

  vyn::CallOutcome get(test::ModuleHost& host, const ListFunctions& functions, const ListKind& kind) {
    std::vector<vyn::Value> arguments = {1.0};
    arguments.insert(arguments.end(), kind.key.begin(), kind.key.end());
    arguments.insert(arguments.end(), {kind.attribute, test::variable(64)});
    return host.call(functions.get, arguments);
  }

  test::ScratchDir scratch_;
  const std::string repository_ = scratch_ / "repo";
};

// A list built through one module is neither read nor freed through the
// other, in both directions; the module that built it still reads it.
TEST_F(ListsPerModule, AListIsSeenOnlyByTheModuleThatBuiltIt) {
  for (const ListKind& kind : kinds()) {
    const std::pair<const ListFunctions*, const ListFunctions*> directions[] = {{&kind.rvcfuncs, &kind.category},
                                                                                {&kind.category, &kind.rvcfuncs}};
    for (const auto& [builder, other] : directions) {
      SCOPED_TRACE(std::string(kind.what) + " built in " + builder->module);
      test::ModuleHost host = every_module_host();
      EXPECT_EQ(host.call(builder->build, kind.key).result, kind.entries);

      vyn::CallOutcome outcome = get(host, *other, kind);
      EXPECT_EQ(outcome.result, kind.no_list);
      EXPECT_EQ(host.log(), Lines{kind.no_list_log}) << "the same text in every module";
      EXPECT_TRUE(test::output_untouched(outcome));
      host.call(other->free, kind.key);

      outcome = get(host, *builder, kind);
      EXPECT_EQ(outcome.result, kind.got);
      EXPECT_EQ(test::without_trailing_blanks(outcome.outputs.at(0)), kind.first_value)
          << "the other module's free left the list alone";
      EXPECT_EQ(host.call(builder->free, kind.key).result, 0);
    }
  }
}

}  // namespace
