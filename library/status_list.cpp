// GITFN_STATUS, GITFN_STATUS_GET and GITFN_STATUSFREE (GIT_STATUS,
// GIT_STATUS_GET and GIT_STATUS_FREE): the working-tree status of a
// repository kept as a list of changes between calls, read one attribute at
// a time, and removed.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"
#include "library/call.h"
#include "library/object_list.h"

namespace {

struct StatusEntry {
  const char* path;
  const char* status;  // one of the static status words
  int32_t staged;      // 0: staged; -1: not staged
};

constexpr int32_t kStaged = 0;
constexpr int32_t kNotStaged = -1;

// The results of the status functions beside 0 and the count of entries.
constexpr double kStatusFailed = -2;     // the list could not be built
constexpr double kNoStatusList = -2;     // GET: no list for the directory
constexpr double kNoSuchEntry = 2;       // GET: no entry at the position
constexpr double kUnknownAttribute = 1;  // GET: an attribute with no value

// One repository's changes, keyed by the directory exactly as the caller
// passed it (trailing blanks aside).
struct StatusList {
  const char* key;
  HostPool* pool;
  PoolArena arena;
  ArenaArray<StatusEntry> entries;
  StatusList* next;
  StatusList* previous;
};

constinit ListChain<StatusList> status_lists{};

StatusList* find_status_list(const char* directory) {
  return status_lists.find([directory](const StatusList& list) { return equal_blank_padded(list.key, directory); });
}

// 1 when there is no list for the directory, 0 when it was removed, -2 when
// the host could not delete its pool. No list is current afterwards.
int remove_status_list(const char* directory) {
  StatusList* list = find_status_list(directory);
  if (list == nullptr) {
    status_lists.current = nullptr;
    return 1;
  }
  return status_lists.remove(list) ? 0 : -2;
}

StatusList* add_status_list(const char* directory) {
  auto* list = make_list<StatusList>("repoStatusListPool");
  list->key = list->arena.copy_text(directory);
  status_lists.append(list);
  return list;
}

// ---------------------------------------------------------------------------
// The status walk.

struct StatusKind {
  const char* word;   // what STATUS gives
  const char* shown;  // how the note names it
};

constexpr StatusKind kNew{"new", "New"};
constexpr StatusKind kModified{"modified", "Modified"};
constexpr StatusKind kDeleted{"deleted", "Deleted"};
constexpr StatusKind kRenamed{"renamed", "Renamed"};
constexpr StatusKind kTypechange{"typechange", "Typechange"};
constexpr StatusKind kConflicted{"conflicted", "Conflicted"};

struct StatusChange {
  const StatusKind* kind;
  bool staged;
};

// The flag values that make entries, with the entries each makes in order.
// Every other value, a combination not listed included, makes none.
struct StatusFlagsRow {
  unsigned int flags;
  StatusChange first;
  StatusChange second;  // kind null: the value makes one entry
};

constexpr StatusFlagsRow kStatusFlagsRows[] = {
    {GIT_STATUS_INDEX_NEW, {&kNew, true}, {}},
    {GIT_STATUS_INDEX_MODIFIED, {&kModified, true}, {}},
    {GIT_STATUS_INDEX_DELETED, {&kDeleted, true}, {}},
    {GIT_STATUS_INDEX_RENAMED, {&kRenamed, true}, {}},
    {GIT_STATUS_INDEX_TYPECHANGE, {&kTypechange, true}, {}},
    {GIT_STATUS_WT_NEW, {&kNew, false}, {}},
    {GIT_STATUS_WT_MODIFIED, {&kModified, false}, {}},
    {GIT_STATUS_WT_DELETED, {&kDeleted, false}, {}},
    {GIT_STATUS_WT_TYPECHANGE, {&kTypechange, false}, {}},
    {GIT_STATUS_WT_RENAMED, {&kRenamed, false}, {}},
    {GIT_STATUS_CONFLICTED, {&kConflicted, false}, {}},
    {GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_MODIFIED, {&kModified, false}, {&kNew, true}},
    {GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_DELETED, {&kDeleted, false}, {&kNew, true}},
    {GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_WT_MODIFIED, {&kModified, true}, {&kModified, false}},
    {GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_WT_DELETED, {&kModified, true}, {&kDeleted, false}},
};

void add_status_entry(StatusList& list, const char* path, const StatusChange& change) {
  HOST_NOTE("Entry: %s. Staged: %s. Status: %s.", path, change.staged ? "True" : "False", change.kind->shown);
  list.entries.push(list.arena,
                    StatusEntry{list.arena.copy_text(path), change.kind->word, change.staged ? kStaged : kNotStaged});
}

// The git_status_cb of the walk: the list being built is the payload. It
// never stops the walk.
int collect_status_entry(const char* path, unsigned int status_flags, void* payload) {
  if (path == nullptr) return 0;
  auto& list = *static_cast<StatusList*>(payload);
  for (const StatusFlagsRow& row : kStatusFlagsRows) {
    if (row.flags != status_flags) continue;
    add_status_entry(list, path, row.first);
    if (row.second.kind != nullptr) add_status_entry(list, path, row.second);
    break;
  }
  return 0;
}

constexpr unsigned int kStatusFlags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX |
                                      GIT_STATUS_OPT_SORT_CASE_SENSITIVELY | GIT_STATUS_OPT_UPDATE_INDEX;
static_assert(kStatusFlags == 0x2281);

// Whether HEAD's tree can be read, or HEAD is unborn and has none yet.
// libgit2's status takes a HEAD whose commit or tree is missing for an
// unborn one and would list every file as new. False, with libgit2's error
// as it stands, otherwise.
bool head_tree_readable_or_unborn(Libgit2Binding& git, git_repository* repository) {
  auto repository_head = GIT_ENTRY(git, git_repository_head);
  auto target = GIT_ENTRY(git, git_reference_target);
  auto commit_lookup = GIT_ENTRY(git, git_commit_lookup);
  auto commit_tree = GIT_ENTRY(git, git_commit_tree);
  if (repository_head == nullptr || target == nullptr || commit_lookup == nullptr || commit_tree == nullptr) {
    return true;  // nothing to tell them apart with: the status goes on as before
  }
  auto head = GIT_HANDLE(git, git_reference_free);
  const int found = repository_head(head.out(), repository);
  if (found == GIT_EUNBORNBRANCH || found == GIT_ENOTFOUND) return true;
  auto commit = GIT_HANDLE(git, git_commit_free);
  auto tree = GIT_HANDLE(git, git_tree_free);
  return found == 0 && commit_lookup(commit.out(), repository, target(head.get())) == 0 &&
         commit_tree(tree.out(), commit.get()) == 0;
}

// The status with the index's stat data refreshed; while another process
// holds the index's lock that refresh cannot be written, and the status is
// computed without it.
int compute_status(git_repository* repository, GitHandle<decltype(&git_status_list_free)>& status,
                   decltype(&git_status_list_new) status_list_new) {
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = kStatusFlags;
  const int computed = status_list_new(status.out(), repository, &options);
  if (computed != GIT_ELOCKED) return computed;
  options.flags &= ~static_cast<unsigned int>(GIT_STATUS_OPT_UPDATE_INDEX);
  return status_list_new(status.out(), repository, &options);
}

}  // namespace

