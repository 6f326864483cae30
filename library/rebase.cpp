// The rebase functions: GIT_REBASE replays the branch HEAD is on onto
// another commit; GIT_REBASE_OP carries a stopped rebase on (SKIP,
// CONTINUE), ends it (FINISH) or abandons it (ABORT). The rebase itself is
// libgit2's state in the repository; the module keeps nothing between
// calls.
#include <cstring>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
#include "library/local_repository.h"
#include "library/signature.h"

namespace {

void report_rebase_error(Libgit2Binding& git) {
  HOST_ERROR("An error occured while rebasing. Abort the rebase and try again.");
  git.report_error();
}

// libgit2 hands these out but leaves them to the caller; the functions do
// not carry them out.
bool is_committed(const git_rebase_operation* operation) {
  return operation->type != GIT_REBASE_OPERATION_SQUASH && operation->type != GIT_REBASE_OPERATION_FIXUP &&
         operation->type != GIT_REBASE_OPERATION_EXEC;
}

// Whether the operation to commit is one that git_rebase_next has just
// applied to the index, or the one a stopped rebase stands at, whose
// changes are in the index only when they were applied and resolved.
enum class Applied { kJustNow, kBeforeTheStop };

// Commits the operation the rebase stands at, with its own author and
// message. When the index holds nothing to commit (GIT_EAPPLIED), an
// operation just applied is a change already upstream and is passed over;
// the stopped one may never have been applied (the rebase stopped before it
// could be), so passing it over would drop it: that is refused, pointing to
// SKIP. kStepFailed, with the texts written, when the commit fails
// (unresolved conflicts): the rebase stays in progress.
int commit_operation(Libgit2Binding& git, git_rebase* rebase, const git_rebase_operation* operation,
                     const git_signature* committer, Applied applied) {
  auto commit = GIT_NEEDED_ENTRY(git, git_rebase_commit);
  auto id_text = GIT_NEEDED_ENTRY(git, git_oid_tostr_s);
  if (commit == nullptr || id_text == nullptr) return kStepFailed;
  git_oid new_commit{};
  const int committed = commit(&new_commit, rebase, nullptr, committer, nullptr, nullptr);
  if (committed >= 0 || (committed == GIT_EAPPLIED && applied == Applied::kJustNow)) return 0;
  if (committed == GIT_EAPPLIED) {
    HOST_ERROR(
        "The changes of commit [%s] are not in the index, so there is nothing to continue with: SKIP the "
        "commit, or ABORT and rebase again.",
        id_text(&operation->id));
    return kStepFailed;
  }
  HOST_ERROR("An error occured while rebasing commit [%s]. Check for conflicts.", id_text(&operation->id));
  HOST_ERROR("Your options are to abort the rebase or skip this commit and finish the rebase.");
  return report_failure(git);
}

// Applies and commits the remaining operations. A failure (kStepFailed,
// written) leaves the rebase in progress, where GIT_REBASE_OP finds it.
int replay_operations(Libgit2Binding& git, git_rebase* rebase, const git_signature* committer) {
  auto next = GIT_NEEDED_ENTRY(git, git_rebase_next);
  if (next == nullptr) {
    report_rebase_error(git);
    return kStepFailed;
  }
  git_rebase_operation* operation = nullptr;
  for (int step = next(&operation, rebase); step != GIT_ITEROVER; step = next(&operation, rebase)) {
    if (step < 0) {
      report_rebase_error(git);
      return kStepFailed;
    }
    if (is_committed(operation) && commit_operation(git, rebase, operation, committer, Applied::kJustNow) != 0) {
      return kStepFailed;
    }
  }
  return 0;
}

// Force-sets the reference to the commit and attaches HEAD to it.
// kStepFailed, with libgit2's error written, after the first failed step.
int update_branch_and_head(Libgit2Binding& git, git_repository* repository, const char* reference_name,
                           const git_oid* commit) {
  auto name_of = GIT_NEEDED_ENTRY(git, git_reference_name);
  if (name_of == nullptr) return kStepFailed;
  auto created = GIT_HANDLE(git, git_reference_free);
  auto retargeted = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_reference_create, created.out(), repository, reference_name, commit, 1, nullptr) < 0 ||
      GIT_CALL_NEEDED(git, git_reference_set_target, retargeted.out(), created.get(), commit, nullptr) < 0 ||
      GIT_CALL_OR_SKIP(git, git_repository_set_head, repository, name_of(retargeted.get())) < 0) {
    return report_failure(git);
  }
  return 0;
}

