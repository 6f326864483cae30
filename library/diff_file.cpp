// GITFN_DIFF_IDX_F and GIT_DIFF_FILE_IDX: the patch of one file between
// HEAD's tree and the working directory or the index, into an output
// variable and, when asked, a file. GIT_DIFF_TO_FILE: the patch of one entry
// of a diff list into a file. Both write through the host's file services.
#include "frame/arguments.h"
#include "frame/file_output.h"
#include "frame/host_objects.h"
#include "frame/pool_block.h"
#include "frame/services.h"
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
  RepositoryCall call(ENTRY_OF(gitDiffFileIndex), result);
  if (!call.bind() || !call.open(repository_argument)) return 0;
  Libgit2Binding& git = call.git();
  git_repository* repository = call.repository();
  GitHandle diff = GIT_HANDLE(git, git_diff_free);
  GitHandle tree = GIT_HANDLE(git, git_tree_free);
  GitHandle commit = GIT_HANDLE(git, git_commit_free);
  GitHandle head = GIT_HANDLE(git, git_reference_free);

  // libgit2 diffs the one file only: the file is handed over as a path,
  // never as a pattern, with '/' between its components and without the
  // blanks that pad a host variable. The printed lines are still matched
  // against the file: a path that names a directory brings its files.
  PoolBlock file = copy_libgit2_path(call.pool(), file_argument);
  if (!file) return call.fail();
  char* pathspec[] = {drop_trailing_blanks(file)};
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = {pathspec, 1};
  const bool diffed =
      GIT_CALL_NEEDED(git, git_repository_head, head.out(), repository) >= 0 &&
      GIT_CALL_NEEDED(git, git_reference_peel, reinterpret_cast<git_object**>(commit.out()), head.get(),
                      GIT_OBJECT_COMMIT) >= 0 &&
      GIT_CALL_NEEDED(git, git_commit_tree, tree.out(), commit.get()) >= 0 &&
      (mode == kAgainstWorkdir
           ? GIT_CALL_NEEDED(git, git_diff_tree_to_workdir, diff.out(), repository, tree.get(), &options)
           : GIT_CALL_NEEDED(git, git_diff_tree_to_index, diff.out(), repository, tree.get(), nullptr, &options)) >= 0;
  if (!diffed) return call.report_and_fail();

  // Lists that GITFN_DIFF built stay in the chain, none of them current.
  char* const repository_key = call.directory();
  upcase_in_place(repository_key);
  const TemporaryDiffList list(repository_key);
  diff_lists.current = nullptr;
  DiffCollector collector{list.get(), file.data()};
  if (GIT_CALL_OR_SKIP(git, git_diff_print, diff.get(), GIT_DIFF_FORMAT_PATCH, collect_diff_line, &collector) < 0) {
    return call.report_and_fail();
  }

  if (list.get()->entries.size() == 0) {
    const PoolBlock file_as_passed = copy_text(call.pool(), file_argument);
    HOST_ERROR("Unable to diff file \"%s\" because it's not currently in the index or it's a new file.",
               file_as_passed.data());
    return call.fail();
  }
  const DiffEntry& entry = *list.get()->entries[0];
  write_output_variable(output, entry.content);
  if (output_path && !write_diff_content(call.pool(), *output_path, entry)) return call.fail();
  return call.succeed();
}

int gitDiffToFile(HostArgList* arguments, double* result) {
  const int32_t index = integer_argument(arguments, 1);
  const CharArgument repository_argument = char_argument(arguments, 2);
  const CharArgument commit1_argument = char_argument(arguments, 3);
  const CharArgument commit2_argument = char_argument(arguments, 4);
  const CharArgument path_argument = char_argument(arguments, 5);
  Call call(ENTRY_OF(gitDiffToFile), result);

  DiffKeyCopies keys = copy_diff_keys(call.pool(), repository_argument, commit1_argument, commit2_argument);
  if (!keys.repository) return call.fail();
  DiffList* list = find_diff_list_for_reader(keys);
  if (list == nullptr) {
    HOST_ERROR(
        "Could not find any diff objects. Run GIT_DIFF between two commits prior to obtaining data from diff "
        "objects.");
    return call.fail();
  }
  DiffEntry* const* entry = at_position(list->entries, index);
  if (entry == nullptr || !write_diff_content(call.pool(), path_argument, **entry)) return call.fail();
  return call.succeed();
}
