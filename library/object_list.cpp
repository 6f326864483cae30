#include "library/object_list.h"

#include "frame/text.h"

namespace {

size_t rounded_up(size_t size, size_t alignment) { return (size + alignment - 1) & ~(alignment - 1); }

// Trailing blanks do not tell keys apart.
size_t length_without_trailing_blanks(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// FNV-1a, 64 bits.
uint64_t hash_of(const char* text, size_t length) {
  uint64_t hash = 0xcbf29ce484222325;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 0x100000001b3;
  }
  return hash;
}

constexpr size_t kFirstIndexCapacity = 64;

}  // namespace

void* PoolArena::allocate(size_t size) {
  size = rounded_up(size == 0 ? 1 : size, kAlignment);
  if (has_own_block(size)) return host_pool_alloc(pool_, size);
  if (size > room_) {
    // The rest of the old chunk is left unused: it is less than a quarter.
    next_ = static_cast<char*>(host_pool_alloc(pool_, kChunkSize));
    room_ = kChunkSize;
  }
  void* block = next_;
  next_ += size;
  room_ -= size;
  return block;
}

void* PoolArena::resize(void* block, size_t old_size, size_t new_size) {
  if (block == nullptr) return allocate(new_size);
  old_size = rounded_up(old_size, kAlignment);
  new_size = rounded_up(new_size, kAlignment);
  if (has_own_block(old_size) && has_own_block(new_size)) return host_pool_realloc(pool_, block, new_size);
  if (!has_own_block(new_size) && allocated_last(block, old_size) && new_size - old_size <= room_) {
    next_ += new_size - old_size;
    room_ -= new_size - old_size;
    return block;
  }
  void* moved = allocate(new_size);
  memcpy(moved, block, old_size < new_size ? old_size : new_size);
  release(block, old_size);
  return moved;
}

void PoolArena::release(void* block, size_t size) {
  if (block != nullptr && has_own_block(rounded_up(size, kAlignment))) host_pool_free(pool_, block);
}

size_t PoolArena::trim(void* block, size_t old_size, size_t new_size) {
  const size_t rounded_old = rounded_up(old_size, kAlignment);
  const size_t rounded_new = rounded_up(new_size == 0 ? 1 : new_size, kAlignment);
  if (block == nullptr || has_own_block(rounded_old) || rounded_new >= rounded_old ||
      !allocated_last(block, rounded_old)) {
    return old_size;
  }
  next_ -= rounded_old - rounded_new;
  room_ += rounded_old - rounded_new;
  return rounded_new;
}

char* PoolArena::copy_text(const char* text, size_t length) {
  char* copy = static_cast<char*>(allocate(length + 1));
  if (length > 0) memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* PoolArena::copy_text(const char* text) {
  if (text == nullptr) return copy_text("", 0);
  return copy_text(text, strlen(text));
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
  // Kept at most half full, so that a probe meets a free slot soon.
  if (2 * (count_ + 1) > capacity_) grow(arena);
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

