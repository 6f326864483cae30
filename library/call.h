// What every callback does on entry, as one table with a row per callback,
// and the one shape every callback takes on it: a Call writes the result on
// entry (when the callback has one), creates the call pool (when it makes
// one), then binds libgit2 (when it needs it), in that order, and is how the
// callback ends with its result. No callback writes its result when no
// module loads or libgit2 does not initialise. A RepositoryCall adds the
// repository the callback works on.
//
// Helpers never write the result: a step a helper carries out gives back a
// code (0 when it is done, kStepFailed when it failed with its reason
// written, or a result of the function's own), which the callback ends
// with.
#pragma once

#include <git2.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "frame/arguments.h"
#include "frame/pool_block.h"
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

#define CALLBACK_ENTRY(callback, pool, result, binds, unable) \
  { #callback, pool, result, binds, unable }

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

// The result of a call that failed.
inline constexpr double kCallFailed = -1;

// What a GET function returns to the host when there is no list to read.
inline constexpr int kNoListToRead = 1;

class Call {
 public:
  // Writes the result on entry, then creates the call pool.
  Call(const CallbackEntry& entry, double* result);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Binds libgit2 for the rest of the call (the row must bind it). False when
  // no module loaded or libgit2 did not initialise: the callback then
  // returns 0 at once, leaving its result as it stands.
  [[nodiscard]] bool bind();

  HostPool* pool() const { return pool_; }
  Libgit2Binding& git() { return git_; }

  // The ends of a call. Each writes the result and gives what the callback
  // returns to the host, 0: `return call.succeed();`. A callback that
  // returns without them leaves its result as it stands.
  // The work is done: the result is 0.
  int succeed() { return end_with(0); }
  // The call failed, its reason written: the result is -1.
  int fail() { return end_with(kCallFailed); }
  // A libgit2 step failed: libgit2's last error is written, and the result is
  // `result`, -1 unless the function gives its own.
  int report_and_fail(double result = kCallFailed);
  // The result is `result`: a value of the function's own (a count, 1 for up
  // to date, libgit2's error class) or the code of the step it ends with.
  int end_with(double result) {
    *result_ = result;
    return 0;
  }

 private:
  const CallbackEntry& entry_;
  double* result_;
  HostPool* pool_ = nullptr;
  Libgit2Binding git_;  // shut down and released when the call ends
};

using RepositoryHandle = GitHandle<decltype(&git_repository_free)>;

// A callback on one repository: a Call, and the repository at its directory
// argument, opened once libgit2 is bound and freed before libgit2 is shut
// down.
class RepositoryCall : public Call {
 public:
  RepositoryCall(const CallbackEntry& entry, double* result)
      : Call(entry, result), repository_(GIT_HANDLE(git(), git_repository_free)) {}

  // Copies the directory (copy_path: one holding a NUL byte is refused) and
  // opens the repository there. False when the call ends here, its result
  // -1: the directory is refused, or it cannot be opened ("Unable to open
  // local repository '<directory>'.", also when the module does not offer
  // git_repository_open).
  [[nodiscard]] bool open(CharArgument directory);

  // open() for a function that works on the work tree and the index
  // (staging, commits, checkouts, merges, rebases): a bare repository has
  // neither and is refused, with "Unable to use '<directory>': it is a bare
  // repository, without a work tree." and -1, before anything in it
  // changes.
  [[nodiscard]] bool open_work_tree(CharArgument directory);

  // Opens the repository at `path`, a copy the callback made itself, for a
  // callback that answers a failure in a way of its own; libgit2's code
  // (kEntryMissing, said in the log, when the module does not offer
  // git_repository_open). Writes nothing else.
  int open_at(const char* path);

  git_repository* repository() const { return repository_.get(); }
  // The directory as open() copied it.
  char* directory() const { return directory_.data(); }

 private:
  PoolBlock directory_;
  RepositoryHandle repository_;
};
