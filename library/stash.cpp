// GIT_STASH, GIT_STASH_POP, GIT_STASH_DROP and GIT_STASH_APPLY: save the
// changes of the index and the work tree as a stash entry, bring an entry
// back (keeping it, or dropping it once it is applied), or drop one.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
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

// How a drop or an apply opens its repository: an apply writes the index
// and the work tree, which a bare repository lacks.
using OpenRepository = bool (RepositoryCall::*)(CharArgument directory);

// Binds libgit2 and opens the repository of a drop or an apply; a position
// that is not a number is refused, with its message, before the repository
// is opened. False when the call ends here, its result written.
bool open_at_position(RepositoryCall& call, CharArgument directory, const std::optional<size_t>& position,
                      OpenRepository open) {
  if (!call.bind()) return false;
  if (!position) {
    HOST_ERROR("The stash position is not a number.");
    call.fail();
    return false;
  }
  return (call.*open)(directory);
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

// Writes the locked copy of the index once as it stands, before the apply.
// An entry whose file is as new as the index file is checked against the
// work tree when the index is written: written first only after the apply,
// an entry the apply changed in the work tree would be recorded with size 0,
// and the next checkout would take the applied change as already there (a
// pop after an apply would go through where git refuses it). Written now,
// while the work tree still matches, the entry keeps its size. 0, or
// kStepFailed (reported).
int settle_racy_entries(Libgit2Binding& git, git_repository* repository) {
  auto index = GIT_HANDLE(git, git_index_free);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0 ||
      GIT_CALL_OR_SKIP(git, git_index_write, index.get()) != 0) {
    return report_failure(git);
  }
  return 0;
}

// Applies the entry at `position` under the checkout guard and the index's
// lock, taken as `action` before the apply reads the index: git_stash_apply
// writes the work tree first and the index last, so a lock held by another
// process fails the call before anything changes. The applied index,
// conflicts and all, replaces the index. 0 when it is applied and the index
// holds no conflict; otherwise the call's result, its reason written:
// kStepFailed for a lock held elsewhere or an index that cannot be written,
// libgit2's code of a failed apply, or what conflicts_left gives.
int apply_entry(RepositoryCall& call, size_t position, unsigned int checkout_strategy, const char* action) {
  Libgit2Binding& git = call.git();
  IndexLock lock(git, call.pool(), call.repository());
  if (lock.take(action) != 0 || settle_racy_entries(git, call.repository()) != 0) return kStepFailed;
  git_stash_apply_options options = stash_apply_options(checkout_strategy);
  CheckoutGuard guard(git, call.repository());
  guard.watch(options.checkout_options);
  const int applied = GIT_CALL_OR_SKIP(git, git_stash_apply, call.repository(), position, &options);
  if (applied != 0) {
    git.report_error();
    return applied;
  }
  if (lock.write_index() != 0) return kStepFailed;
  return conflicts_left(git, call.repository(), call.directory());
}

constexpr char kStashReference[] = "refs/stash";

// libgit2's last error, kept while later steps may set their own, and put
// back to be written when the call ends with it.
class KeptError {
 public:
  KeptError(Libgit2Binding& git, HostPool* pool) : git_(git) {
    auto error_last = GIT_ENTRY(git, git_error_last);
    const git_error* error = error_last != nullptr ? error_last() : nullptr;
    if (error == nullptr || error->message == nullptr) return;
    error_class_ = error->klass;
    message_ = copy_text(pool, {error->message, static_cast<int32_t>(strnlen(error->message, INT32_MAX))});
  }

  // Writes the kept error; gives kStepFailed.
  int report() {
    if (message_) GIT_CALL_OR_SKIP(git_, git_error_set_str, error_class_, message_.data());
    return report_failure(git_);
  }

 private:
  Libgit2Binding& git_;
  int error_class_ = 0;
  PoolBlock message_;
};

bool same_id(const git_oid* one, const git_oid* other) { return memcmp(one->id, other->id, GIT_OID_RAWSZ) == 0; }

// Whether the stash reference names `entry`: the entry a failed save made
// is on the stash when it does.
bool stash_names(Libgit2Binding& git, git_repository* repository, const git_oid* entry) {
  auto name_to_id = GIT_ENTRY(git, git_reference_name_to_id);
  git_oid named{};
  return name_to_id != nullptr && name_to_id(&named, repository, kStashReference) == 0 && same_id(&named, entry);
}