// Whether the module offers every entry point update_branch_and_head cannot
// do without; says which one it lacks otherwise.
bool branch_update_offered(Libgit2Binding& git) {
  return GIT_NEEDED_ENTRY(git, git_reference_name) != nullptr &&
         GIT_NEEDED_ENTRY(git, git_reference_create) != nullptr &&
         GIT_NEEDED_ENTRY(git, git_reference_set_target) != nullptr;
}

// Sets the branch to the commit HEAD resolves to once the rebase is over
// (whether HEAD is detached or already on a branch) and attaches HEAD to it.
// The routine's error is written once more when it fails. 0, or
// kStepFailed (reported).
int update_branch_to_head(Libgit2Binding& git, git_repository* repository, const char* reference_name) {
  git_oid head{};
  if (GIT_CALL_NEEDED(git, git_reference_name_to_id, &head, repository, "HEAD") != 0) return report_failure(git);
  if (update_branch_and_head(git, repository, reference_name, &head) < 0) return report_failure(git);
  return 0;
}

// The full name of the branch HEAD is on, when that branch's tip is the
// commit whose history is rebased: the rebase moves no other branch. Null,
// with the error written, otherwise.
const char* branch_at(Libgit2Binding& git, git_repository* repository, git_reference* head, const git_oid* tip,
                      const char* tip_text) {
  auto symbolic_target = GIT_NEEDED_ENTRY(git, git_reference_symbolic_target);
  if (symbolic_target == nullptr) return nullptr;
  const char* branch = symbolic_target(head);
  if (branch == nullptr) {
    HOST_ERROR("Unable to rebase: HEAD is not on a branch.");
    return nullptr;
  }
  git_oid branch_tip{};
  if (GIT_CALL_NEEDED(git, git_reference_name_to_id, &branch_tip, repository, branch) != 0) {
    git.report_error();
    return nullptr;
  }
  if (memcmp(branch_tip.id, tip->id, GIT_OID_RAWSZ) != 0) {
    HOST_ERROR("Unable to rebase: %s is not the tip of %s, the branch HEAD is on.", tip_text, branch);
    return nullptr;
  }
  return branch;
}

// libgit2 writes the index inside its rebase calls, which check out and may
// move HEAD in the same call: it writes the locked copy instead, and that
// copy replaces the index once the calls are over, whether they succeeded
// or not, since it holds what libgit2 would have written to the index (the
// index unchanged when it wrote nothing). `stepped`, the result of the
// calls, is returned unless it is 0 and the write fails.
int write_back_index(IndexLock& lock, int stepped) {
  const int written = lock.held() ? lock.write_index() : 0;
  return stepped != 0 ? stepped : written;
}

}  // namespace

