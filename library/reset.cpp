// The reset functions: GITFN_RESET and GIT_RESET move HEAD's branch to a
// commit (SOFT, MIXED or HARD); GITFN_RESET_FILE and GIT_RESET_FILE throw
// away every change to one path.
#include "library/call.h"
#include "library/local_repository.h"

namespace {

struct ResetType {
  std::string_view word;
  git_reset_t type;
  unsigned int checkout_strategy;
};

constexpr ResetType kResetTypes[] = {
    {"SOFT", GIT_RESET_SOFT, GIT_CHECKOUT_SAFE},
    {"MIXED", GIT_RESET_MIXED, GIT_CHECKOUT_SAFE},
    {"HARD", GIT_RESET_HARD, GIT_CHECKOUT_FORCE},
};

const ResetType* reset_type_named(const PoolBlock& upcased_word) {
  for (const ResetType& type : kResetTypes) {
    if (matches_keyword(upcased_word, type.word)) return &type;
  }
  return nullptr;
}

}  // namespace

int gitReset(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument commit_id = char_argument(arguments, 2);
  const CharArgument type_word = char_argument(arguments, 3);
  CallPreamble call(ENTRY_OF(gitReset), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();

  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_call_repository(call, directory, result, repository)) return 0;
  PoolBlock id_copy = copy_text(call.pool(), commit_id);
  const char* id_text = drop_trailing_blanks(id_copy);
  git_oid id{};
  auto commit = GIT_HANDLE(git, git_commit_free);
  if (GIT_NEED(git, git_oid_fromstrp, &id, id_text) != 0 ||
      GIT_NEED(git, git_commit_lookup, commit.out(), repository.get(), &id) != 0) {
    *result = report_failure(git);
    return 0;
  }

  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  const PoolBlock word_copy = copy_upcased(call.pool(), type_word);
  const ResetType* type = reset_type_named(word_copy);
  if (type == nullptr) {
    HOST_ERROR("%s is an invalid reset type. SOFT, MIXED or HARD are valid reset types.", word_copy.data());
    *result = kCallFailed;
    return 0;
  }
  checkout.checkout_strategy = type->checkout_strategy;
  if (GIT_CALL(git, git_reset, repository.get(), reinterpret_cast<const git_object*>(commit.get()), type->type,
               &checkout) < 0) {
    *result = report_failure(git);
    return 0;
  }
  HOST_NOTE("%s reset to commit:%s successful.", word_copy.data(), id_text);
  *result = 0;
  return 0;
}

int gitResetFile(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument path = char_argument(arguments, 2);
  CallPreamble call(ENTRY_OF(gitResetFile), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();

  auto repository = GIT_HANDLE(git, git_repository_free);
  if (!open_work_tree_repository(call, directory, result, repository)) return 0;
  const PoolBlock path_copy = copy_text(call.pool(), path);
  const PoolBlock libgit2_path = copy_libgit2_path(call.pool(), path);
  if (path_refused(libgit2_path, result)) return 0;
  if (path_copy.data()[0] == '\0') {
    // As a path list, an empty path would select the whole work tree.
    HOST_ERROR("Unable to reset an empty path.");
    *result = kCallFailed;
    return 0;
  }
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // The path is taken literally (in libgit2's form), never as a pattern: "*"
  // names a file called *.
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_REMOVE_UNTRACKED | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  char* paths[] = {libgit2_path.data()};
  checkout.paths = {paths, 1};
  if (GIT_CALL(git, git_checkout_head, repository.get(), &checkout) != 0) {
    *result = report_failure(git);
    return 0;
  }
  *result = 0;
  HOST_NOTE("%s reset successfully.", path_copy.data());
  return 0;
}
