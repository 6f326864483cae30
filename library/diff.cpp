// GITFN_DIFF, GITFN_DIFF_GET and GITFN_DIFF_FREE (GIT_DIFF, GIT_DIFF_GET and
// GIT_DIFF_FREE): the diff between two commits kept as a list of files with
// their patches, read one attribute at a time, and removed.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"
#include "library/call.h"
#include "library/diff_list.h"
#include "library/local_repository.h"

// Opens the repository, diffs the tree of commit 1 (or the empty tree) against that of commit 2,
// and collects the patch into a new diff list. Any list with the same keys is replaced, and the
// new list becomes current. The result is the number of file entries.
int gitDiff(HostArgList* arguments, double* result) {
  const CharArgument repository_argument = char_argument(arguments, 1);
  const CharArgument commit1_argument = char_argument(arguments, 2);
  const CharArgument commit2_argument = char_argument(arguments, 3);
  RepositoryCall call(ENTRY_OF(gitDiff), result);
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();

  DiffKeyCopies keys;
  keys.repository = copy_path(call.pool(), repository_argument);
  if (!keys.repository) return call.fail();
  // These are destroyed in reverse order of declaration: the commits first, the diff last.
  GitHandle diff = GIT_HANDLE(git, git_diff_free);
  GitHandle tree2 = GIT_HANDLE(git, git_tree_free);
  GitHandle tree1 = GIT_HANDLE(git, git_tree_free);
  GitHandle commit2 = GIT_HANDLE(git, git_commit_free);
  GitHandle commit1 = GIT_HANDLE(git, git_commit_free);
  // A directory that is no repository is passed over in silence.
  if (call.open_at(keys.repository.data()) != 0) return 0;
  git_repository* repository = call.repository();

  auto oid_fromstrp = GIT_NEEDED_ENTRY(git, git_oid_fromstrp);
  // The lookup entry is only fetched when the parser is there, so one null check covers both
  // entries.
  auto commit_lookup = oid_fromstrp != nullptr ? GIT_NEEDED_ENTRY(git, git_commit_lookup) : nullptr;
  if (commit_lookup == nullptr) {
    git.report_error();
    return 0;
  }
  // Fails when the text does not parse as an id or names no commit in the repository.
  auto look_up = [&](const PoolBlock& id, GitHandle<decltype(&git_commit_free)>& commit) {
    git_oid oid;
    return oid_fromstrp(&oid, id.data()) == 0 && commit_lookup(commit.out(), repository, &oid) >= 0;
  };

  // Commit 1 of any other length than an id's is the empty tree.
  keys.commit1 = copy_text(call.pool(), commit1_argument);
  // Example: "abc" padded with blanks trims to length 3, not GIT_OID_HEXSZ, so commit 1 is never
  // looked up and tree1 stays null. Commit 2 is always looked up.
  const bool from_commit1 = strlen(drop_trailing_blanks(keys.commit1)) == GIT_OID_HEXSZ;
  keys.commit2 = copy_text(call.pool(), commit2_argument);
  drop_trailing_blanks(keys.commit2);
  if ((from_commit1 && !look_up(keys.commit1, commit1)) || !look_up(keys.commit2, commit2)) {
    git.report_error();
    return 0;
  }

  auto commit_tree = GIT_NEEDED_ENTRY(git, git_commit_tree);
  if (commit_tree == nullptr || (from_commit1 && commit_tree(tree1.out(), commit1.get()) < 0) ||
      commit_tree(tree2.out(), commit2.get()) < 0 ||
      GIT_CALL_NEEDED(git, git_diff_tree_to_tree, diff.out(), repository, tree1.get(), tree2.get(), nullptr) < 0) {
    git.report_error();
    return 0;
  }
  // With no diff object there is nothing to collect; the call returns 0 without a report.
  if (!diff) return 0;

  // libgit2 has seen the texts as passed; the keys are upper-cased from here.
  auto diff_print = GIT_ENTRY(git, git_diff_print);
  // Upper-cases the keys in place and drops any earlier list for them, so running the diff again
  // replaces the list rather than adding a second one.
  remove_diff_list(keys);
  DiffList* list = make_diff_list(keys.repository.data(), keys.commit1.data(), keys.commit2.data());
  diff_lists.append(list);
  diff_lists.current = list;
  // Without the print entry, the new list stays in the chain empty.
  if (diff_print == nullptr) return 0;
  DiffCollector collector{list, nullptr};
  if (diff_print(diff.get(), GIT_DIFF_FORMAT_PATCH, collect_diff_line, &collector) < 0) {
    git.report_error();
    return 0;
  }
  return call.end_with(list->entries.size());
}

// Reads one attribute of the entry at `index` in the list named by the keys. Only the module's
// lists are read, so no library binding is made.
int gitDiffGet(HostArgList* arguments, double* result) {
  const int32_t index = integer_argument(arguments, 1);
  const CharArgument repository_argument = char_argument(arguments, 2);
  const CharArgument commit1_argument = char_argument(arguments, 3);
  const CharArgument commit2_argument = char_argument(arguments, 4);
  const CharArgument attribute_argument = char_argument(arguments, 5);
  HostCharValue* output = output_argument(arguments, 6);
  Call call(ENTRY_OF(gitDiffGet), result);

  const PoolBlock attribute = copy_text(call.pool(), attribute_argument);
  DiffKeyCopies keys = copy_diff_keys(call.pool(), repository_argument, commit1_argument, commit2_argument);
  if (!keys.repository) return call.fail();
  DiffList* list = find_diff_list_for_reader(keys);
  if (list == nullptr) {
    HOST_ERROR("Could not find any diff objects. Run GITFN_DIFF between two commits prior to obtaining diff objects.");
    return kNoListToRead;
  }
  // An index with no entry leaves the output variable unwritten and returns 0.
  DiffEntry* const* entry = at_position(list->entries, index);
  if (entry == nullptr) return 0;

  // Upper-casing and blank-padded comparison make "file " and "FILE" the same attribute.
  upcase_in_place(attribute.data());
  const char* value = nullptr;
  if (equal_blank_padded(attribute.data(), "FILE")) {
    value = (*entry)->file;
  } else if (equal_blank_padded(attribute.data(), "DIFF_CONTENT")) {
    value = (*entry)->content;
  } else if (equal_blank_padded(attribute.data(), "DIFF_TYPE")) {
    value = (*entry)->type;
  }
  // An unknown attribute, or a file without a type word, leaves the
  // variable all blanks.
  write_output_variable(output, value);
  return 0;
}

// Removes the list named by the keys. A list that is not found counts as freed, and the note is
// still written.
int gitDiffFree(HostArgList* arguments, double* result) {
  const CharArgument repository_argument = char_argument(arguments, 1);
  const CharArgument commit1_argument = char_argument(arguments, 2);
  const CharArgument commit2_argument = char_argument(arguments, 3);
  Call call(ENTRY_OF(gitDiffFree), result);

  DiffKeyCopies keys = copy_diff_keys(call.pool(), repository_argument, commit1_argument, commit2_argument);
  if (!keys.repository) return call.fail();
  if (remove_diff_list(keys) != 0) {
    HOST_ERROR("An error occurred while trying to free diff object of %s commit and %s commit", keys.commit1.data(),
               keys.commit2.data());
    // Reached only when the host could not delete the list's pool.
    return call.end_with(kPoolNotDeleted);
  }
  HOST_NOTE("Diff objects freed successfully.");
  return call.succeed();
}
