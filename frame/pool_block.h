// Scratch blocks of a call's pool, and the copies of character arguments
// they hold.
#pragma once

#include <cstdint>

#include "frame/arguments.h"
#include "interface/records.h"

// Overwrites a secret so that freeing it leaves no copy behind.
void wipe(void* block, uint64_t size);

// A block of a pool, freed when it goes out of scope. An empty PoolBlock
// (no data) stands for an argument that was not passed.
class PoolBlock {
 public:
  PoolBlock() = default;
  PoolBlock(PoolBlock&& other) noexcept;
  PoolBlock& operator=(PoolBlock&& other) noexcept;
  PoolBlock(const PoolBlock&) = delete;
  PoolBlock& operator=(const PoolBlock&) = delete;
  ~PoolBlock() { release(); }

  // Allocates `size` bytes of the pool, freeing the block held before.
  char* allocate(HostPool* pool, uint64_t size);
  // A NUL-terminated copy of a character argument.
  char* copy(HostPool* pool, CharArgument argument);
  // Frees the block now (wiped first when it holds a secret).
  void release();

  char* data() const { return data_; }
  uint64_t size() const { return size_; }
  // The length of the text a copy holds, the terminator not counted.
  int32_t length() const { return length_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Wipe the block before it is freed: it holds a secret.
  void hold_secret() { secret_ = true; }

 private:
  friend PoolBlock copy_password(HostPool* pool, CharArgument argument);

  HostPool* pool_ = nullptr;
  char* data_ = nullptr;
  uint64_t size_ = 0;
  int32_t length_ = 0;
  bool secret_ = false;
};

// NUL-terminated copies of a character argument in a block of the pool.
PoolBlock copy_text(HostPool* pool, CharArgument argument);
// The copy upper-cased through the host's table.
PoolBlock copy_upcased(HostPool* pool, CharArgument argument);
// Whether a NUL byte lies within the argument's length: its NUL-terminated
// copy would end there.
bool holds_nul(CharArgument argument);
// The same for a directory or path argument, whose copy would then name
// another path (".../plain\0-backup" would name ".../plain"): such an
// argument is refused, and the refusal is written as an error.
bool path_holds_nul(CharArgument argument);
// The copy of a directory or path argument; empty when it is refused
// (path_holds_nul).
PoolBlock copy_path(HostPool* pool, CharArgument argument);
// A password: a block of 4 * length + 1 bytes receives the argument, which
// is decoded in place when it is in the host's encoded form (used as it is
// otherwise) and terminated. The block is wiped before it is freed.
PoolBlock copy_password(HostPool* pool, CharArgument argument);