int gitRebase(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const CharArgument onto = char_argument(arguments, 3);
  const CharArgument name = char_argument(arguments, 4);
  const CharArgument email = char_argument(arguments, 5);
  RepositoryCall call(ENTRY_OF(gitRebase), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  HostPool* pool = call.pool();
  git_repository* repository = call.repository();

  PoolBlock branch_copy = copy_text(pool, branch);
  PoolBlock onto_copy = copy_text(pool, onto);
  const PoolBlock name_copy = copy_text(pool, name);
  const PoolBlock email_copy = copy_text(pool, email);

  git_oid branch_id{};
  git_oid onto_id{};
  auto branch_commit = GIT_HANDLE(git, git_annotated_commit_free);
  auto onto_commit = GIT_HANDLE(git, git_annotated_commit_free);
  auto signature = GIT_HANDLE(git, git_signature_free);
  auto head = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_oid_fromstrp, &branch_id, drop_trailing_blanks(branch_copy)) < 0 ||
      GIT_CALL_NEEDED(git, git_oid_fromstrp, &onto_id, drop_trailing_blanks(onto_copy)) < 0 ||
      GIT_CALL_NEEDED(git, git_annotated_commit_lookup, branch_commit.out(), repository, &branch_id) < 0 ||
      GIT_CALL_NEEDED(git, git_annotated_commit_lookup, onto_commit.out(), repository, &onto_id) < 0) {
    return call.report_and_fail();
  }
  if (make_signature(git, signature, name_copy.data(), email_copy.data()) != 0) return call.fail();
  if (GIT_CALL_NEEDED(git, git_reference_lookup, head.out(), repository, "HEAD") != 0) return call.report_and_fail();
  const char* branch_name = branch_at(git, repository, head.get(), &branch_id, branch_copy.data());
  if (branch_name == nullptr) return call.fail();
  // Begun from the branch itself, whose tip is the commit checked above, the
  // rebase records which branch it rebases, so that GIT_REBASE_OP moves that
  // branch and no other.
  auto branch_reference = GIT_HANDLE(git, git_reference_free);
  if (GIT_CALL_NEEDED(git, git_reference_lookup, branch_reference.out(), repository, branch_name) != 0 ||
      GIT_CALL_NEEDED(git, git_annotated_commit_from_ref, branch_commit.out(), repository, branch_reference.get()) <
          0) {
    return call.report_and_fail();
  }

  // The rebase runs on a detached HEAD; the branch is set once it is
  // finished. libgit2's finish already moves the branch the rebase records,
  // so what the update after it needs must be there before the rebase
  // begins, or the call would fail with the branch moved.
  if (!branch_update_offered(git)) return call.fail();
  // The index's lock is held from before libgit2 checks out the commit the
  // rebase goes onto until the last commit is replayed.
  IndexLock lock(git, pool, repository);
  if (lock.take("rebase") != 0) return call.fail();
  git_rebase_options options = GIT_REBASE_OPTIONS_INIT;
  CheckoutGuard guard(git, repository);
  guard.watch(options.checkout_options);
  auto rebase = GIT_HANDLE(git, git_rebase_free);
  if (GIT_CALL_NEEDED(git, git_rebase_init, rebase.out(), repository, branch_commit.get(), nullptr, onto_commit.get(),
                      &options) < 0) {
    // The refused rebase is cleaned up, and libgit2's error with it.
    if (guard.refusal() != nullptr) {
      HOST_ERROR("Unable to rebase: %s", guard.refusal());
    } else {
      report_rebase_error(git);
    }
    write_back_index(lock, kStepFailed);
    return call.fail();
  }
  if (write_back_index(lock, replay_operations(git, rebase.get(), signature.get())) != 0) return call.fail();
  if (GIT_CALL_OR_SKIP(git, git_rebase_finish, rebase.get(), signature.get()) < 0) return call.report_and_fail();
  if (update_branch_to_head(git, repository, branch_name) != 0) return call.fail();
  HOST_NOTE("Rebase successful.");
  return call.succeed();
}

namespace {

enum class RebaseOperation { kSkip, kContinue, kFinish, kAbort };

struct OperationWord {
  std::string_view word;
  RebaseOperation operation;
};

constexpr OperationWord kOperationWords[] = {
    {"SKIP", RebaseOperation::kSkip},
    {"CONTINUE", RebaseOperation::kContinue},
    {"FINISH", RebaseOperation::kFinish},
    {"ABORT", RebaseOperation::kAbort},
};

const OperationWord* operation_named(const PoolBlock& upcased_word) {
  for (const OperationWord& word : kOperationWords) {
    if (matches_keyword(upcased_word, word.word)) return &word;
  }
  return nullptr;
}

// CONTINUE commits the operation the rebase stopped at, as the user has
// resolved it, before it goes on.
int commit_stopped_operation(Libgit2Binding& git, git_rebase* rebase, const git_signature* committer) {
  auto current = GIT_NEEDED_ENTRY(git, git_rebase_operation_current);
  auto operation_at = GIT_NEEDED_ENTRY(git, git_rebase_operation_byindex);
  if (current == nullptr || operation_at == nullptr) return kStepFailed;
  const size_t stopped = current(rebase);
  if (stopped == GIT_REBASE_NO_OPERATION) return 0;
  const git_rebase_operation* operation = operation_at(rebase, stopped);
  if (operation == nullptr || !is_committed(operation)) return 0;
  return commit_operation(git, rebase, operation, committer, Applied::kBeforeTheStop);
}

// Whether `branch_reference` names the branch the rebase rebases: the one
// it records, or, for a rebase begun on a detached HEAD, which records none,
// a branch that still names the commit whose history is rebased. Any other
// branch would be force-set to the rebased commits, its own left on no
// branch. False, with the reason written, otherwise.
bool is_rebased_branch(Libgit2Binding& git, git_repository* repository, git_rebase* rebase,
                       const char* branch_reference, const char* branch) {
  auto recorded_name = GIT_NEEDED_ENTRY(git, git_rebase_orig_head_name);
  auto recorded_id = GIT_NEEDED_ENTRY(git, git_rebase_orig_head_id);
  if (recorded_name == nullptr || recorded_id == nullptr) return false;
  const char* recorded = recorded_name(rebase);
  bool same = false;
  if (recorded != nullptr) {
    same = strcmp(recorded, branch_reference) == 0;
  } else {
    git_oid tip{};
    same = GIT_CALL_OR_SKIP(git, git_reference_name_to_id, &tip, repository, branch_reference) == 0 &&
           memcmp(tip.id, recorded_id(rebase)->id, GIT_OID_RAWSZ) == 0;
  }
  if (!same) HOST_ERROR("'%s' is not the branch being rebased.", branch);
  return same;
}

// SKIP throws the stopped operation's changes away.
int drop_stopped_operation(Libgit2Binding& git, git_repository* repository) {
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE;
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_checkout_head, repository, &checkout) >= 0) return 0;
  return report_failure(git);
}

