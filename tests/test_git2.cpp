// git2.so loaded the way the host loads it, checked against real repositories
// that libgit2 makes in a fresh temporary directory for every test.
#include <dlfcn.h>
#include <git2.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/git2_entry_points.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

using DeleteRepoEntry = decltype(&git_delete_repo);
using VersionEntry = decltype(&git_libgit2_version);

// Opened once and kept for the whole run, as the host keeps its modules.
void* git2_module() {
  static void* const handle = dlopen(VYN_GIT2_DIR "/git2.so", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename Entry>
Entry git2_entry(const char* name) {
  return git2_module() == nullptr ? nullptr : reinterpret_cast<Entry>(dlsym(git2_module(), name));
}

TEST(Git2Module, ReachesLibgit2ThroughItsOwnHandle) {
  ASSERT_NE(git2_module(), nullptr) << dlerror();
  const auto version = git2_entry<VersionEntry>("git_libgit2_version");
  ASSERT_NE(version, nullptr) << "libgit2 is not a dependency of git2.so";
  int major = 0, minor = 0, revision = 0;
  ASSERT_EQ(version(&major, &minor, &revision), 0);
  EXPECT_EQ(major, LIBGIT2_VER_MAJOR);
  EXPECT_EQ(minor, LIBGIT2_VER_MINOR);
}

// ---------------------------------------------------------------------------
// Making repositories.

void check(int result) {
  if (result < 0) {
    const git_error* error = git_error_last();
    throw std::runtime_error(error != nullptr ? error->message : "libgit2 failed");
  }
}

struct GitFree {
  void operator()(git_repository* repo) const { git_repository_free(repo); }
  void operator()(git_index* index) const { git_index_free(index); }
  void operator()(git_tree* tree) const { git_tree_free(tree); }
  void operator()(git_signature* signature) const { git_signature_free(signature); }
};
template <typename T>
using Git = std::unique_ptr<T, GitFree>;

using test::write_file;

void commit_everything(git_repository* repo) {
  git_index* index_raw = nullptr;
  check(git_repository_index(&index_raw, repo));
  const Git<git_index> index(index_raw);
  check(git_index_add_all(index.get(), nullptr, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr));
  check(git_index_write(index.get()));

  git_oid tree_id;
  check(git_index_write_tree(&tree_id, index.get()));
  git_tree* tree_raw = nullptr;
  check(git_tree_lookup(&tree_raw, repo, &tree_id));
  const Git<git_tree> tree(tree_raw);

  git_signature* signature_raw = nullptr;
  check(git_signature_new(&signature_raw, "Tester", "tester@example.invalid", 1700000000, 0));
  const Git<git_signature> signature(signature_raw);

  git_oid commit_id;
  check(git_commit_create(&commit_id, repo, "HEAD", signature.get(), signature.get(), nullptr, "First", tree.get(), 0,
                          nullptr));
}

void fill_and_commit(git_repository* repo, const fs::path& work_tree) {
  write_file(work_tree / "README", "hello\n");
  write_file(work_tree / "sub" / "notes.txt", "notes\n");
  commit_everything(repo);
}

// Each of these gives back the path of the repository it made.

// A work tree holding README and sub/notes.txt, committed.
std::string make_work_tree(const fs::path& dir) {
  git_repository* repo = nullptr;
  check(git_repository_init(&repo, dir.c_str(), 0));
  const Git<git_repository> owned(repo);
  fill_and_commit(repo, dir);
  return dir.string();
}

std::string make_bare(const fs::path& dir) {
  git_repository* repo = nullptr;
  check(git_repository_init(&repo, dir.c_str(), 1));
  git_repository_free(repo);
  return dir.string();
}

// A work tree whose .git is a file naming `git_dir`.
std::string make_work_tree_with_gitfile(const fs::path& work_tree, const fs::path& git_dir) {
  git_repository_init_options options;
  check(git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION));
  options.flags = GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_NO_DOTGIT_DIR;
  const std::string work_tree_text = work_tree.string();
  options.workdir_path = work_tree_text.c_str();
  git_repository* repo = nullptr;
  check(git_repository_init_ext(&repo, git_dir.c_str(), &options));
  const Git<git_repository> owned(repo);
  if (!fs::is_regular_file(work_tree / ".git")) throw std::runtime_error("libgit2 wrote no gitfile");
  fill_and_commit(repo, work_tree);
  return work_tree.string();
}

// ---------------------------------------------------------------------------
// The fixture: a fresh directory per test, and libgit2 for making repositories.

// Every path below `root` with its type, links not followed.
std::vector<std::string> snapshot(const fs::path& root) {
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const auto type = static_cast<int>(entry.symlink_status().type());
    paths.push_back(entry.path().lexically_relative(root).string() + " " + std::to_string(type));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class DeleteRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    git_libgit2_init();
    ASSERT_NE(delete_repo, nullptr) << "git_delete_repo not found in " VYN_GIT2_DIR "/git2.so";
  }
  void TearDown() override { git_libgit2_shutdown(); }

  const DeleteRepoEntry delete_repo = git2_entry<DeleteRepoEntry>("git_delete_repo");
  const test::ScratchDir scratch_;
  const fs::path tmp = scratch_.path();
};