// A save that fails as it writes the stash reference may have logged the
// entry already: git stash list would show that line as stash@{0} (or, with
// no reference yet, after the next save), and a pop would apply it. The line
// goes again. False when it stays: the log cannot be written either.
bool forget_logged_entry(Libgit2Binding& git, git_repository* repository, const git_oid* entry) {
  // git_reflog_read makes the log when there is none.
  if (GIT_CALL_OR_SKIP(git, git_reference_has_log, repository, kStashReference) != 1) return true;
  auto reflog = GIT_HANDLE(git, git_reflog_free);
  auto entry_count = GIT_ENTRY(git, git_reflog_entrycount);
  auto entry_at = GIT_ENTRY(git, git_reflog_entry_byindex);
  auto id_new = GIT_ENTRY(git, git_reflog_entry_id_new);
  if (entry_count == nullptr || entry_at == nullptr || id_new == nullptr ||
      GIT_CALL_OR_SKIP(git, git_reflog_read, reflog.out(), repository, kStashReference) != 0 || !reflog ||
      entry_count(reflog.get()) == 0 || !same_id(id_new(entry_at(reflog.get(), 0)), entry)) {
    return true;
  }
  return GIT_CALL_OR_SKIP(git, git_reflog_drop, reflog.get(), 0, 1) == 0 &&
         GIT_CALL_OR_SKIP(git, git_reflog_write, reflog.get()) == 0;
}

// How many paths differ between HEAD's tree and the index (`work_tree`
// false) or the work tree's tracked files; nullopt when that cannot be read
// (reported).
std::optional<size_t> paths_changed_from_head(Libgit2Binding& git, git_repository* repository, bool work_tree) {
  auto head_tree = GIT_HANDLE(git, git_object_free);
  auto index = GIT_HANDLE(git, git_index_free);
  auto diff = GIT_HANDLE(git, git_diff_free);
  auto delta_count = GIT_NEEDED_ENTRY(git, git_diff_num_deltas);
  if (delta_count == nullptr ||
      GIT_CALL_NEEDED(git, git_revparse_single, head_tree.out(), repository, "HEAD^{tree}") != 0 ||
      GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) {
    report_failure(git);
    return std::nullopt;
  }
  auto* tree = reinterpret_cast<git_tree*>(head_tree.get());
  const int read =
      work_tree ? GIT_CALL_NEEDED(git, git_diff_tree_to_workdir_with_index, diff.out(), repository, tree, nullptr)
                : GIT_CALL_NEEDED(git, git_diff_tree_to_index, diff.out(), repository, tree, index.get(), nullptr);
  if (read != 0) {
    report_failure(git);
    return std::nullopt;
  }
  return delta_count(diff.get());
}

// Takes the changes out of the work tree, as git_stash_save does last: a
// checkout of HEAD that overwrites them. 0, or kStepFailed (reported).
int check_out_head(Libgit2Binding& git, git_repository* repository) {
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE;
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);
  return GIT_CALL_OR_SKIP(git, git_checkout_head, repository, &checkout) == 0 ? 0 : report_failure(git);
}

// Sets every index entry that differs from HEAD's tree to HEAD's version.
// git_stash_save's checkout updates only the entries of the files it
// writes: a change staged while the file is back at HEAD's text would stay
// staged. 0, or kStepFailed (reported).
int reset_index_to_head(Libgit2Binding& git, git_repository* repository) {
  auto head = GIT_HANDLE(git, git_object_free);
  char every_path[] = "*";
  char* patterns[] = {every_path};
  const git_strarray paths = {patterns, 1};
  if (GIT_CALL_NEEDED(git, git_revparse_single, head.out(), repository, "HEAD") != 0 ||
      GIT_CALL_OR_SKIP(git, git_reset_default, repository, head.get(), &paths) != 0) {
    return report_failure(git);
  }
  return 0;
}

