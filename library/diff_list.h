// The diff lists: one per repository and pair of commits, one entry per file
// with the file's printed patch as a text of JSON-like fragments. GITFN_DIFF
// builds them and they stay in the module between calls; GITFN_DIFF_GET,
// GITFN_DIFF_FREE and the diff output to a file read and remove them; the
// single-file diff builds a list of its own for the length of its call.
#pragma once

#include <git2.h>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "library/object_list.h"

// A file's content never grows past this many characters; what does not fit
// is dropped.
inline constexpr uint32_t kDiffContentLimit = 4'999'999;

struct DiffEntry {
  const char* file;  // the new-side path
  char* content;     // NUL-terminated fragments, in the list's arena
  uint32_t length;   // of the content
  const char* type;  // "ADDED", "DELETED", "MODIFIED", or null for another kind of change
};

// Keyed by the repository and the two commit texts, upper-cased; letter case
// and trailing blanks do not tell lists apart.
struct DiffList {
  const char* repository;
  const char* commit1;
  const char* commit2;
  HostPool* pool;
  PoolArena arena;
  ArenaArray<DiffEntry*> entries;  // in the order their files were printed
  TextIndex files;                 // entries by file, the key with its NUL
  DiffList* next;
  DiffList* previous;
};

// The chain of this module's diff lists.
extern ListChain<DiffList> diff_lists;

// Copies of the three key arguments of a diff list in a call's pool. The
// repository is copied as a path (copy_path): one holding a NUL byte is
// refused and leaves the copies without it.
struct DiffKeyCopies {
  PoolBlock repository;
  PoolBlock commit1;
  PoolBlock commit2;
};
DiffKeyCopies copy_diff_keys(HostPool* pool, CharArgument repository, CharArgument commit1, CharArgument commit2);

// A new list in a pool of its own named after the repository key, with
// copies of the keys; not in the chain.
DiffList* make_diff_list(const char* repository, const char* commit1, const char* commit2);

// Upper-cases the copies in place and removes the list they name, if any.
// 0 when it was removed or there was none, 1 when the host could not delete
// its pool. No list is current afterwards.
int remove_diff_list(DiffKeyCopies& keys);

// The readers' look-up: the current list when it has the keys as given,
// otherwise the list of the upper-cased keys (the copies are upper-cased in
// place), which becomes current; none found leaves no list current.
DiffList* find_diff_list_for_reader(DiffKeyCopies& keys);

// The payload of collect_diff_line: the list that receives the lines, and
// when set, the one file whose lines it takes (matched blank-padded).
struct DiffCollector {
  DiffList* list;
  const char* only_file;
  // The delta of the line printed last and the entry its lines went to
  // (null: not collected). A delta's lines come one after the other, and
  // then need no look-up.
  const git_diff_delta* last_delta = nullptr;
  DiffEntry* last_entry = nullptr;
};

// The git_diff_line_cb of the patch printing: appends the line's fragment to
// its file's entry, made by the file's first line; one entry per file that
// libgit2 gives, by its exact path. Never stops the printing.
int collect_diff_line(const git_diff_delta* delta, const git_diff_hunk* hunk, const git_diff_line* line, void* payload);
