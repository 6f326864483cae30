// The index and commit functions: GITFN_IDX_ADD and GIT_INDEX_ADD stage
// paths, GITFN_IDX_REMOVE and GIT_INDEX_REMOVE unstage them, GITFN_COMMIT
// and GIT_COMMIT record the index as a new commit.
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include "frame/arguments.h"
#include "frame/platform.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/checkout_guard.h"
#include "library/index_lock.h"
#include "library/local_repository.h"
#include "library/signature.h"

namespace {

// The status word that removes a path from the index; every other word adds
// it.
constexpr std::string_view kDeletedWord = "DELETED";

// A path to stage, as the host passed it (for messages) and in the form
// libgit2 takes (frame/platform.h): the same length, with '/' at every
// separator.
struct StagedPath {
  PoolBlock as_passed;
  PoolBlock for_libgit2;
};

// "Unable to stage 'PATH': 'DIRECTORY' ...": the path and its leading part
// up to `separator_offset`, both as the host passed them.
void report_not_a_directory(char* path, ptrdiff_t separator_offset) {
  char* const separator = path + separator_offset;
  const char separator_as_passed = *separator;
  *separator = '\0';
  HOST_ERROR("Unable to stage '%s%c%s': '%s' is not a directory of the work tree.", path, separator_as_passed,
             separator + 1, path);
  *separator = separator_as_passed;
}

// libgit2 reads the file it stages through the operating system, which
// follows a symbolic link in any directory on the way: "link/file", with
// link pointing out of the work tree, would stage a file from elsewhere.
// Every leading component of the path must be a directory of the work tree
// itself, not a link to one; each is looked at once on disk.
bool leading_directories_are_directories(HostPool* pool, const char* work_tree, const StagedPath& path) {
  const size_t work_tree_length = strlen(work_tree);
  const char* const relative = path.for_libgit2.data();
  PoolBlock full_path;
  char* const text = full_path.allocate(pool, work_tree_length + strlen(relative) + 1);
  memcpy(text, work_tree, work_tree_length);
  strcpy(text + work_tree_length, relative);
  char* const start = text + work_tree_length;
  for (char* slash = strchr(start, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
    if (slash == start || slash[-1] == '/') continue;
    *slash = '\0';
    const bool directory = path_kind(text) == PathKind::kDirectory;
    *slash = '/';
    if (!directory) {
      report_not_a_directory(path.as_passed.data(), slash - start);
      return false;
    }
  }
  return true;
}

// Whether `directory` is a submodule: a gitlink in the index, or in HEAD's
// tree (`head_tree`, null before the first commit). Empty, with the reason
// written, when that cannot be looked up.
std::optional<bool> is_submodule(Libgit2Binding& git, git_index* index, const git_tree* head_tree,
                                 const char* directory) {
  auto index_entry = GIT_NEEDED_ENTRY(git, git_index_get_bypath);
  if (index_entry == nullptr) return std::nullopt;
  const git_index_entry* staged = index_entry(index, directory, 0);
  if (staged != nullptr && staged->mode == GIT_FILEMODE_COMMIT) return true;
  if (head_tree == nullptr) return false;
  auto entry_mode = GIT_NEEDED_ENTRY(git, git_tree_entry_filemode);
  if (entry_mode == nullptr) return std::nullopt;
  auto committed = GIT_HANDLE(git, git_tree_entry_free);
  const int found = GIT_CALL_NEEDED(git, git_tree_entry_bypath, committed.out(), head_tree, directory);
  if (found == GIT_ENOTFOUND) return false;
  if (found != 0) {
    report_failure(git);
    return std::nullopt;
  }
  return entry_mode(committed.get()) == GIT_FILEMODE_COMMIT;
}

// A submodule's files belong to its own repository, as git keeps them:
// staging "sub/t.txt" would put the submodule's file into this index and
// take out the gitlink "sub" in its place, so that the next commit records
// the submodule as deleted. kStepFailed, with the reason written, when a
// leading directory of the path is a submodule.
int refuse_path_in_submodule(Libgit2Binding& git, HostPool* pool, git_index* index, const git_tree* head_tree,
                             const StagedPath& path) {
  PoolBlock leading;
  char* const text = leading.allocate(pool, strlen(path.for_libgit2.data()) + 1);
  strcpy(text, path.for_libgit2.data());
  for (char* slash = strchr(text, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
    if (slash == text || slash[-1] == '/') continue;
    *slash = '\0';
    const std::optional<bool> submodule = is_submodule(git, index, head_tree, text);
    if (!submodule) return kStepFailed;
    if (!*submodule) {
      *slash = '/';
      continue;
    }
    // The submodule as the host passed it: the same length, its own
    // separators.
    memcpy(text, path.as_passed.data(), static_cast<size_t>(slash - text));
    HOST_ERROR("Unable to stage '%s': it is in submodule '%s'.", path.as_passed.data(), text);
    return kStepFailed;
  }
  return 0;
}

// Stages one path from the work tree, or removes it from the index when its
// status word is "DELETED". kStepFailed, with the error written, when that
// fails.
int stage_path(Libgit2Binding& git, HostPool* pool, const char* work_tree, git_index* index, const git_tree* head_tree,
               const StagedPath& path, const PoolBlock& status_word) {
  const bool deleted = status_word && matches_keyword(status_word, kDeletedWord);
  if (refuse_path_in_submodule(git, pool, index, head_tree, path) != 0) return kStepFailed;
  if (!deleted && !leading_directories_are_directories(pool, work_tree, path)) return kStepFailed;
  const int staged = deleted ? GIT_ENTRY(git, git_index_remove_bypath)(index, path.for_libgit2.data())
                             : GIT_ENTRY(git, git_index_add_bypath)(index, path.for_libgit2.data());
  return staged == 0 ? 0 : report_failure(git);
}

}  // namespace

int gitIndexAdd(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const int32_t count = argument_count(arguments);
  RepositoryCall call(ENTRY_OF(gitIndexAdd), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();

  auto index = GIT_HANDLE(git, git_index_free);
  auto repository_index = GIT_ENTRY(git, git_repository_index);
  if (repository_index == nullptr) return 0;
  if (GIT_ENTRY(git, git_index_add_bypath) == nullptr || GIT_ENTRY(git, git_index_remove_bypath) == nullptr) return 0;
  auto workdir = GIT_NEEDED_ENTRY(git, git_repository_workdir);
  if (workdir == nullptr) return call.fail();
  const char* const work_tree = workdir(call.repository());
  IndexLock lock(git, call.pool(), call.repository());
  if (lock.take("stage") != 0) return call.fail();
  if (repository_index(index.out(), call.repository()) != 0) return call.report_and_fail();
  ObjectHandle head_tree = GIT_HANDLE(git, git_object_free);
  look_up_head_tree(git, call.repository(), head_tree);
  const auto* tree = reinterpret_cast<const git_tree*>(head_tree.get());

  // Path and status word in pairs from argument 2; a last path without its
  // word is added.
  for (int32_t position = 2; position <= count; position += 2) {
    const CharArgument path_argument = char_argument(arguments, position);
    const StagedPath path{copy_text(call.pool(), path_argument), copy_libgit2_path(call.pool(), path_argument)};
    // On a failure the index is not written: nothing of this call reaches
    // the index file.
    if (!path.for_libgit2) return call.fail();
    PoolBlock status_word;
    if (position + 1 <= count) status_word = copy_upcased(call.pool(), char_argument(arguments, position + 1));
    if (stage_path(git, call.pool(), work_tree, index.get(), tree, path, status_word) != 0) return call.fail();
  }
  if (lock.write_index() != 0) return call.fail();
  return call.succeed();
}

namespace {

// An empty path would reach libgit2 as a pathspec that matches every path;
// one holding a NUL byte would name another path.
bool paths_are_given(HostArgList* arguments, int32_t first, int32_t last) {
  for (int32_t position = first; position <= last; ++position) {
    const CharArgument path = char_argument(arguments, position);
    if (path_holds_nul(path)) return false;
    if (path.length > 0 && path.data[0] != '\0') continue;
    HOST_ERROR("Unable to unstage an empty path (argument %d).", position);
    return false;
  }
  return true;
}

// HEAD does not name a commit yet, or there is no HEAD at all: the paths
// leave the index. Any other failure to read HEAD is an error.
bool head_is_unborn_or_missing(int head_lookup) {
  return head_lookup == GIT_EUNBORNBRANCH || head_lookup == GIT_ENOTFOUND;
}

// The path arguments `first` to `last` in libgit2's form, as one path list.
class PathList {
 public:
  PathList(HostPool* pool, HostArgList* arguments, int32_t first, int32_t last)
      : count_(last >= first ? static_cast<size_t>(last - first) + 1 : 0) {
    if (count_ == 0) return;
    copies_ = reinterpret_cast<PoolBlock*>(copies_block_.allocate(pool, count_ * sizeof(PoolBlock)));
    texts_ = reinterpret_cast<char**>(texts_block_.allocate(pool, count_ * sizeof(char*)));
    for (size_t i = 0; i < count_; ++i) {
      const CharArgument path = char_argument(arguments, first + static_cast<int32_t>(i));
      texts_[i] = (new (&copies_[i]) PoolBlock(copy_libgit2_path(pool, path)))->data();
    }
  }
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;
  ~PathList() {
    for (size_t i = 0; i < count_; ++i) copies_[i].~PoolBlock();
  }

  size_t count() const { return count_; }
  git_strarray strarray() const { return {texts_, count_}; }

 private:
  size_t count_;
  PoolBlock copies_block_;
  PoolBlock texts_block_;
  PoolBlock* copies_ = nullptr;
  char** texts_ = nullptr;
};

// Unstaging in a repository with a commit: each path's index entry goes
// back to its state in HEAD's commit. All paths go in one reset, which
// reads and writes the index once. 0, or kStepFailed (reported).
int reset_paths_to_head(Libgit2Binding& git, HostPool* pool, git_repository* repository, git_reference* head,
                        HostArgList* arguments, int32_t count) {
  auto commit = GIT_HANDLE(git, git_object_free);
  if (GIT_CALL_NEEDED(git, git_reference_peel, commit.out(), head, GIT_OBJECT_COMMIT) != 0) return report_failure(git);
  const PathList paths(pool, arguments, 2, count);
  // An empty path list would reset every path.
  if (paths.count() == 0) return 0;
  const git_strarray list = paths.strarray();
  IndexLock lock(git, pool, repository);
  if (lock.take("unstage") != 0) return kStepFailed;
  if (GIT_CALL_OR_SKIP(git, git_reset_default, repository, commit.get(), &list) != 0) return report_failure(git);
  return lock.write_index();
}

// Unstaging before the first commit: the paths leave the index. 0, or
// kStepFailed (reported).
int remove_paths_from_index(Libgit2Binding& git, HostPool* pool, git_repository* repository, HostArgList* arguments,
                            int32_t count) {
  auto index = GIT_HANDLE(git, git_index_free);
  IndexLock lock(git, pool, repository);
  if (lock.take("unstage") != 0) return kStepFailed;
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) != 0) return report_failure(git);
  for (int32_t position = 2; position <= count; ++position) {
    PoolBlock path = copy_libgit2_path(pool, char_argument(arguments, position));
    if (GIT_CALL_OR_SKIP(git, git_index_remove_bypath, index.get(), path.data()) != 0) {
      return report_failure(git);  // the index is not written
    }
  }
  return lock.write_index();
}

}  // namespace

int gitIndexRemove(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const int32_t count = argument_count(arguments);
  RepositoryCall call(ENTRY_OF(gitIndexRemove), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();

  if (!paths_are_given(arguments, 2, count)) return call.fail();
  auto head = GIT_HANDLE(git, git_reference_free);
  const int head_lookup = GIT_CALL_NEEDED(git, git_repository_head, head.out(), call.repository());
  if (head_lookup == 0) {
    return call.end_with(reset_paths_to_head(git, call.pool(), call.repository(), head.get(), arguments, count));
  }
  if (head_is_unborn_or_missing(head_lookup)) {
    return call.end_with(remove_paths_from_index(git, call.pool(), call.repository(), arguments, count));
  }
  return call.report_and_fail();
}

namespace {

constexpr int32_t kSecondParentPosition = 6;

// The parents of the new commit: the commit the reference names, and the
// commit given as the second parent.
struct Parents {
  GitHandle<decltype(&git_commit_free)> first;
  GitHandle<decltype(&git_commit_free)> second;
  size_t count = 0;
};

// The commit `reference` names now. kStepFailed, with the error written,
// when it cannot be read; a reference that does not resolve (an unborn
// branch) gives no parent, which is an error only when a second parent is
// to follow.
int find_first_parent(Libgit2Binding& git, git_repository* repository, const char* reference, bool second_follows,
                      Parents* parents) {
  auto name_to_id = GIT_NEEDED_ENTRY(git, git_reference_name_to_id);
  if (name_to_id == nullptr) return kStepFailed;
  git_oid id{};
  if (name_to_id(&id, repository, reference) != 0) {
    // A merge commit whose first parent is missing would record the second
    // one as the only parent.
    return second_follows ? report_failure(git) : 0;
  }
  if (GIT_CALL_NEEDED(git, git_commit_lookup, parents->first.out(), repository, &id) < 0) return report_failure(git);
  parents->count = 1;
  return 0;
}

int find_second_parent(Libgit2Binding& git, git_repository* repository, PoolBlock& commit_id, Parents* parents) {
  git_oid id{};
  if (GIT_CALL_NEEDED(git, git_oid_fromstrp, &id, drop_trailing_blanks(commit_id)) < 0 ||
      GIT_CALL_NEEDED(git, git_commit_lookup, parents->second.out(), repository, &id) < 0) {
    return report_failure(git);
  }
  parents->count = 2;
  return 0;
}

}  // namespace

int gitCommit(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument reference = char_argument(arguments, 2);
  const CharArgument name = char_argument(arguments, 3);
  const CharArgument email = char_argument(arguments, 4);
  const CharArgument message = char_argument(arguments, 5);
  // Registered with at most six arguments: the sixth is there when exactly
  // six are passed.
  const std::optional<CharArgument> second_parent = optional_char_argument(arguments, kSecondParentPosition);
  RepositoryCall call(ENTRY_OF(gitCommit), result);
  if (!call.bind() || !call.open_work_tree(directory)) return 0;
  Libgit2Binding& git = call.git();
  HostPool* pool = call.pool();
  git_repository* repository = call.repository();

  const PoolBlock name_copy = copy_text(pool, name);
  const PoolBlock email_copy = copy_text(pool, email);
  auto signature = GIT_HANDLE(git, git_signature_free);
  auto index = GIT_HANDLE(git, git_index_free);
  auto tree = GIT_HANDLE(git, git_tree_free);
  git_oid tree_id{};
  if (make_signature(git, signature, name_copy.data(), email_copy.data()) != 0) return call.fail();
  if (GIT_CALL_NEEDED(git, git_repository_index, index.out(), repository) < 0 ||
      GIT_CALL_NEEDED(git, git_index_write_tree, &tree_id, index.get()) < 0 ||
      GIT_CALL_NEEDED(git, git_tree_lookup, tree.out(), repository, &tree_id) < 0) {
    return call.report_and_fail();
  }

  const PoolBlock reference_copy = copy_text(pool, reference);
  PoolBlock second_parent_copy;
  if (second_parent) second_parent_copy = copy_text(pool, *second_parent);
  Parents parents{GIT_HANDLE(git, git_commit_free), GIT_HANDLE(git, git_commit_free)};
  if (find_first_parent(git, repository, reference_copy.data(), second_parent.has_value(), &parents) != 0 ||
      (second_parent && find_second_parent(git, repository, second_parent_copy, &parents) != 0)) {
    return call.fail();
  }

  const PoolBlock message_copy = copy_text(pool, message);
  auto commit_create = GIT_ENTRY(git, git_commit_create_v);
  if (commit_create == nullptr) return call.succeed();
  git_oid commit_id{};
  if (commit_create(&commit_id, repository, reference_copy.data(), signature.get(), signature.get(), "UTF-8",
                    message_copy.data(), tree.get(), parents.count, parents.first.get(), parents.second.get()) < 0) {
    return call.report_and_fail();
  }
  if (!commit_recorded(git, repository, reference_copy.data(), &commit_id)) return call.fail();
  return call.succeed();
}
