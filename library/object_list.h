// What the status, commit and diff lists share. A list lives in a pool of
// its own, with everything that belongs to it, so that deleting the pool
// removes the list at once; lists of one kind form a chain that stays in the
// module between calls. Nothing here has a constructor that runs before the
// module is called: a chain is constant-initialised (`constinit`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/host_objects.h"
#include "frame/pool_block.h"

// Bump allocation of a list's records and texts from its pool, in chunks, so
// that a list of a hundred thousand entries does not make a million pool
// blocks. A list starts with small chunks and takes larger ones as it grows:
// a short list stays small, a long one is held in a few large blocks. Large
// records get a pool block of their own and can be resized and released;
// everything else goes only with the pool.
class PoolArena {
 public:
  PoolArena() = default;
  explicit PoolArena(HostPool* pool) : pool_(pool) {}

  HostPool* pool() const { return pool_; }

  // A block of at least `size` bytes, aligned for any record of the lists.
  void* allocate(size_t size);
  // The block with its first `old_size` bytes kept; `block` may be null. The
  // block allocated last grows where it stands while its chunk has room.
  void* resize(void* block, size_t old_size, size_t new_size);
  // Gives a block back when it has a pool block of its own.
  void release(void* block, size_t size);
  // A block that stays as long as the list, aligned for any record, taken
  // from the chunks however large it is.
  void* allocate_lasting(size_t size);

  // A NUL-terminated copy of `length` bytes of `text`. Texts are packed
  // without alignment.
  char* copy_text(const char* text, size_t length);
  // A copy up to the NUL; a null text copies as the empty text.
  char* copy_text(const char* text);
  // Room for `more` bytes after the `length` bytes of a text of this arena
  // and their NUL, all of it taken: the text made or extended last grows
  // where it stands while its chunk has room; any other text, or one whose
  // chunk is full, is copied to a chunk with room (the old copy stays unused).
  // Returns where the text is now.
  char* extend_text(char* text, size_t length, size_t more);

  template <typename Record>
  Record* make() {
    static_assert(alignof(Record) <= kAlignment);
    return new (allocate(sizeof(Record))) Record{};
  }

 private:
  static constexpr size_t kAlignment = 8;
  static constexpr size_t kOwnBlockSize = 16 * 1024;

  static bool has_own_block(size_t size) { return size >= kOwnBlockSize; }
  size_t room() const { return static_cast<size_t>(end_ - next_); }
  // `size` bytes at the chunk's next free byte aligned to `alignment`; null
  // when the chunk has no room for them.
  char* bump(size_t size, size_t alignment);
  // The same, from a new chunk when this one has no room.
  char* take(size_t size, size_t alignment);
  // Takes a chunk of at least `size` bytes; the rest of the old one is left.
  void take_chunk(size_t size);

  HostPool* pool_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t chunk_bytes_ = 0;  // taken from the pool in chunks so far
};

// A growable array of plain values in an arena; its capacity doubles, so n
// appends cost O(n) in all.
template <typename Value>
class ArenaArray {
 public:
  void push(PoolArena& arena, Value value) {
    if (count_ == capacity_) reserve(arena, capacity_ == 0 ? 1 : 2 * capacity_);
    items_[count_++] = value;
  }
  void reserve(PoolArena& arena, uint32_t capacity) {
    if (capacity <= capacity_) return;
    items_ = static_cast<Value*>(arena.resize(items_, capacity_ * sizeof(Value), capacity * sizeof(Value)));
    capacity_ = capacity;
  }
  uint32_t size() const { return count_; }
  Value& operator[](uint32_t index) const { return items_[index]; }
  Value* begin() const { return items_; }
  Value* end() const { return items_ + count_; }

