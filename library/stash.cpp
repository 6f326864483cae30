// GIT_STASH, GIT_STASH_POP, GIT_STASH_DROP and GIT_STASH_APPLY: save the
// changes of the index and the work tree as a stash entry, bring an entry
// back (keeping it, or dropping it once it is applied), or drop one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/signature.h"

// libgit2 reads the stash-apply options with this layout in every release
// the host's "git2" module may be (1.2 to 1.9).
static_assert(sizeof(git_stash_apply_options) == 168);

namespace {

// After an apply: 0 when the index holds no conflict. A conflict stays as
// git stash leaves it, marked in the file and staged in the index; the call
// fails with libgit2's code for conflicts (GIT_ECONFLICT), and a pop keeps
// its entry. Without the entry points to read the index, no conflict can be
// ruled out: the call fails (kStepFailed, reported).
int conflicts_left(Libgit2Binding& git, git_repository* repository, const char* directory) {
  auto index = GIT_HANDLE(git, git_index_free);
  auto has_conflicts = GIT_NEEDED_ENTRY(git, git_index_has_conflicts);
  if (has_conflicts == nullptr || GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) {
    return report_failure(git);
  }
  if (has_conflicts(index.get()) == 0) return 0;
  HOST_ERROR("%s stash applied with conflicts; the stash entry is kept.", directory);
  return GIT_ECONFLICT;
}

// git_stash_save writes the stash entry first and the index last, when it
// takes the changes out of the work tree; git_stash_apply writes the work
// tree first and the index last. An index locked by another process would
// fail either after something changed. So the index's lock is taken first,
// by writing the index back as it stands; a lock held elsewhere fails the
// call (libgit2's code, reported) before anything changes.
int take_index_lock(Libgit2Binding& git, git_repository* repository) {
  auto index = GIT_HANDLE(git, git_index_free);
  int code = GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository);
  if (code == 0) code = GIT_CALL_OR_SKIP(git, git_index_write, index.get());
  if (code != 0) git.report_error();
  return code;
}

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

// Binds libgit2 and opens the repository of a drop or an apply; a position
// that is not a number is refused, with its message, before the repository
// is opened. False when the call ends here, its result written.
bool open_at_position(RepositoryCall& call, CharArgument directory, const std::optional<size_t>& position) {
  if (!call.bind()) return false;
  if (!position) {
    HOST_ERROR("The stash position is not a number.");
    call.fail();
    return false;
  }
  return call.open(directory);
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

// Applies the entry at `position` under the checkout guard. 0 when it is
// applied and the index holds no conflict; otherwise the call's result, its
// reason written: libgit2's code of a locked index or a failed apply, or
// what conflicts_left gives.
int apply_entry(RepositoryCall& call, size_t position, unsigned int checkout_strategy) {
  Libgit2Binding& git = call.git();
  if (const int locked = take_index_lock(git, call.repository())) return locked;
  git_stash_apply_options options = stash_apply_options(checkout_strategy);
  CheckoutGuard guard(git, call.repository());
  guard.watch(options.checkout_options);
  const int applied = GIT_CALL_OR_SKIP(git, git_stash_apply, call.repository(), position, &options);
  if (applied != 0) {
    git.report_error();
    return applied;
  }
  return conflicts_left(git, call.repository(), call.directory());
}

}  // namespace

int gitStash(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument name = char_argument(arguments, 2);
  const CharArgument email = char_argument(arguments, 3);
  RepositoryCall call(ENTRY_OF(gitStash), result);
  if (!call.bind() || !call.open(directory)) return 0;
  Libgit2Binding& git = call.git();

  auto signature = GIT_HANDLE(git, git_signature_free);  // freed before the repository
  const PoolBlock name_copy = copy_text(call.pool(), name);
  const PoolBlock email_copy = copy_text(call.pool(), email);
  // Without a signature there is nothing to save with: a module that does not
  // offer git_signature_now fails the call rather than report a save that did
  // not happen.
  if (make_signature(git, signature, name_copy.data(), email_copy.data()) != 0) return call.fail();
  if (take_index_lock(git, call.repository()) != 0) return call.fail();
  git_oid stash_commit{};
  if (GIT_CALL_OR_SKIP(git, git_stash_save, &stash_commit, call.repository(), signature.get(), nullptr,
                       GIT_STASH_DEFAULT) != 0) {
    return call.report_and_fail();
  }
  HOST_NOTE("%s stash successful.", call.directory());
  return call.succeed();
}

int gitStashPop(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  RepositoryCall call(ENTRY_OF(gitStashPop), result);
  if (!call.bind() || !call.open(directory)) return 0;

  // Applied, then dropped only when the index holds no conflict: libgit2's
  // own pop drops the entry whenever the apply returns 0, conflicts and all.
  if (const int applied = apply_entry(call, 0, kPopCheckout)) return call.end_with(applied);
  if (GIT_CALL_OR_SKIP(call.git(), git_stash_drop, call.repository(), 0) != 0) return call.report_and_fail();
  HOST_NOTE("%s stash successfully popped.", call.directory());
  return call.succeed();
}

int gitStashDrop(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const std::optional<size_t> position = stash_position(arguments);
  RepositoryCall call(ENTRY_OF(gitStashDrop), result);
  if (!open_at_position(call, directory, position)) return 0;

  if (GIT_CALL_OR_SKIP(call.git(), git_stash_drop, call.repository(), *position) != 0) return call.report_and_fail();
  HOST_NOTE("%s stash successfully dropped.", call.directory());
  return call.succeed();
}

int gitStashApply(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const std::optional<size_t> position = stash_position(arguments);
  RepositoryCall call(ENTRY_OF(gitStashApply), result);
  if (!open_at_position(call, directory, position)) return 0;

  if (const int applied = apply_entry(call, *position, kApplyCheckout)) return call.end_with(applied);
  HOST_NOTE("%s stash successfully applied.", call.directory());
  return call.succeed();
}
