#include "library/object_list.h"

#include <algorithm>

#include "frame/text.h"

namespace {

// Trailing blanks do not tell keys apart.
size_t length_without_trailing_blanks(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// Eight bytes a step, mixed at the end so that the low bits, which choose
// the slot, depend on every byte.
uint64_t hash_of(const char* text, size_t length) {
  constexpr uint64_t kMultiplier = 0xff51afd7ed558ccd;
  uint64_t hash = 0x9e3779b97f4a7c15 ^ length;
  size_t done = 0;
  for (; done + sizeof(uint64_t) <= length; done += sizeof(uint64_t)) {
    uint64_t word;
    memcpy(&word, text + done, sizeof word);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  }
  uint64_t tail = 0;
  memcpy(&tail, text + done, length - done);
  hash = (hash ^ tail) * kMultiplier;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53;
  hash ^= hash >> 33;
  return hash;
}

constexpr size_t kFirstIndexCapacity = 64;

// Chunks double from 64 kB while a list holds less than half a megabyte;
// from there on they are 2 MB, 4 MB and then 8 MB, blocks large enough for
// the host to back with large pages.
constexpr size_t kFirstChunk = 64 * 1024;
constexpr size_t kSmallList = 512 * 1024;
constexpr size_t kFirstLargeChunk = 2 * 1024 * 1024;
constexpr size_t kLargestChunk = 8 * 1024 * 1024;

size_t chunk_size_after(size_t chunk_bytes) {
  size_t size = kFirstChunk;
  while (2 * size <= chunk_bytes && size < kLargestChunk) size *= 2;
  if (chunk_bytes >= kSmallList && size < kFirstLargeChunk) size = kFirstLargeChunk;
  return size;
}

}  // namespace

char* PoolArena::bump(size_t size, size_t alignment) {
  if (next_ == nullptr) return nullptr;
  const size_t padding = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
  if (padding + size > room()) return nullptr;
  char* const start = next_ + padding;
  next_ = start + size;
  return start;
}

void PoolArena::take_chunk(size_t size) {
  size = std::max(size, chunk_size_after(chunk_bytes_));
  next_ = static_cast<char*>(host_pool_alloc(pool_, size));
  end_ = next_ + size;
  chunk_bytes_ += size;
}

void* PoolArena::allocate(size_t size) {
  if (size == 0) size = 1;
  if (has_own_block(size)) return host_pool_alloc(pool_, size);
  return allocate_lasting(size);
}

void* PoolArena::resize(void* block, size_t old_size, size_t new_size) {
  if (block == nullptr) return allocate(new_size);
  if (has_own_block(old_size) && has_own_block(new_size)) return host_pool_realloc(pool_, block, new_size);
  char* const bytes = static_cast<char*>(block);
  if (new_size <= old_size && !has_own_block(old_size)) return block;
  if (!has_own_block(new_size) && bytes + old_size == next_ && new_size - old_size <= room()) {
    next_ += new_size - old_size;
    return block;
  }
  void* moved = allocate(new_size);
  memcpy(moved, block, std::min(old_size, new_size));
  release(block, old_size);
  return moved;
}

char* PoolArena::take(size_t size, size_t alignment) {
  if (char* block = bump(size, alignment)) return block;
  take_chunk(size);
  return bump(size, alignment);
}

void* PoolArena::allocate_lasting(size_t size) { return take(size, kAlignment); }

void PoolArena::release(void* block, size_t size) {
  if (block != nullptr && has_own_block(size)) host_pool_free(pool_, block);
}

char* PoolArena::copy_text(const char* text, size_t length) {
  char* copy = has_own_block(length + 1) ? static_cast<char*>(host_pool_alloc(pool_, length + 1)) : take(length + 1, 1);
  if (length > 0) memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* PoolArena::copy_text(const char* text) {
  if (text == nullptr) return copy_text("", 0);
  return copy_text(text, strlen(text));
}

char* PoolArena::extend_text(char* text, size_t length, size_t more) {
  const size_t size = length + 1;
  if (text + size == next_ && more <= room()) {
    next_ += more;
    return text;
  }
  // Twice the room it needs, so that a text that keeps growing moves only
  // a few times.
  if (size + more > room()) take_chunk(2 * (size + more));
  char* moved = bump(size + more, 1);
  memcpy(moved, text, size);
  return moved;
}

size_t TextIndex::slot_of(const char* key, size_t length, uint64_t hash) const {
  const size_t mask = capacity_ - 1;
  size_t slot = hash & mask;
  while (slots_[slot].key != nullptr) {
    const Slot& taken = slots_[slot];
    if (taken.hash == hash && taken.length == length && memcmp(taken.key, key, length) == 0) return slot;
    slot = (slot + 1) & mask;
  }
  return slot;
}

void* TextIndex::find(const char* key, size_t length) const {
  if (count_ == 0) return nullptr;
  length = length_without_trailing_blanks(key, length);
  return slots_[slot_of(key, length, hash_of(key, length))].record;
}

void TextIndex::insert(PoolArena& arena, const char* key, size_t length, void* record) {
  // Kept at most three quarters full: a probe meets a free slot within a
  // few slots, and a key takes 43 to 85 bytes of slots.
  if (4 * (count_ + 1) > 3 * capacity_) grow(arena);
  length = length_without_trailing_blanks(key, length);
  const uint64_t hash = hash_of(key, length);
  slots_[slot_of(key, length, hash)] = Slot{key, length, hash, record};
  ++count_;
}

void* TextIndex::erase(const char* key, size_t length) {
  if (count_ == 0) return nullptr;
  length = length_without_trailing_blanks(key, length);
  const size_t mask = capacity_ - 1;
  size_t hole = slot_of(key, length, hash_of(key, length));
  if (slots_[hole].key == nullptr) return nullptr;
  void* const record = slots_[hole].record;
  // Linear probing without markers: every later key of the run that would
  // no longer be reached across the hole moves into it.
  for (size_t slot = (hole + 1) & mask; slots_[slot].key != nullptr; slot = (slot + 1) & mask) {
    const size_t home = slots_[slot].hash & mask;
    const bool reachable_past_hole = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
    if (reachable_past_hole) continue;
    slots_[hole] = slots_[slot];
    hole = slot;
  }
  slots_[hole] = Slot{};
  --count_;
  return record;
}

void TextIndex::grow(PoolArena& arena) {
  Slot* const old_slots = slots_;
  const size_t old_capacity = capacity_;
  capacity_ = old_capacity == 0 ? kFirstIndexCapacity : 2 * old_capacity;
  slots_ = static_cast<Slot*>(arena.allocate(capacity_ * sizeof(Slot)));
  memset(static_cast<void*>(slots_), 0, capacity_ * sizeof(Slot));
  for (size_t i = 0; i < old_capacity; ++i) {
    const Slot& slot = old_slots[i];
    if (slot.key != nullptr) slots_[slot_of(slot.key, slot.length, slot.hash)] = slot;
  }
  arena.release(old_slots, old_capacity * sizeof(Slot));
}

void TextIndex::release(PoolArena& arena) {
  arena.release(slots_, capacity_ * sizeof(Slot));
  *this = TextIndex{};
}
