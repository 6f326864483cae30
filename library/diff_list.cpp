#include "library/diff_list.h"

#include "frame/text.h"

constinit ListChain<DiffList> diff_lists{};

DiffKeyCopies copy_diff_keys(HostPool* pool, CharArgument repository, CharArgument commit1, CharArgument commit2) {
  return DiffKeyCopies{copy_text(pool, repository), copy_text(pool, commit1), copy_text(pool, commit2)};
}

DiffList* make_diff_list(const char* repository, const char* commit1, const char* commit2) {
  auto* list = make_list<DiffList>(repository);
  list->repository = list->arena.copy_text(repository);
  list->commit1 = list->arena.copy_text(commit1);
  list->commit2 = list->arena.copy_text(commit2);
  return list;
}

namespace {

bool has_keys(const DiffList& list, const DiffKeyCopies& keys) {
  return equal_blank_padded(list.repository, keys.repository.data()) &&
         equal_blank_padded(list.commit1, keys.commit1.data()) && equal_blank_padded(list.commit2, keys.commit2.data());
}

DiffList* find_diff_list(DiffKeyCopies& keys) {
  upcase_in_place(keys.repository.data());
  upcase_in_place(keys.commit1.data());
  upcase_in_place(keys.commit2.data());
  return diff_lists.find([&keys](const DiffList& list) { return has_keys(list, keys); });
}

}  // namespace

int remove_diff_list(DiffKeyCopies& keys) {
  DiffList* list = find_diff_list(keys);
  diff_lists.current = nullptr;
  if (list == nullptr) return 0;
  return diff_lists.remove(list) ? 0 : 1;
}

DiffList* find_diff_list_for_reader(DiffKeyCopies& keys) {
  if (diff_lists.current != nullptr && has_keys(*diff_lists.current, keys)) return diff_lists.current;
  diff_lists.current = find_diff_list(keys);
  return diff_lists.current;
}

// ---------------------------------------------------------------------------
// Collecting the printed lines.

namespace {

constexpr uint32_t kFirstContentCapacity = 256;

// Appends as much of the text as the limit leaves room for.
void append_content(PoolArena& arena, DiffEntry& entry, const char* text, size_t length) {
  const uint32_t room = kDiffContentLimit - entry.length;
  const uint32_t taken = length < room ? static_cast<uint32_t>(length) : room;
  if (taken == 0) return;
  const uint32_t needed = entry.length + taken + 1;
  if (needed > entry.capacity) {
    // Doubling keeps n appends O(n) in all; the limit caps the block.
    uint32_t capacity = entry.capacity < kDiffContentLimit / 2 ? 2 * entry.capacity : kDiffContentLimit + 1;
    if (capacity < needed) capacity = needed;
    entry.content = static_cast<char*>(arena.resize(entry.content, entry.capacity, capacity));
    entry.capacity = capacity;
  }
  memcpy(entry.content + entry.length, text, taken);
  entry.length += taken;
  entry.content[entry.length] = '\0';
}

void append_content(PoolArena& arena, DiffEntry& entry, const char* text) {
  append_content(arena, entry, text, strlen(text));
}

const char* type_word(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
      return "ADDED";
    case GIT_DELTA_DELETED:
      return "DELETED";
    case GIT_DELTA_MODIFIED:
      return "MODIFIED";
    default:
      return nullptr;
  }
}

// The opening of a line's fragment, with the comma that goes before every
// fragment of an entry but its first.
struct FragmentOpening {
  char origin;
  const char* with_comma;
};

constexpr FragmentOpening kFragmentOpenings[] = {
    {GIT_DIFF_LINE_ADDITION, R"(,{"type":"addition", "value":"+)"},
    {GIT_DIFF_LINE_DELETION, R"(,{"type":"deletion", "value":"-)"},
    {GIT_DIFF_LINE_CONTEXT, R"(,{"type":"context", "value":")"},
    {GIT_DIFF_LINE_FILE_HDR, R"(,{"type":"file_header", "value":")"},
    {GIT_DIFF_LINE_HUNK_HDR, R"(,{"type":"hunk_header", "value":")"},
    {GIT_DIFF_LINE_BINARY, R"(,{"type":"binary", "value":")"},
    {GIT_DIFF_LINE_CONTEXT_EOFNL, R"(,{"type":"no_lf_at_end_of_both_files", "value":")"},
    {GIT_DIFF_LINE_ADD_EOFNL, R"(,{"type":"old_file_has_no_lf_at_end_new_does", "value":")"},
    {GIT_DIFF_LINE_DEL_EOFNL, R"(,{"type":"old_file_has_lf_at_end_new_doesnt", "value":")"},
};

constexpr char kFragmentClosing[] = R"("})";

// Null for an origin no fragment has: its line adds only its text and the
// closing.
const char* opening_with_comma(char origin) {
  for (const FragmentOpening& opening : kFragmentOpenings) {
    if (opening.origin == origin) return opening.with_comma;
  }
  return nullptr;
}

// The entry of the file; a file's lines mostly follow one another, so the
// entry of the last line is tried first. `made` tells whether it is new.
DiffEntry& entry_of_file(DiffList& list, const char* path, git_delta_t status, bool* made) {
  *made = false;
  if (list.last_entry != nullptr && equal_blank_padded(list.last_entry->file, path)) return *list.last_entry;
  const size_t length = strlen(path);
  auto* entry = static_cast<DiffEntry*>(list.files.find(path, length));
  if (entry == nullptr) {
    // The content of the file printed last was allocated last: it gives its
    // spare room back before anything else is allocated.
    if (DiffEntry* finished = list.last_entry) {
      finished->capacity =
          static_cast<uint32_t>(list.arena.trim(finished->content, finished->capacity, finished->length + 1));
    }
    entry = list.arena.make<DiffEntry>();
    entry->file = list.arena.copy_text(path, length);
    entry->type = type_word(status);
    list.files.insert(list.arena, entry->file, length, entry);
    list.entries.push(list.arena, entry);
    // Allocated last, so that it grows where it stands.
    entry->content = static_cast<char*>(list.arena.allocate(kFirstContentCapacity));
    entry->content[0] = '\0';
    entry->capacity = kFirstContentCapacity;
    *made = true;
  }
  list.last_entry = entry;
  return *entry;
}

}  // namespace

int collect_diff_line(const git_diff_delta* delta, const git_diff_hunk* /*hunk*/, const git_diff_line* line,
                      void* payload) {
  const auto& collector = *static_cast<const DiffCollector*>(payload);
  const char* path = delta != nullptr && delta->new_file.path != nullptr ? delta->new_file.path : "";
  if (collector.only_file != nullptr && !equal_blank_padded(path, collector.only_file)) return 0;

  DiffList& list = *collector.list;
  bool made = false;
  DiffEntry& entry = entry_of_file(list, path, delta != nullptr ? delta->status : GIT_DELTA_UNMODIFIED, &made);
  if (const char* opening = opening_with_comma(line->origin))
    append_content(list.arena, entry, made ? opening + 1 : opening);
  // The line's text as libgit2 gives it, up to a NUL it may hold.
  const char* text = line->content;
  size_t length = text != nullptr ? line->content_len : 0;
  if (const void* nul = length > 0 ? memchr(text, '\0', length) : nullptr) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  }
  append_content(list.arena, entry, text, length);
  append_content(list.arena, entry, kFragmentClosing);
  return 0;
}
