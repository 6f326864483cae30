// The commit lists that GITFN_COMMIT_LOG builds and GITFN_COMMIT_GET and
// GITFN_COMMITFREE read and remove: one list per repository path, kept in
// the module between calls.
#pragma once

#include "library/object_list.h"

inline constexpr size_t kCommitIdLength = 40;

inline constexpr int8_t kUndecided = -1;
inline constexpr int8_t kOutsideHead = 0;
inline constexpr int8_t kInHead = 1;

// The texts of a commit's two signatures. The commits of a list that have the
// same four texts share one record, so an author's name and e-mail are held
// once however many commits they made.
struct CommitSignatures {
  const char* author_name;
  const char* author_email;
  const char* committer_name;
  const char* committer_email;
};

// The commits an entry is linked to, by their id texts, in one word: none,
// one id (its address), or more (the address of an array of the list's arena
// that starts with their number, marked in the lowest bit). An id is the
// first field of a record of the arena, so its address is even.
class CommitLinks {
 public:
  uint32_t size() const {
    if (word_ == 0) return 0;
    return is_array() ? static_cast<uint32_t>(array()[0]) : 1;
  }
  const char* operator[](uint32_t index) const {
    return is_array() ? ids()[index] : reinterpret_cast<const char*>(word_);
  }

  // Makes room for `count` links, each set once with set(); more than one
  // take an array of the arena.
  void reserve(PoolArena& arena, uint32_t count) {
    word_ = 0;
    if (count < 2) return;
    auto* array = static_cast<uint64_t*>(arena.allocate_lasting((count + 1) * sizeof(uint64_t)));
    array[0] = count;
    word_ = reinterpret_cast<uintptr_t>(array) | kArray;
  }
  void set(uint32_t index, const char* id) {
    if (is_array()) {
      ids()[index] = id;
    } else {
      word_ = reinterpret_cast<uintptr_t>(id);
    }
  }
  // Keeps the first `count` links, fewer than were reserved.
  void keep_first(uint32_t count) {
    if (!is_array() || count >= size()) return;
    if (count < 2) {
      word_ = count == 0 ? 0 : reinterpret_cast<uintptr_t>((*this)[0]);
    } else {
      array()[0] = count;
    }
  }
  // Every link to the id `from` links to `to` instead.
  void replace(const char* from, const char* to) {
    for (uint32_t i = 0; i < size(); ++i) {
      if ((*this)[i] == from) set(i, to);
    }
  }

 private:
  static constexpr uintptr_t kArray = 1;
  bool is_array() const { return (word_ & kArray) != 0; }
  uint64_t* array() const { return reinterpret_cast<uint64_t*>(word_ & ~kArray); }
  const char** ids() const { return reinterpret_cast<const char**>(array() + 1); }

  uintptr_t word_ = 0;
};

// One listed commit, in 88 bytes: a list of a hundred thousand commits takes
// little more memory than the texts of its entries.
struct CommitEntry {
  char id[kCommitIdLength + 1];  // 40 lower-case hexadecimal digits
  int8_t in_branch_state;        // kUndecided, kOutsideHead or kInHead
  bool stash;                    // the commit "refs/stash" points to
  int64_t time;                  // the commit time, in seconds since 1970
  const char* message;
  const CommitSignatures* signatures;
  CommitLinks parents;   // in libgit2's parent order
  CommitLinks children;  // in the order the walk met them
};
static_assert(sizeof(CommitEntry) == 88);

// One repository's commits in walk order, keyed by the path exactly as the
// caller passed it (trailing blanks aside).
struct CommitList {
  const char* key;
  HostPool* pool;
  PoolArena arena;
  SegmentedArray<CommitEntry> entries;
  CommitList* next;
  CommitList* previous;
};

// The chain of this module's commit lists.
extern ListChain<CommitList> commit_lists;

CommitList* find_commit_list(const char* path);
