// GIT_STASH, GIT_STASH_POP, GIT_STASH_DROP and GIT_STASH_APPLY: save the
// changes of the index and the work tree as a stash entry, bring an entry
// back (keeping it, or dropping it once it is applied), or drop one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/local_repository.h"
#include "library/signature.h"

// libgit2 reads the stash-apply options with this layout in every release
// the host's "git2" module may be (1.2 to 1.9).
static_assert(sizeof(git_stash_apply_options) == 168);

namespace {

// What every stash callback does first: the pool and the binding of its
// preamble, then the repository at argument 1.
class StashCall {
 public:
  StashCall(const CallbackEntry& entry, HostArgList* arguments, double* result)
      : directory_(char_argument(arguments, 1)), result_(result), call_(entry, result) {}

  // False when the call ends here: libgit2 is not bound, or the directory is
  // refused or does not open (the result is then -1 with its message).
  bool open() {
    if (!bound_) return false;
    directory_copy_ = copy_path(call_.pool(), directory_);
    return !path_refused(directory_copy_, result_) &&
           open_local_repository(call_.git(), directory_copy_.data(), repository_, result_);
  }

  // The same for drop and apply, whose position must be a number: one that
  // is not is refused with -1 before the repository is opened.
  bool open_at(const std::optional<size_t>& position) {
    if (!bound_) return false;
    if (position) return open();
    HOST_ERROR("The stash position is not a number.");
    *result_ = kCallFailed;
    return false;
  }

  Libgit2Binding& git() { return call_.git(); }
  HostPool* pool() const { return call_.pool(); }
  git_repository* repository() const { return repository_.get(); }
  const char* directory() const { return directory_copy_.data(); }

  // After the stash step: on a failure libgit2's error is reported and the
  // result is `failure_result`; true when the step succeeded.
  bool succeeded(int code, double failure_result) {
    if (code == 0) {
      *result_ = 0;
      return true;
    }
    git().report_error();
    *result_ = failure_result;
    return false;
  }

  // After an apply: true when the index holds no conflict. A conflict stays
  // as git stash leaves it, marked in the file and staged in the index; the
  // call fails with libgit2's code for conflicts, and a pop keeps its entry.
  // Without the entry points to read the index, no conflict can be ruled
  // out: the call fails.
  bool applied_without_conflict() {
    auto index = GIT_HANDLE(git(), git_index_free);
    auto has_conflicts = GIT_NEEDED_ENTRY(git(), git_index_has_conflicts);
    if (has_conflicts == nullptr || GIT_CALL_NEEDED(git(), git_repository_index, index.out(), repository()) != 0) {
      *result_ = report_failure(git());
      return false;
    }
    if (has_conflicts(index.get()) == 0) return true;
    HOST_ERROR("%s stash applied with conflicts; the stash entry is kept.", directory());
    *result_ = GIT_ECONFLICT;
    return false;
  }

  // git_stash_save writes the stash entry first and the index last, when it
  // takes the changes out of the work tree: an index locked by another
  // process would fail the call with the entry saved and the work tree half
  // cleaned. So the index's lock is taken first, by writing the index back
  // as it stands; a lock held elsewhere fails the call before anything
  // changes.
  bool index_can_be_locked() {
    auto index = GIT_HANDLE(git(), git_index_free);
    if (GIT_CALL_NEEDED(git(), git_repository_index, index.out(), repository()) == 0 &&
        GIT_CALL_OR_SKIP(git(), git_index_write, index.get()) == 0) {
      return true;
    }
    *result_ = report_failure(git());
    return false;
  }