TEST_F(DeleteRepo, RefusesNull) { EXPECT_EQ(delete_repo(nullptr), -1); }

// Names each case of a table after its label.
struct LabelOf {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.label;
  }
};

// ---------------------------------------------------------------------------
// Repository roots go, with all they hold.

struct Removal {
  const char* label;
  std::function<std::string(const fs::path& tmp)> arrange;  // gives the path to delete
  const char* gone;                                         // relative to tmp
  std::vector<const char*> kept;                            // relative to tmp
};

// Shown by its label, not as raw bytes.
void PrintTo(const Removal& removal, std::ostream* out) { *out << removal.label; }

class RemovesRoot : public DeleteRepo, public ::testing::WithParamInterface<Removal> {};

TEST_P(RemovesRoot, RemovesTheWholeTreeAndNothingElse) {
  const Removal& removal = GetParam();
  const std::string path = removal.arrange(tmp);

  EXPECT_EQ(delete_repo(path.c_str()), 0);
  EXPECT_FALSE(test::exists(tmp / removal.gone));
  for (const char* kept : removal.kept) EXPECT_TRUE(test::exists(tmp / kept)) << kept;
}

const Removal kRemovals[] = {
    {"WorkTree", [](const fs::path& tmp) { return make_work_tree(tmp / "repo"); }, "repo", {}},
    {"BareRepository", [](const fs::path& tmp) { return make_bare(tmp / "bare.git"); }, "bare.git", {}},
    // The gitfile goes as a file: the git dir it names is not part of the tree.
    {"WorkTreeWithGitfile",
     [](const fs::path& tmp) { return make_work_tree_with_gitfile(tmp / "repo", tmp / "store" / "repo.git"); },
     "repo",
     {"store/repo.git/HEAD"}},
    {"LinkInsideToDirectoryOutside",
     [](const fs::path& tmp) {
       const std::string repo = make_work_tree(tmp / "repo");
       write_file(tmp / "outside" / "keep.txt", "keep\n");
       fs::create_directory_symlink(tmp / "outside", tmp / "repo" / "sub" / "outside");
       return repo;
     },
     "repo",
     {"outside/keep.txt"}},
    {"TrailingSlash", [](const fs::path& tmp) { return make_work_tree(tmp / "repo") + "/"; }, "repo", {}},
    // ".", ".." and repeated separators are taken out by the text alone.
    {"DotsAndRepeatedSeparators",
     [](const fs::path& tmp) {
       make_work_tree(tmp / "repo");
       return tmp.string() + "//repo/./sub/..//";
     },
     "repo",
     {}},
    // Only the last component has to be the repository itself.
    {"ThroughLinkedParent",
     [](const fs::path& tmp) {
       make_work_tree(tmp / "real" / "repo");
       fs::create_directory_symlink(tmp / "real", tmp / "via");
       return (tmp / "via" / "repo").string();
     },
     "real/repo",
     {"via", "real"}},
};

INSTANTIATE_TEST_SUITE_P(, RemovesRoot, ::testing::ValuesIn(kRemovals), LabelOf());

// ---------------------------------------------------------------------------
// Anything else is refused and left exactly as it was.

struct Refusal {
  const char* label;
  std::function<std::string(const fs::path& tmp)> arrange;  // gives the path to delete
  int expected;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class RefusesPath : public DeleteRepo, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusesPath, LeavesEverythingInPlace) {
  const Refusal& refusal = GetParam();
  const std::string path = refusal.arrange(tmp);
  const std::vector<std::string> before = snapshot(tmp);

  EXPECT_EQ(delete_repo(path.c_str()), refusal.expected);
  EXPECT_EQ(snapshot(tmp), before);
}