int gitStatus(HostArgList* arguments, double* result) {
  const CharArgument directory_argument = char_argument(arguments, 1);
  RepositoryCall call(ENTRY_OF(gitStatus), result);
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();

  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();
  GitHandle status = GIT_HANDLE(git, git_status_list_free);
  if (call.open_at(directory.data()) != 0) return call.report_and_fail(kStatusFailed);
  git_repository* repository = call.repository();

  // The computed status is not read: the list comes from the walk below.
  // Computing it refreshes the index's stat data as a side effect.
  auto status_list_new = GIT_ENTRY(git, git_status_list_new);
  if (status_list_new == nullptr) return 0;
  if (!head_tree_readable_or_unborn(git, repository) || compute_status(repository, status, status_list_new) != 0) {
    return call.report_and_fail(kStatusFailed);
  }

  remove_status_list(directory.data());
  StatusList* list = add_status_list(directory.data());
  status_lists.current = list;
  // The walk applies libgit2's default status options.
  if (GIT_CALL_OR_SKIP(git, git_status_foreach, repository, collect_status_entry, list) != 0) {
    return call.report_and_fail(kStatusFailed);
  }
  return call.end_with(list->entries.size());
}

int gitStatusGet(HostArgList* arguments, double* result) {
  const int32_t index = integer_argument(arguments, 1);
  const CharArgument directory_argument = char_argument(arguments, 2);
  const CharArgument attribute_argument = char_argument(arguments, 3);
  HostCharValue* output = output_argument(arguments, 4);
  Call call(ENTRY_OF(gitStatusGet), result);

  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();
  const PoolBlock attribute = copy_text(call.pool(), attribute_argument);
  const char* key = directory.data();
  StatusList* list = status_lists.find_for_reader(
      [key](const StatusList& candidate) { return equal_blank_padded(candidate.key, key); });
  if (list == nullptr) {
    HOST_ERROR(
        "Could not find any status objects. Run GITFN_STATUS on your repo prior to obtaining repo status objects.");
    call.end_with(kNoStatusList);
    return kNoListToRead;
  }
  const StatusEntry* entry = at_position(list->entries, index);
  if (entry == nullptr) return call.end_with(kNoSuchEntry);

  upcase_in_place(attribute.data());
  const char* value = nullptr;
  if (equal_blank_padded(attribute.data(), "PATH")) {
    value = entry->path;
  } else if (equal_blank_padded(attribute.data(), "STATUS")) {
    value = entry->status;
  } else if (equal_blank_padded(attribute.data(), "STAGED")) {
    value = entry->staged == kStaged ? "TRUE" : "FALSE";
  }
  // An unknown attribute leaves the variable all blanks.
  write_output_variable(output, value);
  return call.end_with(value != nullptr ? 0 : kUnknownAttribute);
}

int gitStatusFree(HostArgList* arguments, double* result) {
  const CharArgument directory_argument = char_argument(arguments, 1);
  Call call(ENTRY_OF(gitStatusFree), result);
  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();
  return call.end_with(remove_status_list(directory.data()));
}
