// The per-call binding of libgit2 through the host's module loader, with the
// real "git2" module and with small fake ones for the paths it cannot take,
// and the two callbacks built on it: version and repository deletion.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/binding.h"
#include "tests/fake_git2_handle.h"
#include "tests/git_repo.h"
#include "tests/module_host.h"

// Declared so that the Binding fixture can run the module's entry on a host of its own.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::kSentinel;
using test::Lines;

// The exact texts the loader logs. Each location tried in vain adds its note before the next one
// is tried.
const std::string kSystemNote = "N:GIT2.DLL not found in the system location, trying the extension path.";
const std::string kExtensionNote = "N:GIT2.DLL not found in the extension path, trying the install path.";
const std::string kNotFound = "E:git2.dll not found.";
const std::string kUnable = "E:Unable to load libgit2 module.";

using test::FakeGit2;

// ---------------------------------------------------------------------------
// Version through the three locations.

TEST(Version, TriesTheThreeLocationsInTurn) {
  const std::string git2 = test::real_git2_dir();
  // Each case sets exactly one location, or none. The expected log grows by one note per location
  // passed over, and with no location the call ends at -1 after kNotFound and kUnable.
  const struct {
    const char* where;
    std::string system, extension, install;
    Lines expected;
    double result;
  } cases[] = {
      {"system", git2, "", "", {"N:Libgit2 version 1.5.1"}, 0},
      {"extension", "", git2, "", {kSystemNote, "N:Libgit2 version 1.5.1"}, 0},
      {"install", "", "", git2, {kSystemNote, kExtensionNote, "N:Libgit2 version 1.5.1"}, 0},
      {"nowhere", "", "", "", {kSystemNote, kExtensionNote, kNotFound, kUnable}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    vyn::HostSettings settings;
    settings.system_dir = c.system;
    settings.extension_dir = c.extension;
    settings.install_dir = c.install;
    settings.result_preset = kSentinel;
    test::ModuleHost rvcfuncs(settings);
    const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_VERSION");
    EXPECT_EQ(test::log_lines(rvcfuncs.host), c.expected);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.return_code, 0);
    // A count of 0 after every case shows the module is released whether or not loading worked.
    EXPECT_EQ(rvcfuncs.host.live_git_modules(), 0u) << "the module is released";
    EXPECT_TRUE(rvcfuncs.host.pools_created().empty()) << "the version call makes no pool";
  }
}

TEST(Version, FailedInitialisationStillShutsDownAndReleases) {
  FakeGit2 fake(FAKE_GIT2_FULL_DIR);
  // The test takes an init_result of 0 as a failed initialisation. It expects shutdown to run once
  // anyway and the result -1, with no text beyond the location notes.
  fake.state().init_result = 0;
  test::ModuleHost rvcfuncs(fake.settings_at_install_path());
  const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_VERSION");
  EXPECT_EQ(test::log_lines(rvcfuncs.host), (Lines{kSystemNote, kExtensionNote}));
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(fake.state().init_calls, 1);
  EXPECT_EQ(fake.state().shutdown_calls, 1);
  EXPECT_EQ(rvcfuncs.host.live_git_modules(), 0u);
}

TEST(Version, WithoutAVersionEntryShowsZeros) {
  // The bare fake offers no version entry point. The call still succeeds and logs zeros for all
  // three numbers.
  FakeGit2 fake(FAKE_GIT2_BARE_DIR);
  test::ModuleHost rvcfuncs(fake.settings_at_install_path());
  const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_VERSION");
  EXPECT_EQ(test::log_lines(rvcfuncs.host), (Lines{kSystemNote, kExtensionNote, "N:Libgit2 version 0.0.0"}));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(fake.state().shutdown_calls, 1);
}

TEST(Version, EntryPointsTheHostHidesAreSkipped) {
  // hidden_entry_points makes the real module hide git_libgit2_version, which gives the same zeros
  // as the bare fake.
  test::ModuleHost rvcfuncs(test::settings_with_git2({"git_libgit2_version"}));
  EXPECT_EQ(rvcfuncs.call("GITFN_VERSION").result, 0);
  EXPECT_EQ(test::log_lines(rvcfuncs.host), Lines{"N:Libgit2 version 0.0.0"});
}

// ---------------------------------------------------------------------------
// Repository deletion.

