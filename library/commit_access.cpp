// GITFN_COMMIT_GET and GITFN_COMMITFREE (GIT_COMMIT_GET and GIT_COMMIT_FREE):
// one attribute of one entry of a repository's commit list into an output
// variable, and the removal of the list.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"
#include "library/call.h"
#include "library/commit_list.h"

namespace {

// Reads one attribute of one entry from the commit list kept for a repository path, and removes
// that list. gitCommitGet copies the path, finds the list with a reader's lookup, picks the entry
// at the given position and writes the attribute's text to the output variable. Texts made for the
// call, the time field and joined ids, go in a block of the call's pool. gitCommitFree clears the
// current list and removes the path's list.
constexpr int32_t kTimeWidth = 20;

const char* truth_text(bool value) { return value ? "TRUE" : "FALSE"; }

// The ids of the linked commits joined by ",", in a block of the call's pool.
const char* joined_ids(HostPool* pool, const CommitLinks& links, PoolBlock* block) {
  const uint32_t count = links.size();
  // Each id takes 40 characters and a separator, plus one for the NUL: three parents take 3 * 41 +
  // 1 = 124 bytes, of which 123 are used, since the last id has no comma.
  char* text = block->allocate(pool, count * (kCommitIdLength + 1) + 1);
  char* end = text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) *end++ = ',';
    memcpy(end, links[i], kCommitIdLength);
    end += kCommitIdLength;
  }
  *end = '\0';
  return text;
}

const char* time_field(HostPool* pool, int64_t time, PoolBlock* block) {
  // Room for the 20-character field and the NUL set below.
  char* field = block->allocate(pool, kTimeWidth + 1);
  format_int_right_aligned(time, field, kTimeWidth);
  field[kTimeWidth] = '\0';
  return field;
}

// The value of the upper-cased attribute of the entry; null for GRAPH_COLUMN
// and for a name no commit has, which leave the variable all blanks. A value
// made for the call goes into `scratch`.
const char* commit_attribute(const CommitEntry& entry, const char* attribute, HostPool* pool, PoolBlock* scratch) {
  // These values point into the entry and its shared signature record, not into the call's pool,
  // so they need no scratch block.
  const struct {
    const char* name;
    const char* value;
  } kTextAttributes[] = {
      {"ID", entry.id},
      {"AUTHOR", entry.signatures->author_name},
      {"EMAIL", entry.signatures->author_email},
      {"COMMITTER", entry.signatures->committer_name},
      {"COMMITTER_EMAIL", entry.signatures->committer_email},
      {"MESSAGE", entry.message},
  };
  for (const auto& text : kTextAttributes) {
    if (equal_blank_padded(attribute, text.name)) return text.value;
  }
  if (equal_blank_padded(attribute, "TIME")) return time_field(pool, entry.time, scratch);
  if (equal_blank_padded(attribute, "GRAPH_COLUMN")) return nullptr;
  if (equal_blank_padded(attribute, "PARENT_IDS")) return joined_ids(pool, entry.parents, scratch);
  if (equal_blank_padded(attribute, "CHILDREN_IDS")) return joined_ids(pool, entry.children, scratch);
  if (equal_blank_padded(attribute, "STASH")) return truth_text(entry.stash);
  // Both kUndecided and kOutsideHead give FALSE.
  if (equal_blank_padded(attribute, "IN_CURRENT_BRANCH")) return truth_text(entry.in_branch_state == kInHead);
  return nullptr;
}

}  // namespace

int gitCommitGet(HostArgList* arguments, double* result) {
  const int32_t index = integer_argument(arguments, 1);
  const CharArgument directory_argument = char_argument(arguments, 2);
  const CharArgument attribute_argument = char_argument(arguments, 3);
  HostCharValue* output = output_argument(arguments, 4);
  Call call(ENTRY_OF(gitCommitGet), result);

  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();
  const PoolBlock attribute = copy_text(call.pool(), attribute_argument);
  const char* key = directory.data();
  CommitList* list = commit_lists.find_for_reader(
      [key](const CommitList& candidate) { return equal_blank_padded(candidate.key, key); });
  if (list == nullptr) {
    HOST_ERROR(
        "Could not find any commit objects. Run GITFN_COMMIT_LOG on your repo prior to obtaining commit objects.");
    return kNoListToRead;
  }
  // An index with no entry writes nothing to the output variable and still returns 0.
  const CommitEntry* entry = at_position(list->entries, index);
  if (entry == nullptr) return 0;

  // Upper-casing makes the name match regardless of case: "time" matches "TIME".
  upcase_in_place(attribute.data());
  PoolBlock scratch;
  write_output_variable(output, commit_attribute(*entry, attribute.data(), call.pool(), &scratch));
  return 0;
}

int gitCommitFree(HostArgList* arguments, double* result) {
  const CharArgument directory_argument = char_argument(arguments, 1);
  Call call(ENTRY_OF(gitCommitFree), result);
  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();

  CommitList* list = find_commit_list(directory.data());
  // The current list is cleared even when no list has this path or its removal fails.
  commit_lists.current = nullptr;
  if (list != nullptr && !commit_lists.remove(list)) {
    HOST_ERROR("An error occurred while trying to free commit objects");
    return call.end_with(kPoolNotDeleted);
  }
  // The note is written also when no list had this path.
  HOST_NOTE("%s commit objects freed successfully.", directory.data());
  return call.succeed();
}