// Brings the index, and after a save that failed on its way also the work
// tree, to HEAD, as git stash leaves them; each only when it differs, so a
// disk with no room left for another write fails nothing that is done
// already. 0 when the stash is complete, otherwise kStepFailed (reported).
int take_changes_out(Libgit2Binding& git, git_repository* repository, bool save_failed) {
  if (save_failed) {
    // A checkout that failed writing the index has changed the repository's
    // index in memory only: what counts is the index file.
    auto index = GIT_HANDLE(git, git_index_free);
    if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0 ||
        GIT_CALL_OR_SKIP(git, git_index_read, index.get(), 1) != 0) {
      return report_failure(git);
    }
    const std::optional<size_t> changed = paths_changed_from_head(git, repository, true);
    if (!changed || (*changed > 0 && check_out_head(git, repository) != 0)) return kStepFailed;
  }
  const std::optional<size_t> staged = paths_changed_from_head(git, repository, false);
  if (!staged || (*staged > 0 && reset_index_to_head(git, repository) != 0)) return kStepFailed;
  return 0;
}

}  // namespace

int gitStash(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument name = char_argument(arguments, 2);
  const CharArgument email = char_argument(arguments, 3);
  RepositoryCall call(ENTRY_OF(gitStash), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();

  auto signature = GIT_HANDLE(git, git_signature_free);  // freed before the repository
  const PoolBlock name_copy = copy_text(call.pool(), name);
  const PoolBlock email_copy = copy_text(call.pool(), email);
  // Without a signature there is nothing to save with: a module that does not
  // offer git_signature_now fails the call rather than report a save that did
  // not happen.
  if (make_signature(git, signature, name_copy.data(), email_copy.data()) != 0) return call.fail();
  // git_stash_save writes the stash entry first and the index last: the
  // index's lock is taken before anything is saved, and held until the
  // index without the changes replaces the index.
  IndexLock lock(git, call.pool(), repository);
  if (lock.take("stash") != 0) return call.fail();
  auto save = GIT_ENTRY(git, git_stash_save);
  if (save != nullptr) {
    git_oid entry{};
    const bool save_failed = save(&entry, repository, signature.get(), nullptr, GIT_STASH_DEFAULT) != 0;
    // A save fails also after the entry is on the stash, when the checkout
    // that takes the changes out of the work tree fails (on a nearly full
    // disk): the stash is then completed here.
    if (save_failed) {
      KeptError save_error(git, call.pool());
      if (!stash_names(git, repository, &entry)) {
        const bool logged = !forget_logged_entry(git, repository, &entry);
        save_error.report();
        if (logged) HOST_ERROR("%s stash not saved, but the stash's log shows it as stash@{0}.", call.directory());
        return call.fail();
      }
    }
    if (take_changes_out(git, repository, save_failed) != 0 || lock.write_index() != 0) {
      HOST_ERROR("%s stash saved as stash@{0}, but its changes are not all taken out of the index and the work tree.",
                 call.directory());
      return call.fail();
    }
  }
  HOST_NOTE("%s stash successful.", call.directory());
  return call.succeed();
}

int gitStashPop(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  RepositoryCall call(ENTRY_OF(gitStashPop), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;

  // Applied, then dropped only when the index holds no conflict: libgit2's
  // own pop drops the entry whenever the apply returns 0, conflicts and all.
  if (const int applied = apply_entry(call, 0, kPopCheckout, "pop the stash")) return call.end_with(applied);
  if (GIT_CALL_OR_SKIP(call.git(), git_stash_drop, call.repository(), 0) != 0) return call.report_and_fail();
  HOST_NOTE("%s stash successfully popped.", call.directory());
  return call.succeed();
}

int gitStashDrop(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const std::optional<size_t> position = stash_position(arguments);
  RepositoryCall call(ENTRY_OF(gitStashDrop), result);
  if (!open_at_position(call, directory, position, &RepositoryCall::open)) return 0;

  if (GIT_CALL_OR_SKIP(call.git(), git_stash_drop, call.repository(), *position) != 0) return call.report_and_fail();
  HOST_NOTE("%s stash successfully dropped.", call.directory());
  return call.succeed();
}

int gitStashApply(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const std::optional<size_t> position = stash_position(arguments);
  RepositoryCall call(ENTRY_OF(gitStashApply), result);
  if (!open_at_position(call, directory, position, &RepositoryCall::open_work_tree)) return 0;

  if (const int applied = apply_entry(call, *position, kApplyCheckout, "apply the stash"))
    return call.end_with(applied);
  HOST_NOTE("%s stash successfully applied.", call.directory());
  return call.succeed();
}