TEST(DeleteRepo, NoModuleLeavesTheResultWithoutTheUnableNote) {
  // With no location set the module is never found. Unlike the version call, deletion adds no
  // kUnable line and leaves the preset result as it is.
  vyn::HostSettings settings;
  settings.result_preset = kSentinel;
  test::ModuleHost rvcfuncs(settings);
  const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_DEL_REPO", {std::string("/somewhere")});
  EXPECT_EQ(test::log_lines(rvcfuncs.host), (Lines{kSystemNote, kExtensionNote, kNotFound}));
  EXPECT_EQ(outcome.result, kSentinel);
  // The pool is listed although binding failed, which shows it is made before the module is
  // loaded.
  EXPECT_EQ(rvcfuncs.host.pools_created(), Lines{"delete_repo_pool"}) << "the pool is made before the binding";
}

TEST(DeleteRepo, FailedInitialisationOrMissingEntryLeavesTheResult) {
  for (const char* directory : {FAKE_GIT2_FULL_DIR, FAKE_GIT2_BARE_DIR}) {
    SCOPED_TRACE(directory);
    FakeGit2 fake(directory);
    // The full fake is made to fail initialisation, and the bare one is used for the missing
    // deletion entry. Either way nothing is deleted and nothing is logged, while init and shutdown
    // still come in pairs.
    const bool full = std::string(directory) == FAKE_GIT2_FULL_DIR;
    if (full) fake.state().init_result = 0;
    vyn::HostSettings settings = fake.settings_at_install_path();
    // The system location also points at the fake, so the loader stops at the first place it looks
    // and logs no notes.
    settings.system_dir = directory;  // found at once: no notes
    test::ModuleHost rvcfuncs(settings);
    const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_DEL_REPO", {std::string("/somewhere")});
    EXPECT_TRUE(rvcfuncs.host.log().empty());
    EXPECT_EQ(outcome.result, kSentinel);
    EXPECT_EQ(fake.state().delete_calls, 0);
    EXPECT_EQ(fake.state().init_calls, 1);
    EXPECT_EQ(fake.state().shutdown_calls, 1);
    EXPECT_EQ(rvcfuncs.host.live_git_modules(), 0u);
    // No pool blocks remain, so the copy of the path is released even when the call ends early.
    EXPECT_EQ(rvcfuncs.host.pool_counts().blocks, 0u) << "no copy is left in the pool";
  }
}

TEST(DeleteRepo, PassesTheAnswerThrough) {
  // The fake's delete_result comes back unchanged as the call's result. Only -1 and -2 add an
  // error text, while 1 and -3 pass in silence.
  const struct {
    int answer;
    const char* path;
    Lines expected;
  } cases[] = {
      {0, "/r", {}},
      {-1, "/r", {"E:An error occurred while trying to delete /r."}},
      {-2, "/r", {"E:An error occurred while trying to delete /r. Location does not exist."}},
      {1, "/r", {}},
      {-3, "/r", {}},
      {0, "", {}},              // the empty text goes as it is
      {0, " Mixed/Case ", {}},  // no trimming, no upper-casing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + " '" + c.path + "'");
    FakeGit2 fake(FAKE_GIT2_FULL_DIR);
    fake.state().delete_result = c.answer;
    vyn::HostSettings settings = fake.settings_at_install_path();
    settings.system_dir = FAKE_GIT2_FULL_DIR;
    test::ModuleHost rvcfuncs(settings);
    const vyn::CallOutcome outcome = rvcfuncs.call("GITFN_DEL_REPO", {std::string(c.path)});
    EXPECT_EQ(outcome.result, c.answer);
    EXPECT_EQ(test::log_lines(rvcfuncs.host), c.expected);
    EXPECT_EQ(fake.state().delete_calls, 1);
    // last_deleted is compared as a C string, so the path reaches the module with its blanks and
    // case as given.
    EXPECT_STREQ(fake.state().last_deleted, c.path);
    EXPECT_EQ(rvcfuncs.host.pool_counts().blocks, 0u);
  }
}

TEST(DeleteRepo, RemovesARealRepository) {
  test::ScratchDir scratch;
  const std::string repository = scratch / "repo";
  const std::string plain = scratch / "plain";
  // repository is a real git repository, and plain is an ordinary empty directory.
  test::make_repository(repository);
  std::filesystem::create_directory(plain);

  test::ModuleHost rvcfuncs(test::settings_with_git2_at_install_path());
  EXPECT_EQ(rvcfuncs.call("GITFN_DEL_REPO", {repository}).result, 0);
  EXPECT_FALSE(test::exists(repository));

  rvcfuncs.host.clear_log();
  // A directory that is not a repository gives -1 and is left in place.
  EXPECT_EQ(rvcfuncs.call("GITFN_DEL_REPO", {plain}).result, -1);
  EXPECT_TRUE(test::exists(plain));
  EXPECT_EQ(test::log_lines(rvcfuncs.host),
            (Lines{kSystemNote, kExtensionNote, "E:An error occurred while trying to delete " + plain + "."}));

  rvcfuncs.host.clear_log();
  // Deleting the repository already removed gives -2, the case for a location that does not exist.
  EXPECT_EQ(rvcfuncs.call("GITFN_DEL_REPO", {repository}).result, -2);
  // Only the last line is compared, because the first two are the location notes.
  EXPECT_EQ(test::log_lines(rvcfuncs.host).back(),
            "E:An error occurred while trying to delete " + repository + ". Location does not exist.");
}

