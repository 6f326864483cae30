// Scratch blocks of a call's pool.
#include "frame/pool_block.h"

#include <cstring>
#include <utility>

#include "frame/host_objects.h"
#include "frame/password.h"
#include "frame/services.h"
#include "frame/text.h"

void wipe(void* block, uint64_t size) {
  memset(block, 0, size);
  // Keeps the compiler from dropping the stores to a block about to be freed.
  asm volatile("" : : "r"(block) : "memory");
}

PoolBlock::PoolBlock(PoolBlock&& other) noexcept { *this = std::move(other); }

PoolBlock& PoolBlock::operator=(PoolBlock&& other) noexcept {
  if (this == &other) return *this;
  release();
  pool_ = other.pool_;
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  length_ = std::exchange(other.length_, 0);
  secret_ = std::exchange(other.secret_, false);
  return *this;
}

char* PoolBlock::allocate(HostPool* pool, uint64_t size) {
  release();
  pool_ = pool;
  data_ = static_cast<char*>(host_pool_alloc(pool, size));
  size_ = size;
  return data_;
}

char* PoolBlock::copy(HostPool* pool, CharArgument argument) {
  char* text = allocate(pool, static_cast<uint64_t>(argument.length) + 1);
  if (argument.length > 0) memcpy(text, argument.data, static_cast<size_t>(argument.length));
  text[argument.length] = '\0';
  length_ = argument.length;
  return text;
}

void PoolBlock::release() {
  if (data_ == nullptr) return;
  if (secret_) wipe(data_, size_);
  host_pool_free(pool_, data_);
  data_ = nullptr;
  size_ = 0;
  length_ = 0;
  secret_ = false;
}

PoolBlock copy_text(HostPool* pool, CharArgument argument) {
  PoolBlock block;
  block.copy(pool, argument);
  return block;
}

PoolBlock copy_upcased(HostPool* pool, CharArgument argument) {
  PoolBlock block;
  upcase_in_place(block.copy(pool, argument));
  return block;
}

bool holds_nul(CharArgument argument) {
  return argument.length > 0 && memchr(argument.data, '\0', static_cast<size_t>(argument.length)) != nullptr;
}

bool path_holds_nul(CharArgument argument) {
  if (!holds_nul(argument)) return false;
  // The bytes up to the NUL are a terminated text: the part of the path that
  // would have been used.
  HOST_ERROR("The path '%s' is followed by a NUL byte: a path may not hold one.", argument.data);
  return true;
}

PoolBlock copy_path(HostPool* pool, CharArgument argument) {
  return path_holds_nul(argument) ? PoolBlock() : copy_text(pool, argument);
}

PoolBlock copy_password(HostPool* pool, CharArgument argument) {
  PoolBlock block;
  // Decoding may lengthen the text up to four times; the last byte is the
  // terminator.
  char* text = block.allocate(pool, 4 * static_cast<uint64_t>(argument.length) + 1);
  block.hold_secret();
  if (argument.length > 0) memcpy(text, argument.data, static_cast<size_t>(argument.length));
  int32_t length = argument.length;
  decode_password(text, &length);
  text[length] = '\0';
  block.length_ = length;
  return block;
}
