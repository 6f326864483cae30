// The module's side of the Vyn host: the context kept by `pmx_main`, the
// stubs that call the host's numbered services, the host objects' operations,
// argument reading and write-back, the file output sequence and password
// decoding.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/records.h"

// Module-wide addresses kept by `pmx_main` for as long as the module stays
// loaded.
extern HostContext* host_context;
extern HostServices* host_services;

// ---------------------------------------------------------------------------
// Numbered services. Every stub sets the table's use flag, then calls the
// entry with exactly the caller's arguments.

template <typename Entry>
inline Entry host_service_entry(HostServiceId id) {
  host_context->table_use_flags[id.table] = 1;
  return reinterpret_cast<Entry>(host_context->service_tables[id.table][id.slot]);
}

// Printf-like: the texts start with the class "%1z" (error) or "%3z" (note).
// Write messages through HOST_ERROR and HOST_NOTE, which check the format.
template <typename... Values>
inline void host_message(const char* format, Values... values) {
  host_service_entry<HostMessageEntry>(kHostMessage)(format, values...);
}

// Formats into `buffer`, writing no more than `capacity` characters; returns
// the count written.
template <typename... Values>
inline int host_format_buffer(char* buffer, int64_t capacity, const char* format, Values... values) {
  return host_service_entry<HostFormatBufferEntry>(kHostFormatBuffer)(buffer, capacity, format, values...);
}

int host_file_assign(char* reference, void* task_files, const char* name, const char* path, int32_t path_length,
                     int64_t reserved);
void host_report_rc(void* reserved, int32_t code);
int host_file_open(HostFile** file, const char* reference, void* task_files, const FileOpenRequest* request);
int host_file_close(HostFile* file);
void host_raise_error(int32_t error, int32_t reserved);
void host_load_service_table(uint32_t table_request, const char* library, int32_t mode);
int host_decode(HostPool* pool, const char* encoded, int64_t length, void** decoded, int64_t* decoded_length);

// Not a numbered service: writes through the file's own table when it has
// one, otherwise through its inner writer.
int host_file_write(HostFile* file, const char* text, int32_t length);

[[gnu::format(printf, 1, 2)]] inline void host_message_format_check(const char*, ...) {}

#define HOST_MESSAGE_WITH_CLASS(message_class, format, ...)                 \
  do {                                                                      \
    if (false) host_message_format_check(format __VA_OPT__(, ) __VA_ARGS__); \
    host_message(message_class format __VA_OPT__(, ) __VA_ARGS__);          \
  } while (false)

#define HOST_ERROR(format, ...) HOST_MESSAGE_WITH_CLASS("%1z", format __VA_OPT__(, ) __VA_ARGS__)
#define HOST_NOTE(format, ...) HOST_MESSAGE_WITH_CLASS("%3z", format __VA_OPT__(, ) __VA_ARGS__)

// ---------------------------------------------------------------------------
// Host objects.

inline void* host_allocate(uint64_t size, uint32_t flags) {
  HostAllocator* allocator = host_context->allocator;
  return allocator->allocate(allocator, size, flags);
}

// A new pool for every call, even for a name already in use.
inline HostPool* host_pool_create(const HostPoolOptions* options, int64_t reserved, const char* name) {
  return host_services->pool_create(host_services, options, reserved, name);
}
// The usual form: all-zero options.
HostPool* host_pool_create(const char* name);

inline int host_pool_delete(HostPool* pool) { return pool->pool_delete(pool); }
inline void* host_pool_alloc(HostPool* pool, uint64_t size) { return pool->pool_alloc(pool, size, 0); }
inline void host_pool_free(HostPool* pool, void* block) { pool->pool_free(pool, block); }
inline void* host_pool_realloc(HostPool* pool, void* block, uint64_t size) {
  return pool->pool_realloc(pool, block, size, 0);
}

inline HostModule* host_module_load(const char16_t* name, int64_t length, int32_t location) {
  return host_services->module_load(host_services, name, length, location, 0);
}
inline void host_module_release(HostModule* module) { module->release(module); }
inline HostEntry host_module_symbol(HostModule* module, const char16_t* name, int64_t length) {
  return module->symbol(module, name, length, 0);
}

// ---------------------------------------------------------------------------
// Arguments. Positions count from 1, as the calling program writes them.

struct CharArgument {
  const char* data;
  int32_t length;  // never negative, never past the value's capacity
};

int32_t argument_count(const HostArgList* arguments);
bool argument_passed(const HostArgList* arguments, int position);

double numeric_argument(HostArgList* arguments, int position);
// Truncates toward zero. NaN reads as 0; values beyond the int32 range, the
// infinities included, read as the nearest int32 bound.
int32_t truncate_to_int32(double value);
int32_t integer_argument(HostArgList* arguments, int position);

CharArgument char_argument(HostArgList* arguments, int position);
HostCharValue* output_argument(HostArgList* arguments, int position);

// Optional trailing arguments: absent when the call passes fewer arguments,
// and then never read.
std::optional<CharArgument> optional_char_argument(HostArgList* arguments, int position);
std::optional<int32_t> optional_integer_argument(HostArgList* arguments, int position);

// Fills the variable with blanks, writes the NUL-terminated text over it (cut
// at the capacity) and sets its length to its capacity: the variable holds
// the text and then blanks, whatever the host's formatter writes after the
// count it returns. A null text is empty.
void write_output_variable(HostCharValue* variable, const char* text);

// ---------------------------------------------------------------------------
// Scratch blocks of a call's pool.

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

// ---------------------------------------------------------------------------
// Host return codes and file output.

// 0 is success; any other code is reported to the host unless it masks to
// 0x801; a negative code is a failure. Returns true unless it failed.
bool host_rc_succeeded(int32_t code);

// Writes the text as one record to the file at `path` through the current
// task's file services. Returns true on success.
bool write_text_to_file(const char* path, int32_t path_length, const char* text, int32_t length);

// ---------------------------------------------------------------------------
// Passwords in the host's encoded form.

inline constexpr int32_t kPasswordNotDecoded = static_cast<int32_t>(0x8017210a);

// Replaces the encoded password in `buffer` by its decoded text and updates
// `length`. The buffer holds 4 * length + 1 bytes; a decoded text that would
// not leave room for a terminator is refused. Writes no terminator. Returns
// 0, the host's code, or kPasswordNotDecoded.
int32_t decode_password(char* buffer, int32_t* length);
