// The reset functions: GITFN_RESET and GIT_RESET move HEAD's branch to a
// commit (SOFT, MIXED or HARD); GITFN_RESET_FILE and GIT_RESET_FILE throw
// away every change to one path.
#include <cstring>
#include <optional>
#include <string_view>

#include "frame/arguments.h"
#include "frame/platform.h"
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

// Where a path argument leads, taken lexically as git takes it.
enum class PathScope {
  kWorkTree,      // a path below the work tree, or the work tree itself
  kOutside,       // ".." past the work tree, or an absolute path elsewhere
  kGitDirectory,  // into a .git directory, which is no part of the work tree
};

// ".git" in any letter case: git never tracks a path through one.
bool is_dot_git(std::string_view component) {
  constexpr std::string_view kDotGit = ".git";
  if (component.size() != kDotGit.size()) return false;
  for (size_t i = 0; i < kDotGit.size(); ++i) {
    const char c = component[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kDotGit[i]) return false;
  }
  return true;
}

// An absolute path below the work tree `root` (which ends in '/') becomes
// the part after it; null for one elsewhere. A relative path stays.
const char* relative_to_work_tree(const char* path, const char* root) {
  if (!is_absolute_path(path)) return path;
  if (root == nullptr) return nullptr;
  const size_t root_length = strlen(root);
  if (strncmp(path, root, root_length) == 0) return path + root_length;
  // The work tree itself, written without its trailing '/'.
  if (root_length > 0 && strncmp(path, root, root_length - 1) == 0 && path[root_length - 1] == '\0') {
    return path + root_length - 1;
  }
  return nullptr;
}

// Rewrites `path` (libgit2's form) in place to the path below the work tree
// `root` that it names, as git reads a path argument: components joined by
// one '/', "." dropped, ".." taking away the component before it; "" is the
// work tree itself. `directory` tells whether it was written as a
// directory's: ending in '/', "." or "..".
PathScope normalise_path(char* path, const char* root, bool* directory) {
  const char* part = relative_to_work_tree(path, root);
  if (part == nullptr) return PathScope::kOutside;
  // The text written never overtakes the text read.
  char* end = path;
  for (;;) {
    const char* slash = strchr(part, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - part) : strlen(part);
    const std::string_view component(part, length);
    const bool dot_dot = component == "..";
    *directory = length == 0 || dot_dot || component == ".";
    if (dot_dot) {
      if (end == path) return PathScope::kOutside;
      while (end > path && end[-1] != '/') --end;
      if (end > path) --end;  // the '/' before the component taken away
    } else if (!*directory) {
      if (end != path) *end++ = '/';
      memmove(end, part, length);
      end += length;
    }
    if (slash == nullptr) break;
    part = slash + 1;
  }
  *end = '\0';
  for (const char* component = path; *component != '\0';) {
    const char* slash = strchr(component, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - component) : strlen(component);
    if (is_dot_git({component, length})) return PathScope::kGitDirectory;
    component += slash != nullptr ? length + 1 : length;
  }
  return PathScope::kWorkTree;
}

// What one of HEAD, the index or the work tree has at a path.
struct Found {
  bool entry;      // a file, or a directory with a file below it
  bool directory;  // a directory
};

// HEAD's tree: the path, or for "" the whole tree.
Found in_head(Libgit2Binding& git, git_repository* repository, const char* name) {
  ObjectHandle head_tree = GIT_HANDLE(git, git_object_free);
  look_up_head_tree(git, repository, head_tree);
  const auto* tree = reinterpret_cast<const git_tree*>(head_tree.get());
  if (tree == nullptr) return {false, false};
  if (name[0] == '\0') {
    auto entry_count = GIT_ENTRY(git, git_tree_entrycount);
    const bool has_files = entry_count == nullptr || entry_count(tree) > 0;
    return {has_files, has_files};
  }
  auto entry = GIT_HANDLE(git, git_tree_entry_free);
  if (GIT_CALL_OR_SKIP(git, git_tree_entry_bypath, entry.out(), tree, name) != 0 || !entry) return {false, false};
  auto entry_type = GIT_ENTRY(git, git_tree_entry_type);
  return {true, entry_type != nullptr && entry_type(entry.get()) == GIT_OBJECT_TREE};
}

// The index: the path, or an entry below it. `name` has room for a '/'
// more. nullopt when the index cannot be read (libgit2's error is pending).
std::optional<Found> in_index(Libgit2Binding& git, git_repository* repository, char* name) {
  auto index = GIT_HANDLE(git, git_index_free);
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) return std::nullopt;
  size_t position = 0;
  Found found{GIT_CALL_OR_SKIP(git, git_index_find, &position, index.get(), name) == 0, false};
  // Below the work tree itself is every entry: the prefix stays "".
  const size_t length = strlen(name);
  if (length > 0) {
    name[length] = '/';
    name[length + 1] = '\0';
  }
  if (GIT_CALL_OR_SKIP(git, git_index_find_prefix, &position, index.get(), name) == 0) found = {true, true};
  name[length] = '\0';
  return found;
}

