// What every callback does on entry, run against a host whose loader finds no
// "git2": its pool, the result it writes first, and for those that bind
// libgit2 the loader's texts and a result left as it stood. The expected
// values are transcribed here, not read from the module's own table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/gitfn.h"
#include "tests/module_host.h"
#include "tests/support.h"

// Checks what each callback does first, when its host finds "git2" in no location. kEntries holds
// one row per callback, giving its argument letters, the name of the first pool it must create,
// the result it must write first, and whether it tries to bind libgit2. Each row gets a fresh
// ModuleHost whose result is preset to kSentinel. The linked module is started against it and the
// callback is called with arguments built by arguments_for. The test then checks the return code,
// the first pool created, the log, the result and that no git module stays live.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using test::Lines;

struct EntryCase {
  const char* name;
  HostCallback callback;
  const char* arguments;  // c character, n numeric, o output variable
  // Only the first pool the callback creates is compared with this name.
  const char* pool;       // null: no pool
  // The value the result must hold after the failed bind. kUnwritten means the callback left the
  // result untouched, so it still holds the preset kSentinel.
  std::optional<double> result_on_entry;
  // binds: the callback tries to load libgit2, so the loader's texts must appear in the log.
  bool binds;
  // When set, the extra "Unable to load libgit2 module." error follows the loader's texts.
  bool unable_note;
};

constexpr std::nullopt_t kUnwritten = std::nullopt;

const EntryCase kEntries[] = {
    {"gitVersion", gitVersion, "", nullptr, -1, true, true},
    {"gitClone", gitClone, "cccccccn", "gitClonePool", -1, true, true},
    {"gitStatus", gitStatus, "c", "gitStatusPool", -1, true, true},
    {"gitIndexAdd", gitIndexAdd, "cc", "gitAddPool", kUnwritten, true, false},
    {"gitIndexRemove", gitIndexRemove, "cc", "gitRemovePool", kUnwritten, true, false},
    {"gitStatusGet", gitStatusGet, "ncco", "get_status_attribute_pool", -1, false, false},
    {"gitStatusFree", gitStatusFree, "c", "free_status_pool", -1, false, false},
    {"gitCommit", gitCommit, "cccccc", "gitCommitPool", kUnwritten, true, false},
    {"gitPull", gitPull, "ccccccn", "gitPullPool", kUnwritten, true, false},
    {"gitFetch", gitFetch, "cccccccn", "fetch", kUnwritten, true, false},
    {"gitPush", gitPush, "ccccccn", "gitPushPool", kUnwritten, true, false},
    {"gitCommitLog", gitCommitLog, "c", "gitCommitLogPool", kUnwritten, true, false},
    {"gitCommitGet", gitCommitGet, "ncco", "get_commit_attribute_pool", kUnwritten, false, false},
    {"gitCommitFree", gitCommitFree, "c", "free_commit_pool", kUnwritten, false, false},
    {"gitReset", gitReset, "ccc", "resetPool", kUnwritten, true, false},
    {"gitResetFile", gitResetFile, "cc", "reset_file", kUnwritten, true, false},
    {"gitDiff", gitDiff, "ccc", "diffPool", 0, true, false},
    {"gitDiffGet", gitDiffGet, "ncccco", "get_diff_attribute_pool", kUnwritten, false, false},
    {"gitDiffFree", gitDiffFree, "ccc", "free_commit_pool", kUnwritten, false, false},
    {"gitDeleteRepo", gitDeleteRepo, "c", "delete_repo_pool", kUnwritten, true, false},
    {"gitBranchNew", gitBranchNew, "cccn", "create_branch_pool", kUnwritten, true, false},
    {"gitBranchDelete", gitBranchDelete, "ccn", "delete_branch_pool", kUnwritten, true, false},
    {"gitBranchCheckout", gitBranchCheckout, "cc", "checkout_branch_pool", kUnwritten, true, false},
    {"gitBranchMerge", gitBranchMerge, "ccccn", "merge_branch_pool", kUnwritten, true, false},
    {"gitDiffFileIndex", gitDiffFileIndex, "cconc", "diff_file", kUnwritten, true, false},
    {"gitDiffToFile", gitDiffToFile, "ncccc", "diff_fileref", kUnwritten, false, false},
    {"gitRebase", gitRebase, "ccccc", "rebase", kUnwritten, true, false},
    {"gitRebaseOp", gitRebaseOp, "ccccc", "rebase_op", kUnwritten, true, false},
    {"gitSetUrl", gitSetUrl, "cc", "set_url", kUnwritten, true, false},
    {"gitStash", gitStash, "ccc", "stash", kUnwritten, true, false},
    {"gitStashPop", gitStashPop, "c", "stash_pop", kUnwritten, true, false},
    {"gitStashDrop", gitStashDrop, "cn", "stash_drop", kUnwritten, true, false},
    {"gitStashApply", gitStashApply, "cn", "stash_apply", kUnwritten, true, false},
    {"gitInitRepo", gitInitRepo, "ccc", "init_repo", kUnwritten, true, false},
};