std::string in_work_tree(const fs::path& tmp, const char* inside) {
  return (fs::path(make_work_tree(tmp / "repo")) / inside).string();
}

std::string link_to_work_tree(const fs::path& tmp, const char* suffix) {
  make_work_tree(tmp / "repo");
  fs::create_directory_symlink(tmp / "repo", tmp / "link");
  return (tmp / "link").string() + suffix;
}

const Refusal kRefusals[] = {
    {"Empty", [](const fs::path&) { return std::string(); }, -1},
    {"Root", [](const fs::path&) { return std::string("/"); }, -1},
    {"RootSpelledWithDot", [](const fs::path&) { return std::string("/."); }, -1},
    {"PlainDirectory",
     [](const fs::path& tmp) {
       write_file(tmp / "plain" / "file.txt", "plain\n");
       return (tmp / "plain").string();
     },
     -1},
    {"WorkTreeSubdirectory", [](const fs::path& tmp) { return in_work_tree(tmp, "sub"); }, -1},
    {"GitDirectory", [](const fs::path& tmp) { return in_work_tree(tmp, ".git"); }, -1},
    {"RegularFile", [](const fs::path& tmp) { return in_work_tree(tmp, "README"); }, -1},
    {"LinkToRepository", [](const fs::path& tmp) { return link_to_work_tree(tmp, ""); }, -1},
    {"LinkToRepositoryWithSlash", [](const fs::path& tmp) { return link_to_work_tree(tmp, "/"); }, -1},
    // Each of these names the link itself once "." and ".." are taken out by
    // the text; the kernel would go through the link to the repository.
    {"LinkToRepositoryWithDot", [](const fs::path& tmp) { return link_to_work_tree(tmp, "/."); }, -1},
    {"LinkToRepositoryWithDotAndSlashes", [](const fs::path& tmp) { return link_to_work_tree(tmp, "//.//./"); }, -1},
    {"LinkToRepositoryThroughDotDot", [](const fs::path& tmp) { return link_to_work_tree(tmp, "/sub/.."); }, -1},
    {"Missing", [](const fs::path& tmp) { return (tmp / "absent").string(); }, -2},
    {"BelowAFile", [](const fs::path& tmp) { return in_work_tree(tmp, "README/absent"); }, -2},
};

INSTANTIATE_TEST_SUITE_P(, RefusesPath, ::testing::ValuesIn(kRefusals), LabelOf());

// ---------------------------------------------------------------------------

// The user that runs a deletion for which permissions must count: root
// ignores the one that keeps a file in place.
constexpr uid_t kUnprivilegedId = 65534;

void hand_over(const fs::path& tree, uid_t owner) {
  if (lchown(tree.c_str(), owner, owner) != 0) throw std::runtime_error("lchown failed on " + tree.string());
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    if (lchown(entry.path().c_str(), owner, owner) != 0) throw std::runtime_error("lchown failed");
  }
}

// Runs git_delete_repo as an ordinary user: directly when the test is not
// root, otherwise in a child that has handed `tree` over to an unprivileged
// user and become that user.
int delete_without_privileges(DeleteRepoEntry delete_repo, const fs::path& tree, const fs::path& path) {
  if (geteuid() != 0) return delete_repo(path.c_str());
  hand_over(tree, kUnprivilegedId);
  const pid_t child = fork();
  if (child == 0) {
    // libgit2 found root's configuration when it was initialised; the new
    // user cannot read it, so it looks in the tree instead.
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, tree.c_str());
    }
    if (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0) _exit(100);
    _exit(delete_repo(path.c_str()) + 10);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 99;
  return WEXITSTATUS(status) - 10;
}

TEST_F(DeleteRepo, RemovesWhatItCanAndReportsWhatItCannot) {
  make_work_tree(tmp / "repo");
  write_file(tmp / "repo" / "locked" / "kept.txt", "kept\n");
  fs::permissions(tmp / "repo" / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_EQ(delete_without_privileges(delete_repo, tmp, tmp / "repo"), -1);
  EXPECT_TRUE(test::exists(tmp / "repo" / "locked" / "kept.txt"));
  EXPECT_FALSE(test::exists(tmp / "repo" / ".git"));
  EXPECT_FALSE(test::exists(tmp / "repo" / "README"));
  EXPECT_FALSE(test::exists(tmp / "repo" / "sub"));
}

}  // namespace