 private:
  CharArgument directory_;
  double* result_;
  // Members are made in this order: the preamble's pool, then the binding,
  // then the handle, which takes the bound module; they go in the reverse
  // order, so the repository is freed before libgit2 is shut down.
  CallPreamble call_;
  bool bound_ = call_.bind_libgit2();
  RepositoryHandle repository_ = GIT_HANDLE(call_.git(), git_repository_free);
  PoolBlock directory_copy_;
};

// The position of drop and apply: argument 2 when it is passed, else 0, the
// most recent entry. libgit2 takes it unsigned; a negative position,
// sign-extended, names no entry. Empty for a position that is not a number,
// which as a whole number would read as 0, the most recent entry.
std::optional<size_t> stash_position(HostArgList* arguments) {
  if (!argument_passed(arguments, 2)) return 0;
  const double position = numeric_argument(arguments, 2);
  if (std::isnan(position)) return std::nullopt;
  return static_cast<size_t>(static_cast<int64_t>(truncate_to_int32(position)));
}

git_stash_apply_options stash_apply_options(unsigned int checkout_strategy) {
  git_stash_apply_options options = GIT_STASH_APPLY_OPTIONS_INIT;
  options.checkout_options.checkout_strategy = checkout_strategy;
  options.checkout_options.ancestor_label = "Ancestor";
  options.checkout_options.our_label = "Working Directory";
  options.checkout_options.their_label = "Stash";
  return options;
}

// A pop drops the entry once it is applied, so it must never report a change
// as applied that it left out: with GIT_CHECKOUT_SAFE alone a local change in
// the way fails the pop and the entry stays. An apply keeps its entry and may
// leave conflicts in the work tree.
constexpr unsigned int kPopCheckout = GIT_CHECKOUT_SAFE;
constexpr unsigned int kApplyCheckout = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;

}  // namespace

int gitStash(HostArgList* arguments, double* result) {
  const CharArgument name = char_argument(arguments, 2);
  const CharArgument email = char_argument(arguments, 3);
  StashCall stash(ENTRY_OF(gitStash), arguments, result);
  if (!stash.open()) return 0;

  auto signature = GIT_HANDLE(stash.git(), git_signature_free);  // freed before the repository
  const PoolBlock name_copy = copy_text(stash.pool(), name);
  const PoolBlock email_copy = copy_text(stash.pool(), email);
  // Without a signature there is nothing to save with: a module that does not
  // offer git_signature_now fails the call rather than report a save that did
  // not happen.
  if (!make_signature(stash.git(), signature, name_copy.data(), email_copy.data())) {
    *result = -1;
    return 0;
  }
  if (!stash.index_can_be_locked()) return 0;
  git_oid stash_commit{};
  if (!stash.succeeded(GIT_CALL_OR_SKIP(stash.git(), git_stash_save, &stash_commit, stash.repository(), signature.get(),
                                nullptr, GIT_STASH_DEFAULT),
                       -1)) {
    return 0;
  }
  HOST_NOTE("%s stash successful.", stash.directory());
  return 0;
}

int gitStashPop(HostArgList* arguments, double* result) {
  StashCall stash(ENTRY_OF(gitStashPop), arguments, result);
  if (!stash.open()) return 0;

  // Applied, then dropped only when the index holds no conflict: libgit2's
  // own pop drops the entry whenever the apply returns 0, conflicts and all.
  git_stash_apply_options options = stash_apply_options(kPopCheckout);
  CheckoutGuard guard(stash.git(), stash.repository());
  guard.watch(options.checkout_options);
  const int code = GIT_CALL_OR_SKIP(stash.git(), git_stash_apply, stash.repository(), 0, &options);
  if (!stash.succeeded(code, code) || !stash.applied_without_conflict()) return 0;
  if (!stash.succeeded(GIT_CALL_OR_SKIP(stash.git(), git_stash_drop, stash.repository(), 0), -1)) return 0;
  HOST_NOTE("%s stash successfully popped.", stash.directory());
  return 0;
}

int gitStashDrop(HostArgList* arguments, double* result) {
  const std::optional<size_t> position = stash_position(arguments);
  StashCall stash(ENTRY_OF(gitStashDrop), arguments, result);
  if (!stash.open_at(position)) return 0;

  if (!stash.succeeded(GIT_CALL_OR_SKIP(stash.git(), git_stash_drop, stash.repository(), *position), -1)) return 0;
  HOST_NOTE("%s stash successfully dropped.", stash.directory());
  return 0;
}

int gitStashApply(HostArgList* arguments, double* result) {
  const std::optional<size_t> position = stash_position(arguments);
  StashCall stash(ENTRY_OF(gitStashApply), arguments, result);
  if (!stash.open_at(position)) return 0;

  git_stash_apply_options options = stash_apply_options(kApplyCheckout);
  CheckoutGuard guard(stash.git(), stash.repository());
  guard.watch(options.checkout_options);
  const int code = GIT_CALL_OR_SKIP(stash.git(), git_stash_apply, stash.repository(), *position, &options);
  if (!stash.succeeded(code, code) || !stash.applied_without_conflict()) return 0;
  HOST_NOTE("%s stash successfully applied.", stash.directory());
  return 0;
}