// A path no test makes, so that a callback that goes further than it should
// touches nothing.
const std::string kNowhere = "/nonexistent/vyn-entry-test";

// Maps each letter to one value: n gives 0.0, c gives kNowhere, o gives an output variable. Any
// other letter adds nothing. For example, "ncco" gives 0.0, kNowhere, kNowhere and an output
// variable.
std::vector<vyn::Value> arguments_for(const std::string& letters) {
  std::vector<vyn::Value> values;
  for (const char letter : letters) {
    if (letter == 'n') values.emplace_back(0.0);
    if (letter == 'c') values.emplace_back(kNowhere);
    if (letter == 'o') values.emplace_back(vyn::OutputVariable{16, '\0'});
  }
  return values;
}

// The loader tries the system location, then the extension path, then the install path, and logs
// these three texts in that order when none holds the library.
const Lines kLoaderTexts = {
    "N:GIT2.DLL not found in the system location, trying the extension path.",
    "N:GIT2.DLL not found in the extension path, trying the install path.",
    "E:git2.dll not found.",
};

TEST(CallbackEntry, EveryCallbackMakesItsPoolWritesItsResultAndBindsAsItsRowSays) {
  for (const EntryCase& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    vyn::HostSettings settings;  // no location holds "git2"
    // The preset lets the test tell a result the callback never wrote from one it did.
    settings.result_preset = test::kSentinel;
    test::ModuleHost calls(settings, {});
    calls.start(pmx_main);
    const vyn::Host& host = calls.host;
    const vyn::CallOutcome outcome = calls.call_callback(entry.callback, arguments_for(entry.arguments));
    // A GET function returns 1 when there is no list to read, as here.
    const bool reads_a_list = std::string_view(entry.name).ends_with("Get");
    EXPECT_EQ(outcome.return_code, reads_a_list ? 1 : 0);

    if (entry.pool == nullptr) {
      EXPECT_TRUE(host.pools_created().empty());
    } else {
      ASSERT_FALSE(host.pools_created().empty());
      EXPECT_EQ(host.pools_created().front(), entry.pool);
    }
    const Lines log = test::log_lines(host);
    if (entry.binds) {
      Lines expected = kLoaderTexts;
      if (entry.unable_note) expected.push_back("E:Unable to load libgit2 module.");
      EXPECT_EQ(log, expected);
      // For callbacks that bind, the result must be the row's value, or the untouched preset when
      // the row says kUnwritten.
      EXPECT_EQ(outcome.result, entry.result_on_entry.value_or(test::kSentinel));
      // The failed load must leave no libgit2 module counted as live.
      EXPECT_EQ(host.live_git_modules(), 0u);
    } else {
      // A callback that does not bind must log none of the loader's texts.
      for (const std::string& text : kLoaderTexts) {
        EXPECT_EQ(std::find(log.begin(), log.end(), text), log.end()) << "no load is tried";
      }
    }
  }
}

}  // namespace
