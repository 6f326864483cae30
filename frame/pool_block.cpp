// Scratch blocks of a call's pool.
#include <cstring>

#include "frame/host.h"

void wipe(void* block, uint64_t size) {
  memset(block, 0, size);
  // Keeps the compiler from dropping the stores to a block about to be freed.
  asm volatile("" : : "r"(block) : "memory");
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
  return text;
}

void PoolBlock::release() {
  if (data_ == nullptr) return;
  if (secret_) wipe(data_, size_);
  host_pool_free(pool_, data_);
  data_ = nullptr;
  size_ = 0;
}