// Carries out what the operation does to the index and the work tree: the
// abort, or the stopped operation and the ones left. kStepFailed, with the
// error written, when a step fails.
int carry_out(Libgit2Binding& git, git_repository* repository, git_rebase* rebase, const git_signature* committer,
              RebaseOperation operation) {
  switch (operation) {
    case RebaseOperation::kAbort:
      return GIT_CALL_OR_SKIP(git, git_rebase_abort, rebase) < 0 ? report_failure(git) : 0;
    case RebaseOperation::kSkip:
      if (drop_stopped_operation(git, repository) != 0) return kStepFailed;
      break;
    case RebaseOperation::kContinue:
      if (commit_stopped_operation(git, rebase, committer) != 0) return kStepFailed;
      break;
    case RebaseOperation::kFinish:
      return 0;
  }
  return replay_operations(git, rebase, committer);
}

// Ends the rebase once the operation is carried out: the abort is done; the
// others finish it. kStepFailed, with the error written, when the finish
// fails.
int end_rebase(Libgit2Binding& git, git_rebase* rebase, const git_signature* committer, RebaseOperation operation) {
  if (operation == RebaseOperation::kAbort) {
    HOST_NOTE("Rebase aborted.");
    return 0;
  }
  if (GIT_CALL_OR_SKIP(git, git_rebase_finish, rebase, committer) < 0) return report_failure(git);
  HOST_NOTE("Rebase finished.");
  return 0;
}

}  // namespace

int gitRebaseOp(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument word = char_argument(arguments, 2);
  const CharArgument branch = char_argument(arguments, 3);
  const CharArgument name = char_argument(arguments, 4);
  const CharArgument email = char_argument(arguments, 5);
  RepositoryCall call(ENTRY_OF(gitRebaseOp), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  HostPool* pool = call.pool();
  git_repository* repository = call.repository();

  auto rebase = GIT_HANDLE(git, git_rebase_free);
  auto signature = GIT_HANDLE(git, git_signature_free);
  const PoolBlock name_copy = copy_text(pool, name);
  const PoolBlock email_copy = copy_text(pool, email);
  // The options of the checkouts the operation makes.
  git_rebase_options options = GIT_REBASE_OPTIONS_INIT;
  CheckoutGuard guard(git, repository);
  guard.watch(options.checkout_options);
  if (GIT_CALL_NEEDED(git, git_rebase_open, rebase.out(), repository, &options) < 0) return call.report_and_fail();
  if (make_signature(git, signature, name_copy.data(), email_copy.data()) != 0) return call.fail();
  const PoolBlock word_copy = copy_upcased(pool, word);
  const OperationWord* operation = operation_named(word_copy);
  if (operation == nullptr) {
    HOST_ERROR("%s is an invalid operation. SKIP, CONTINUE, FINISH or ABORT are valid operations.", word_copy.data());
    return call.fail();
  }
  if (branch_name_holds_nul(branch)) return call.fail();
  const PoolBlock branch_copy = copy_text(pool, branch);
  const PoolBlock branch_reference = join_reference_name(pool, kLocalBranchPrefix, branch_copy);
  if (!is_rebased_branch(git, repository, rebase.get(), branch_reference.data(), branch_copy.data()) ||
      !branch_update_offered(git)) {
    return call.fail();
  }
  // SKIP and ABORT force the work tree and CONTINUE commits from the index:
  // the index's lock is held from before they read it until the last
  // commit is replayed. FINISH writes no index.
  IndexLock lock(git, pool, repository);
  if (operation->operation != RebaseOperation::kFinish && lock.take("rebase") != 0) return call.fail();
  if (write_back_index(lock, carry_out(git, repository, rebase.get(), signature.get(), operation->operation)) != 0 ||
      end_rebase(git, rebase.get(), signature.get(), operation->operation) != 0) {
    return call.fail();
  }
  // The branch is set to the commit HEAD names now.
  return call.end_with(update_branch_to_head(git, repository, branch_reference.data()));
}