 private:
  Value* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// An array of records that never move, in segments of about 32 kB taken
// from the arena's chunks: appends and access by index take constant time,
// nothing is copied as it grows, and the records share the chunks with the
// list's texts, so that the list's memory is one run of chunks.
template <typename Record>
class SegmentedArray {
 public:
  // A new record at the end, value-initialised.
  Record& push(PoolArena& arena) {
    const uint32_t offset = count_ % kPerSegment;
    if (offset == 0) {
      segments_.push(arena, static_cast<Record*>(arena.allocate_lasting(kPerSegment * sizeof(Record))));
    }
    ++count_;
    return *new (&segments_[segments_.size() - 1][offset]) Record{};
  }
  uint32_t size() const { return count_; }
  Record& operator[](uint32_t index) const { return segments_[index / kPerSegment][index % kPerSegment]; }

 private:
  static constexpr uint32_t kPerSegment = sizeof(Record) < 32 * 1024 ? 32 * 1024 / sizeof(Record) : 1;

  ArenaArray<Record*> segments_;
  uint32_t count_ = 0;
};

// Records found by a text key in constant time. Keys match as
// compare_blank_padded matches them: trailing blanks do not count. The key
// texts are not copied: they must live as long as their records.
class TextIndex {
 public:
  void* find(const char* key, size_t length) const;
  // The key must not be in the index yet.
  void insert(PoolArena& arena, const char* key, size_t length, void* record);
  // Takes the key out; returns its record, or null when it was not there.
  void* erase(const char* key, size_t length);
  // Gives the index's own storage back; the index is empty afterwards.
  void release(PoolArena& arena);

 private:
  struct Slot {
    const char* key;  // null: the slot is free
    size_t length;    // trailing blanks not counted
    uint64_t hash;
    void* record;
  };

  size_t slot_of(const char* key, size_t length, uint64_t hash) const;
  void grow(PoolArena& arena);

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two, or 0
  size_t count_ = 0;
};

// The 1-based position `index` of an array, or null when it names nothing
// (below 1, or beyond the last value).
template <typename Array>
auto* at_position(const Array& values, int32_t index) {
  if (index < 1 || static_cast<uint32_t>(index) > values.size()) return static_cast<decltype(&values[0])>(nullptr);
  return &values[static_cast<uint32_t>(index - 1)];
}

// What the commit and diff FREE functions give when the host could not
// delete the list's pool.
inline constexpr double kPoolNotDeleted = 1;

// The chain of the lists of one kind, doubly linked in the order the lists
// were made, and the list last built or found. A List has the members
// `pool` (the pool that holds it), `next` and `previous`.
template <typename List>
struct ListChain {
  List* head = nullptr;
  List* tail = nullptr;
  List* current = nullptr;

  void append(List* list) {
    list->next = nullptr;
    list->previous = tail;
    if (tail != nullptr) {
      tail->next = list;
    } else {
      head = list;
    }
    tail = list;
  }

  template <typename Matches>
  List* find(Matches matches) const {
    for (List* list = head; list != nullptr; list = list->next) {
      if (matches(*list)) return list;
    }
    return nullptr;
  }

  // The current list when it matches, else the first match of the chain,
  // which becomes current; none found leaves no list current.
  template <typename Matches>
  List* find_for_reader(Matches matches) {
    if (current != nullptr && matches(*current)) return current;
    current = find(matches);
    return current;
  }

  // Unlinks the list and deletes its pool, and with it the list; no list is
  // current afterwards. False when the host could not delete the pool (the
  // list is out of the chain all the same).
  bool remove(List* list) {
    if (list->previous != nullptr) {
      list->previous->next = list->next;
    } else {
      head = list->next;
    }
    if (list->next != nullptr) {
      list->next->previous = list->previous;
    } else {
      tail = list->previous;
    }
    current = nullptr;
    return host_pool_delete(list->pool) == 0;
  }
};

// A new list record, empty, held by `pool`, which becomes the list's pool:
// its arena draws on it, and deleting it removes the list.
template <typename List>
List* make_list_in(HostPool* pool) {
  PoolArena arena(pool);
  List* list = arena.make<List>();
  list->pool = pool;
  list->arena = arena;
  return list;
}

// The same in a pool of its own, made under `pool_name`.
template <typename List>
List* make_list(const char* pool_name) {
  return make_list_in<List>(host_pool_create(pool_name));
}
