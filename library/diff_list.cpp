#include "library/diff_list.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "frame/text.h"

constinit ListChain<DiffList> diff_lists{};

DiffKeyCopies copy_diff_keys(HostPool* pool, CharArgument repository, CharArgument commit1, CharArgument commit2) {
  DiffKeyCopies keys;
  keys.repository = copy_path(pool, repository);
  if (!keys.repository) return keys;
  keys.commit1 = copy_text(pool, commit1);
  keys.commit2 = copy_text(pool, commit2);
  return keys;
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
  std::string_view with_comma;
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

constexpr std::string_view kFragmentClosing = R"("})";

// Empty for an origin no fragment has: its line adds only its text and the
// closing.
std::string_view opening_with_comma(char origin) {
  for (const FragmentOpening& opening : kFragmentOpenings) {
    if (opening.origin == origin) return opening.with_comma;
  }
  return {};
}

// Appends the pieces to the entry's content, as much of them as the limit
// leaves room for. The content is the text its list's arena made last while
// the lines of its file come, so it grows where it stands.
void append_content(PoolArena& arena, DiffEntry& entry, std::initializer_list<std::string_view> pieces) {
  size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  const size_t taken = std::min<size_t>(length, kDiffContentLimit - entry.length);
  if (taken == 0) return;
  entry.content = arena.extend_text(entry.content, entry.length, taken);
  char* end = entry.content + entry.length;
  size_t left = taken;
  for (std::string_view piece : pieces) {
    const size_t part = std::min(left, piece.size());
    if (part > 0) memcpy(end, piece.data(), part);
    end += part;
    left -= part;
  }
  entry.length += static_cast<uint32_t>(taken);
  entry.content[entry.length] = '\0';
}

// The entry of the file, made by the first line of its first delta. libgit2
// gives a change of a file's kind (a symbolic link that became a regular
// file) as two deltas of the same path, a deletion and then an addition:
// their entry holds both sections, as git prints them, and like any other
// kind of change has no type word.
DiffEntry& entry_of_file(DiffList& list, const char* path, git_delta_t status) {
  const size_t length = strlen(path);
  // The key takes in the path's NUL, so that its trailing blanks count: "x"
  // and "x " are two files, each with an entry of its own.
  const size_t key_length = length + 1;
  if (auto* entry = static_cast<DiffEntry*>(list.files.find(path, key_length))) {
    entry->type = nullptr;
    return *entry;
  }
  auto* entry = list.arena.make<DiffEntry>();
  entry->file = list.arena.copy_text(path, length);
  entry->type = type_word(status);
  list.files.insert(list.arena, entry->file, key_length, entry);
  list.entries.push(list.arena, entry);
  // Made last, so that it grows where it stands.
  entry->content = list.arena.copy_text("", 0);
  return *entry;
}

// The entry that takes the lines of the delta; null when they are not
// collected.
DiffEntry* collecting_entry(DiffCollector& collector, const git_diff_delta* delta) {
  if (delta != nullptr && delta == collector.last_delta) return collector.last_entry;
  collector.last_delta = delta;
  const char* path = delta != nullptr && delta->new_file.path != nullptr ? delta->new_file.path : "";
  const bool collected = collector.only_file == nullptr || equal_blank_padded(path, collector.only_file);
  collector.last_entry =
      collected ? &entry_of_file(*collector.list, path, delta != nullptr ? delta->status : GIT_DELTA_UNMODIFIED)
                : nullptr;
  return collector.last_entry;
}

}  // namespace

int collect_diff_line(const git_diff_delta* delta, const git_diff_hunk* /*hunk*/, const git_diff_line* line,
                      void* payload) {
  auto& collector = *static_cast<DiffCollector*>(payload);
  DiffEntry* entry = collecting_entry(collector, delta);
  if (entry == nullptr) return 0;

  // Only a new entry is empty: its first fragment has no comma.
  std::string_view opening = opening_with_comma(line->origin);
  if (!opening.empty() && entry->length == 0) opening.remove_prefix(1);
  // The line's text as libgit2 gives it, up to a NUL it may hold.
  const char* text = line->content;
  size_t length = text != nullptr ? line->content_len : 0;
  if (const void* nul = length > 0 ? memchr(text, '\0', length) : nullptr) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  }
  append_content(collector.list->arena, *entry, {opening, std::string_view(text, length), kFragmentClosing});
  return 0;
}
