// What every callback does on entry, as one table with a row per callback,
// and the preamble that does it: write the result on entry (when the
// callback has one), create the call pool (when it makes one), then bind
// libgit2 (when it needs it), in that order. No callback writes its result
// when no module loads or libgit2 does not initialise.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "frame/host.h"
#include "library/binding.h"
#include "library/gitfn.h"

struct CallbackEntry {
  const char* name;                       // the callback's own name
  const char* pool_name;                  // null: the callback makes no pool
  std::optional<double> result_on_entry;  // written before anything else
  bool binds_libgit2;
  bool unable_note;  // "Unable to load libgit2 module." after the three failed loads
};

inline constexpr std::nullopt_t kNotWritten = std::nullopt;
inline constexpr bool kBinds = true;
inline constexpr bool kNoBinding = false;
inline constexpr bool kUnableNote = true;
inline constexpr bool kNoUnableNote = false;

#define CALLBACK_ENTRY(callback, pool, result, binds, unable) {#callback, pool, result, binds, unable}

inline constexpr CallbackEntry kCallbackEntries[] = {
    CALLBACK_ENTRY(gitVersion, nullptr, -1.0, kBinds, kUnableNote),
    CALLBACK_ENTRY(gitClone, "gitClonePool", -1.0, kBinds, kUnableNote),
    CALLBACK_ENTRY(gitStatus, "gitStatusPool", -1.0, kBinds, kUnableNote),
    CALLBACK_ENTRY(gitIndexAdd, "gitAddPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitIndexRemove, "gitRemovePool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitStatusGet, "get_status_attribute_pool", -1.0, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitStatusFree, "free_status_pool", -1.0, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitCommit, "gitCommitPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitPull, "gitPullPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitFetch, "fetch", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitPush, "gitPushPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitCommitLog, "gitCommitLogPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitCommitGet, "get_commit_attribute_pool", kNotWritten, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitCommitFree, "free_commit_pool", kNotWritten, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitReset, "resetPool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitResetFile, "reset_file", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitDiff, "diffPool", 0.0, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitDiffGet, "get_diff_attribute_pool", kNotWritten, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitDiffFree, "free_commit_pool", kNotWritten, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitDeleteRepo, "delete_repo_pool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitBranchNew, "create_branch_pool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitBranchDelete, "delete_branch_pool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitBranchCheckout, "checkout_branch_pool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitBranchMerge, "merge_branch_pool", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitDiffFileIndex, "diff_file", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitDiffToFile, "diff_fileref", kNotWritten, kNoBinding, kNoUnableNote),
    CALLBACK_ENTRY(gitRebase, "rebase", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitRebaseOp, "rebase_op", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitSetUrl, "set_url", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitStash, "stash", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitStashPop, "stash_pop", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitStashDrop, "stash_drop", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitStashApply, "stash_apply", kNotWritten, kBinds, kNoUnableNote),
    CALLBACK_ENTRY(gitInitRepo, "init_repo", kNotWritten, kBinds, kNoUnableNote),
};

#undef CALLBACK_ENTRY

void callback_has_no_entry_row();

consteval const CallbackEntry& callback_entry_named(std::string_view name) {
  for (const CallbackEntry& entry : kCallbackEntries) {
    if (name == entry.name) return entry;
  }
  callback_has_no_entry_row();
  return kCallbackEntries[0];
}

// The row of a callback, found when the module is compiled: ENTRY_OF(gitClone).
#define ENTRY_OF(callback) (static_cast<void>(&callback), callback_entry_named(#callback))

class CallPreamble {
 public:
  // Writes the result on entry, then creates the call pool.
  CallPreamble(const CallbackEntry& entry, double* result);
  CallPreamble(const CallPreamble&) = delete;
  CallPreamble& operator=(const CallPreamble&) = delete;

  // Binds libgit2 for the rest of the call (the row must bind it). False when
  // no module loaded or libgit2 did not initialise: the callback then
  // returns 0 at once, leaving its result as it stands.
  [[nodiscard]] bool bind_libgit2();

  HostPool* pool() const { return pool_; }
  Libgit2Binding& git() { return git_; }

 private:
  const CallbackEntry& entry_;
  HostPool* pool_ = nullptr;
  Libgit2Binding git_;  // shut down and released when the call ends
};