// ---------------------------------------------------------------------------
// The binding's pieces, linked into the test program.

class Binding : public ::testing::Test {
 protected:
  // Makes a host, holds a Host::Activation for it and runs the module entry on its context, so the
  // binding code linked into the test uses this host.
  void start(vyn::HostSettings settings) {
    host_ = std::make_unique<vyn::Host>(std::move(settings));
    active_.emplace(host_.get());
    pmx_main(host_->context(), 0);
  }
  void TearDown() override {
    // The activation is dropped before the host it was made from is destroyed.
    active_.reset();
    host_.reset();
  }
  std::unique_ptr<vyn::Host> host_;
  std::optional<vyn::Host::Activation> active_;
};

TEST_F(Binding, ReportsLibgit2sLastError) {
  test::ScratchDir scratch;
  start(test::settings_with_git2_at_install_path());
  Libgit2Binding git;
  ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  // A successful bind makes the bound module the current one.
  EXPECT_EQ(current_libgit2_module, git.module());
  const std::string missing = scratch / "missing";
  // GIT_HANDLE ties the handle to git_repository_free through this binding, so it is freed when
  // the scope ends.
  auto repository = GIT_HANDLE(git, git_repository_free);
  ASSERT_LT(GIT_ENTRY(git, git_repository_open)(repository.out(), missing.c_str()), 0);
  const git_error* error = GIT_ENTRY(git, git_error_last)();
  ASSERT_NE(error, nullptr);
  // The log is cleared so that only the report's text is compared. That text ends with a line
  // feed.
  host_->clear_log();
  // report_error returns the class of libgit2's last error and logs that class with the message.
  EXPECT_EQ(git.report_error(), error->klass);
  EXPECT_EQ(test::log_lines(*host_),
            Lines{"E:Return code from GIT is (" + std::to_string(error->klass) + "). " + error->message + "\n"});
}

TEST_F(Binding, ReportWithoutErrorOrWithoutTheEntry) {
  {
    FakeGit2 fake(FAKE_GIT2_BARE_DIR);
    start(fake.settings_at_install_path());
    Libgit2Binding git;
    ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
    host_->clear_log();
    // In the bare fake no last error is set, so the report returns -1 with a generic text.
    EXPECT_EQ(git.report_error(), -1);
    EXPECT_EQ(test::log_lines(*host_), Lines{"E:No detailed error info available."});
  }
  vyn::HostSettings settings = test::settings_with_git2_at_install_path();
  // With git_error_last hidden there is nothing to ask, so the report returns 0 and logs nothing.
  settings.hidden_entry_points = {"git_error_last"};
  start(settings);
  Libgit2Binding git;
  ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  host_->clear_log();
  EXPECT_EQ(git.report_error(), 0);
  EXPECT_TRUE(host_->log().empty());
}

TEST_F(Binding, HandlesAreFreedOnlyWhenSetAndBeforeTheyAreFilledAgain) {
  FakeGit2 fake(FAKE_GIT2_BARE_DIR);
  start(fake.settings_at_install_path());
  // Only their addresses are used, as distinct handle values the fake records in last_freed. Being
  // static, they outlive the scope.
  static int first;
  static int second;
  {
    Libgit2Binding git;
    ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
    auto unset = GIT_HANDLE(git, git_repository_free);
    auto set = GIT_HANDLE(git, git_repository_free);
    *set.out() = reinterpret_cast<git_repository*>(&first);
    // Filling a handle that held nothing frees nothing.
    EXPECT_EQ(fake.state().repository_free_calls, 0);
    // A look-up loop fills the same handle again: the object held goes first.
    *set.out() = reinterpret_cast<git_repository*>(&second);
    EXPECT_EQ(fake.state().repository_free_calls, 1);
    EXPECT_EQ(fake.state().last_freed, static_cast<void*>(&first));
    (void)unset.out();
    EXPECT_EQ(fake.state().repository_free_calls, 1) << "an empty handle frees nothing";
  }
  // Leaving the scope frees the handle still set before the binding, declared earlier, shuts down
  // and releases the module.
  EXPECT_EQ(fake.state().repository_free_calls, 2);
  EXPECT_EQ(fake.state().last_freed, static_cast<void*>(&second));
  EXPECT_EQ(fake.state().shutdown_calls, 1);
  EXPECT_EQ(host_->live_git_modules(), 0u);
}

