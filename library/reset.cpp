// The reset functions: GITFN_RESET and GIT_RESET move HEAD's branch to a
// commit (SOFT, MIXED or HARD); GITFN_RESET_FILE and GIT_RESET_FILE throw
// away every change to one path.
#include <cstring>
#include <optional>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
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

// A forced checkout deletes what HEAD has and the commit has not, without
// telling the guard: HEAD's directories must be real ones.
bool hard_reset_allowed(Libgit2Binding& git, git_repository* repository, CheckoutGuard& guard) {
  ObjectHandle head_tree = GIT_HANDLE(git, git_object_free);
  look_up_head_tree(git, repository, head_tree);
  return guard.directories_are_real(reinterpret_cast<const git_tree*>(head_tree.get()), "reset");
}

// Where the path of a reset of one file is found.
struct PathPlace {
  bool anywhere;   // in HEAD, the index or the work tree
  bool directory;  // a directory in any of them
};

// The path as libgit2's look-ups take it: without a trailing '/'.
PoolBlock without_trailing_slashes(HostPool* pool, const PoolBlock& path) {
  PoolBlock copy;
  size_t length = strlen(path.data());
  while (length > 1 && path.data()[length - 1] == '/') --length;
  char* text = copy.allocate(pool, length + 2);  // room for a '/' to name a directory
  memcpy(text, path.data(), length);
  text[length] = '\0';
  return copy;
}

// Looks the path up in HEAD's tree, the index and the work tree. nullopt
// when the index cannot be read (libgit2's error is pending).
std::optional<PathPlace> find_path(Libgit2Binding& git, HostPool* pool, git_repository* repository,
                                   const PoolBlock& path) {
  PoolBlock name = without_trailing_slashes(pool, path);
  PathPlace place{false, false};

  ObjectHandle head_tree = GIT_HANDLE(git, git_object_free);
  look_up_head_tree(git, repository, head_tree);
  auto entry = GIT_HANDLE(git, git_tree_entry_free);
  if (head_tree &&
      GIT_CALL_OR_SKIP(git, git_tree_entry_bypath, entry.out(), reinterpret_cast<git_tree*>(head_tree.get()),
                       name.data()) == 0 &&
      entry) {
    auto entry_type = GIT_ENTRY(git, git_tree_entry_type);
    place.anywhere = true;
    place.directory = entry_type != nullptr && entry_type(entry.get()) == GIT_OBJECT_TREE;
  }

  auto index = GIT_HANDLE(git, git_index_free);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) return std::nullopt;
  size_t position = 0;
  if (GIT_CALL_OR_SKIP(git, git_index_find, &position, index.get(), name.data()) == 0) place.anywhere = true;
  const size_t length = strlen(name.data());
  name.data()[length] = '/';
  name.data()[length + 1] = '\0';
  if (GIT_CALL_OR_SKIP(git, git_index_find_prefix, &position, index.get(), name.data()) == 0) {
    place.anywhere = true;
    place.directory = true;
  }
  name.data()[length] = '\0';

  switch (work_tree_path_kind(git, repository, name.data())) {
    case PathKind::kMissing:
      break;
    case PathKind::kDirectory:
      place.directory = true;
      [[fallthrough]];
    default:
      place.anywhere = true;
  }
  return place;
}

}  // namespace

int gitReset(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument commit_id = char_argument(arguments, 2);
  const CharArgument type_word = char_argument(arguments, 3);
  RepositoryCall call(ENTRY_OF(gitReset), result);
  if (!call.bind() || !call.open(directory)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();

  PoolBlock id_copy = copy_text(call.pool(), commit_id);
  const char* id_text = drop_trailing_blanks(id_copy);
  git_oid id{};
  auto commit = GIT_HANDLE(git, git_commit_free);
  if (GIT_CALL_NEEDED(git, git_oid_fromstrp, &id, id_text) != 0 ||
      GIT_CALL_NEEDED(git, git_commit_lookup, commit.out(), repository, &id) != 0) {
    return call.report_and_fail();
  }

  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  const PoolBlock word_copy = copy_upcased(call.pool(), type_word);
  const ResetType* type = reset_type_named(word_copy);
  if (type == nullptr) {
    HOST_ERROR("%s is an invalid reset type. SOFT, MIXED or HARD are valid reset types.", word_copy.data());
    return call.fail();
  }
  checkout.checkout_strategy = type->checkout_strategy;
  // MIXED and HARD write the index last, after HEAD (and for HARD the work
  // tree) has changed: its lock is taken first.
  const bool index_changes = type->type != GIT_RESET_SOFT;
  IndexLock lock(git, call.pool(), repository);
  if (index_changes && lock.take("reset") != 0) return call.fail();
  CheckoutGuard guard(git, repository);
  if (type->type == GIT_RESET_HARD && !hard_reset_allowed(git, repository, guard)) return call.fail();
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_reset, repository, reinterpret_cast<const git_object*>(commit.get()), type->type,
                       &checkout) < 0) {
    return call.report_and_fail();
  }
  if (index_changes && lock.write_index() != 0) return call.fail();
  HOST_NOTE("%s reset to commit:%s successful.", word_copy.data(), id_text);
  return call.succeed();
}

int gitResetFile(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument path = char_argument(arguments, 2);
  RepositoryCall call(ENTRY_OF(gitResetFile), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();

  const PoolBlock path_copy = copy_text(call.pool(), path);
  const PoolBlock libgit2_path = copy_libgit2_path(call.pool(), path);
  if (!libgit2_path) return call.fail();
  if (path_copy.data()[0] == '\0') {
    // As a path list, an empty path would select the whole work tree.
    HOST_ERROR("Unable to reset an empty path.");
    return call.fail();
  }
  IndexLock lock(git, call.pool(), repository);
  if (lock.take("reset") != 0) return call.fail();
  const std::optional<PathPlace> place = find_path(git, call.pool(), repository, libgit2_path);
  if (!place) return call.report_and_fail();
  if (!place->anywhere) {
    HOST_ERROR("Unable to reset '%s': no file of HEAD, the index or the work tree has that path.", path_copy.data());
    return call.fail();
  }
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // The path is taken literally (in libgit2's form), never as a pattern: "*"
  // names a file called *. An untracked file is a change to throw away; the
  // untracked files in a directory are not (git checkout leaves them too).
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  if (!place->directory) checkout.checkout_strategy |= GIT_CHECKOUT_REMOVE_UNTRACKED;
  char* paths[] = {libgit2_path.data()};
  checkout.paths = {paths, 1};
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_checkout_head, repository, &checkout) != 0) return call.report_and_fail();
  if (lock.write_index() != 0) return call.fail();
  HOST_NOTE("%s reset successfully.", path_copy.data());
  return call.succeed();
}
