// GITFN_DIFF_IDX_F and GIT_DIFF_FILE_IDX: the patch of one file between
// HEAD's tree and the working directory or the index, into an output
// variable and, when asked, a file. GIT_DIFF_TO_FILE: the patch of one entry
// of a diff list into a file. Both write through the host's file services.
#include "frame/text.h"
#include "library/call.h"
#include "library/diff_list.h"
#include "library/local_repository.h"

namespace {

constexpr int32_t kAgainstWorkdir = 0;

// Writes the entry's content to the file at `path` as one record. A path
// with a NUL byte in it would name another file than the one asked for: it
// is refused before any file service is called.
bool write_diff_content(HostPool* pool, CharArgument path, const DiffEntry& entry) {
  if (holds_nul(path)) {
    HOST_ERROR("The output file path contains a NUL byte.");
    return false;
  }
  const PoolBlock path_copy = copy_text(pool, path);
  return write_text_to_file(path_copy.data(), path_copy.length(), entry.content, static_cast<int32_t>(entry.length));
}

// The list of the single-file diff, deleted with its pool when the call ends.
class TemporaryDiffList {
 public:
  explicit TemporaryDiffList(const char* repository_key) : list_(make_diff_list(repository_key, "INDEX", "WORKDIR")) {}
  TemporaryDiffList(const TemporaryDiffList&) = delete;
  TemporaryDiffList& operator=(const TemporaryDiffList&) = delete;
  ~TemporaryDiffList() { host_pool_delete(list_->pool); }
  DiffList* get() const { return list_; }

 private:
  DiffList* list_;
};

}  // namespace

int gitDiffFileIndex(HostArgList* arguments, double* result) {
  const CharArgument repository_argument = char_argument(arguments, 1);
  const CharArgument file_argument = char_argument(arguments, 2);
  HostCharValue* output = output_argument(arguments, 3);
  const int32_t mode = optional_integer_argument(arguments, 4).value_or(kAgainstWorkdir);
  const std::optional<CharArgument> output_path = optional_char_argument(arguments, 5);
  CallPreamble call(ENTRY_OF(gitDiffFileIndex), result);
  if (!call.bind_libgit2()) return 0;
  Libgit2Binding& git = call.git();

  const PoolBlock directory = copy_path(call.pool(), repository_argument);
  if (path_refused(directory, result)) return 0;
  RepositoryHandle repository = GIT_HANDLE(git, git_repository_free);
  GitHandle diff = GIT_HANDLE(git, git_diff_free);
  GitHandle tree = GIT_HANDLE(git, git_tree_free);
  GitHandle commit = GIT_HANDLE(git, git_commit_free);
  GitHandle head = GIT_HANDLE(git, git_reference_free);
  if (!open_local_repository(git, directory.data(), repository, result)) return 0;

  // libgit2 diffs the one file only: the file is handed over as a path,
  // never as a pattern, with '/' between its components and without the
  // blanks that pad a host variable. The printed lines are still matched
  // against the file: a path that names a directory brings its files.
  PoolBlock file = copy_libgit2_path(call.pool(), file_argument);
  if (path_refused(file, result)) return 0;
  char* pathspec[] = {drop_trailing_blanks(file)};
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = {pathspec, 1};
  const bool diffed =
      GIT_CALL_NEEDED(git, git_repository_head, head.out(), repository.get()) >= 0 &&
      GIT_CALL_NEEDED(git, git_reference_peel, reinterpret_cast<git_object**>(commit.out()), head.get(), GIT_OBJECT_COMMIT) >=
          0 &&
      GIT_CALL_NEEDED(git, git_commit_tree, tree.out(), commit.get()) >= 0 &&
      (mode == kAgainstWorkdir
           ? GIT_CALL_NEEDED(git, git_diff_tree_to_workdir, diff.out(), repository.get(), tree.get(), &options)
           : GIT_CALL_NEEDED(git, git_diff_tree_to_index, diff.out(), repository.get(), tree.get(), nullptr, &options)) >= 0;
  if (!diffed) {
    *result = -1;
    git.report_error();
    return 0;
  }

  // Lists that GITFN_DIFF built stay in the chain, none of them current.
  upcase_in_place(directory.data());
  const TemporaryDiffList list(directory.data());
  diff_lists.current = nullptr;
  DiffCollector collector{list.get(), file.data()};
  if (GIT_CALL_OR_SKIP(git, git_diff_print, diff.get(), GIT_DIFF_FORMAT_PATCH, collect_diff_line, &collector) < 0) {
    *result = -1;
    git.report_error();
    return 0;
  }

  if (list.get()->entries.size() == 0) {
    *result = -1;
    const PoolBlock file_as_passed = copy_text(call.pool(), file_argument);
    HOST_ERROR("Unable to diff file \"%s\" because it's not currently in the index or it's a new file.",
               file_as_passed.data());
    return 0;
  }
  const DiffEntry& entry = *list.get()->entries[0];
  write_output_variable(output, entry.content);
  *result = !output_path || write_diff_content(call.pool(), *output_path, entry) ? 0 : -1;
  return 0;
}

int gitDiffToFile(HostArgList* arguments, double* result) {
  const int32_t index = integer_argument(arguments, 1);
  const CharArgument repository_argument = char_argument(arguments, 2);
  const CharArgument commit1_argument = char_argument(arguments, 3);
  const CharArgument commit2_argument = char_argument(arguments, 4);
  const CharArgument path_argument = char_argument(arguments, 5);
  CallPreamble call(ENTRY_OF(gitDiffToFile), result);

  DiffKeyCopies keys = copy_diff_keys(call.pool(), repository_argument, commit1_argument, commit2_argument);
  DiffList* list = find_diff_list_for_reader(keys);
  if (list == nullptr) {
    *result = -1;
    HOST_ERROR(
        "Could not find any diff objects. Run GIT_DIFF between two commits prior to obtaining data from diff "
        "objects.");
    return 0;
  }
  DiffEntry* const* entry = at_position(list->entries, index);
  *result = entry != nullptr && write_diff_content(call.pool(), path_argument, **entry) ? 0 : -1;
  return 0;
}