// A call makes its repository handle when it starts, before it binds
// libgit2: the handle still frees through the module bound later.
TEST_F(Binding, AHandleMadeBeforeTheBindingIsBoundFreesThroughIt) {
  FakeGit2 fake(FAKE_GIT2_BARE_DIR);
  start(fake.settings_at_install_path());
  static int object;
  {
    Libgit2Binding git;
    // The handle exists before bind is called, yet at the end of the scope it frees through the
    // module bound afterwards.
    auto repository = GIT_HANDLE(git, git_repository_free);
    ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
    *repository.out() = reinterpret_cast<git_repository*>(&object);
  }
  EXPECT_EQ(fake.state().repository_free_calls, 1);
  EXPECT_EQ(fake.state().last_freed, static_cast<void*>(&object));
}

TEST_F(Binding, SkippableStepsCountAsDoneWhenTheModuleLacksThem) {
  FakeGit2 fake(FAKE_GIT2_BARE_DIR);
  start(fake.settings_at_install_path());
  Libgit2Binding git;
  ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  host_->clear_log();
  int major = -1, minor = -1, revision = -1;
  // The bare fake lacks git_libgit2_version. GIT_CALL_OR_SKIP then returns 0 without calling
  // anything, so the step counts as done and the outputs stay untouched.
  EXPECT_EQ(GIT_CALL_OR_SKIP(git, git_libgit2_version, &major, &minor, &revision), 0);
  EXPECT_EQ(major, -1) << "nothing was called";
  EXPECT_TRUE(host_->log().empty());
}

TEST_F(Binding, NeededStepsFailAndSayWhichEntryPointIsMissing) {
  FakeGit2 fake(FAKE_GIT2_BARE_DIR);
  start(fake.settings_at_install_path());
  Libgit2Binding git;
  ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  host_->clear_log();
  auto repository = GIT_HANDLE(git, git_repository_free);
  // A needed step whose entry is missing returns kEntryMissing instead of a libgit2 result, and
  // the handle stays empty.
  EXPECT_EQ(GIT_CALL_NEEDED(git, git_repository_open, repository.out(), "/somewhere"), kEntryMissing);
  EXPECT_FALSE(repository);
  // The first report names the missing entry and returns -1. That note is used up, so the next
  // report falls back to libgit2's own state.
  EXPECT_EQ(git.report_error(), -1);
  EXPECT_EQ(test::log_lines(*host_), Lines{"E:The git2 module does not offer git_repository_open."})
      << "the missing entry point is the whole report";
  host_->clear_log();
  EXPECT_EQ(git.report_error(), -1);
  EXPECT_EQ(test::log_lines(*host_), Lines{"E:No detailed error info available."}) << "later reports are libgit2's";
}

TEST_F(Binding, NeededStepsPassTheResultThrough) {
  test::ScratchDir scratch;
  test::make_repository(scratch / "repo");
  start(test::settings_with_git2_at_install_path());
  Libgit2Binding git;
  ASSERT_EQ(git.bind(Libgit2Binding::UnableNote::kOmit), Libgit2Binding::State::kReady);
  auto repository = GIT_HANDLE(git, git_repository_free);
  // With the entry present the call's own result passes through: 0 for a repository and below 0
  // for a path holding none.
  EXPECT_EQ(GIT_CALL_NEEDED(git, git_repository_open, repository.out(), (scratch / "repo").c_str()), 0);
  EXPECT_TRUE(repository);
  EXPECT_LT(GIT_CALL_NEEDED(git, git_repository_open, repository.out(), (scratch / "absent").c_str()), 0);
}

TEST_F(Binding, EveryLoadAttemptSetsTheCurrentModule) {
  start(vyn::HostSettings{});
  // A non-null marker is stored first, so the test sees the failed load write nullptr over it.
  current_libgit2_module = reinterpret_cast<HostModule*>(&current_libgit2_module);
  // Default settings name no location, so no module is found.
  EXPECT_EQ(load_libgit2_module(), nullptr);
  EXPECT_EQ(current_libgit2_module, nullptr);
}

}  // namespace