// What the work tree has at a path, reached through real directories only:
// a path through a file, a link (whose length goes to `link_length`) or
// something that cannot be checked is missing.
PathKind in_work_tree(Libgit2Binding& git, git_repository* repository, char* name, size_t* link_length) {
  for (char* slash = strchr(name, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
    *slash = '\0';
    const PathKind leading = work_tree_path_kind(git, repository, name);
    *slash = '/';
    if (leading == PathKind::kLink) *link_length = static_cast<size_t>(slash - name);
    if (leading != PathKind::kDirectory) return PathKind::kMissing;
  }
  const PathKind kind = work_tree_path_kind(git, repository, name);
  return kind == PathKind::kUncheckable ? PathKind::kMissing : kind;
}

// Where the path of a reset of one file is found.
struct PathPlace {
  bool found;          // as named: a directory only where HEAD or the index has one
  bool directory;      // a directory in any of HEAD, the index and the work tree
  size_t link_length;  // a leading directory that is a link in the work tree
};

// Looks the path (normalised, with room for a '/' more) up in HEAD's tree,
// the index and the work tree. A path written as a directory's names one of
// HEAD or the index. A directory only the work tree has holds nothing to
// reset: its untracked files stay. nullopt when the index cannot be read
// (libgit2's error is pending).
std::optional<PathPlace> find_path(Libgit2Binding& git, git_repository* repository, char* name,
                                   bool named_as_directory) {
  const Found head = in_head(git, repository, name);
  const std::optional<Found> index = in_index(git, repository, name);
  if (!index) return std::nullopt;
  PathPlace place{false, false, 0};
  const PathKind work_tree = in_work_tree(git, repository, name, &place.link_length);
  const bool tracked_directory = head.directory || index->directory;
  const bool work_tree_file = work_tree == PathKind::kOther || work_tree == PathKind::kLink;
  place.found = named_as_directory ? tracked_directory : head.entry || index->entry || work_tree_file;
  place.directory = tracked_directory || work_tree == PathKind::kDirectory;
  return place;
}

// The normalised path in a block with room for a '/' more.
PoolBlock with_room_for_a_slash(HostPool* pool, const char* path) {
  PoolBlock copy;
  const size_t length = strlen(path);
  char* text = copy.allocate(pool, length + 2);
  memcpy(text, path, length + 1);
  return copy;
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
  auto work_tree = GIT_ENTRY(git, git_repository_workdir);
  bool named_as_directory = false;
  switch (normalise_path(libgit2_path.data(), work_tree != nullptr ? work_tree(repository) : nullptr,
                         &named_as_directory)) {
    case PathScope::kOutside:
      HOST_ERROR("Unable to reset '%s': the path leads outside the work tree.", path_copy.data());
      return call.fail();
    case PathScope::kGitDirectory:
      HOST_ERROR("Unable to reset '%s': the path leads into a .git directory, which is no part of the work tree.",
                 path_copy.data());
      return call.fail();
    case PathScope::kWorkTree:
      break;
  }
  IndexLock lock(git, call.pool(), repository);
  if (lock.take("reset") != 0) return call.fail();
  const PoolBlock name = with_room_for_a_slash(call.pool(), libgit2_path.data());
  const std::optional<PathPlace> place = find_path(git, repository, name.data(), named_as_directory);
  if (!place) return call.report_and_fail();
  if (!place->found && place->link_length > 0) {
    name.data()[place->link_length] = '\0';  // the link's own path
    HOST_ERROR("Unable to reset '%s': '%s' is a symbolic link, and the path leads through it.", path_copy.data(),
               name.data());
    return call.fail();
  }
  if (!place->found) {
    HOST_ERROR("Unable to reset '%s': no file of HEAD, the index or the work tree has that path.", path_copy.data());
    return call.fail();
  }
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // The path is taken literally (in libgit2's form), never as a pattern: "*"
  // names a file called *. An untracked file is a change to throw away; the
  // untracked files in a directory are not (git checkout leaves them too).
  checkout.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  if (!place->directory) checkout.checkout_strategy |= GIT_CHECKOUT_REMOVE_UNTRACKED;
  char* paths[] = {name.data()};
  // The work tree itself ("." and the like) is every path: no list.
  checkout.paths = {paths, name.data()[0] != '\0' ? 1u : 0u};
  CheckoutGuard guard(git, repository);
  guard.watch(checkout);
  if (GIT_CALL_OR_SKIP(git, git_checkout_head, repository, &checkout) != 0) return call.report_and_fail();
  if (lock.write_index() != 0) return call.fail();
  HOST_NOTE("%s reset successfully.", path_copy.data());
  return call.succeed();
}
