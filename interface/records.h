// Records shared by the Vyn host and the modules it loads.
//
// Everything in this header is a byte layout that both sides read: the host's
// context, service tables and objects, the argument block of a call, and the
// records a module hands to the host during registration. Layouts are
// little-endian with 8-byte addresses; every offset the other side reads is
// pinned by a static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "the host records use 8-byte addresses");

// A generic entry address in a service table or an object's operation table.
using HostEntry = void (*)();

struct HostPool;
struct HostModule;
struct HostFile;
struct FileOpenRequest;

// ---------------------------------------------------------------------------
// Numbered host services: entry `slot` of service table `table`.

struct HostServiceId {
  uint32_t table;
  uint32_t slot;
};

inline constexpr HostServiceId kHostMessage{39, 89};
inline constexpr HostServiceId kHostFormatBuffer{39, 79};
inline constexpr HostServiceId kHostFileAssign{39, 197};
inline constexpr HostServiceId kHostReportRc{39, 130};
inline constexpr HostServiceId kHostFileOpen{39, 207};
inline constexpr HostServiceId kHostFileClose{39, 210};
inline constexpr HostServiceId kHostRaiseError{39, 4};
inline constexpr HostServiceId kHostLoadServiceTable{0, 84};
inline constexpr HostServiceId kHostDecode{516, 34};

// The service table that `host_load_service_table` makes callable, and the
// arguments that ask for it.
inline constexpr uint32_t kDecodeServiceTable = 516;
inline constexpr uint32_t kDecodeTableRequest = 0x20204;  // table 516, mode 2
inline constexpr char kDecodeLibraryName[] = "VYNQELT ";  // 8 characters
inline constexpr int32_t kDecodeLoadMode = 2;

// Signatures of the numbered services: exactly the caller's arguments.
using HostMessageEntry = void (*)(const char* format, ...);
using HostFormatBufferEntry = int (*)(char* buffer, int64_t capacity, const char* format, ...);
using HostFileAssignEntry = int (*)(char* reference, void* task_files, const char* name, const char* path,
                                    int32_t path_length, int64_t reserved);
using HostReportRcEntry = void (*)(void* reserved, int32_t code);
using HostFileOpenEntry = int (*)(HostFile** file, const char* reference, void* task_files,
                                  const FileOpenRequest* request);
using HostFileCloseEntry = int (*)(HostFile* file);
using HostRaiseErrorEntry = void (*)(int32_t error, int32_t reserved);
using HostLoadServiceTableEntry = void (*)(uint32_t table_request, const char* library, int32_t mode);
using HostDecodeEntry = int (*)(HostPool* pool, const char* encoded, int64_t length, void** decoded,
                                int64_t* decoded_length);

// ---------------------------------------------------------------------------
// Host objects. An object's address is also the address of its operation
// table: slot k is the entry at offset 8 * k, and every operation receives the
// object's address first.

struct HostAllocator {
  void* (*allocate)(HostAllocator* allocator, uint64_t size, uint32_t flags);  // slot 0
};
static_assert(offsetof(HostAllocator, allocate) == 0);

inline constexpr uint32_t kRegistrationAllocFlags = 0x2006;

// Where `module_load` looks for a module.
enum HostModuleLocation : int32_t {
  kLocationExtension = 0,
  kLocationSystem = 1,
  kLocationInstall = 3,
};

struct HostServices {
  HostEntry reserved_slots_0[6];
  HostPool* (*pool_create)(HostServices* services, const void* options, int64_t reserved,
                           const char* name);  // slot 6
  HostEntry reserved_slots_7[17];
  HostModule* (*module_load)(HostServices* services, const char16_t* name, int64_t length, int32_t location,
                             int64_t reserved);  // slot 24
};
static_assert(offsetof(HostServices, pool_create) == 6 * 8);
static_assert(offsetof(HostServices, module_load) == 24 * 8);

// The options record given to `pool_create`: 24 bytes, all zero.
struct HostPoolOptions {
  uint8_t bytes[24];
};
static_assert(sizeof(HostPoolOptions) == 24);

struct HostPool {
  HostEntry reserved_slots_0[2];
  int (*pool_delete)(HostPool* pool);                                                    // slot 2
  void* (*pool_alloc)(HostPool* pool, uint64_t size, uint64_t reserved);                 // slot 3
  void (*pool_free)(HostPool* pool, void* block);                                        // slot 4
  void* (*pool_realloc)(HostPool* pool, void* block, uint64_t size, uint64_t reserved);  // slot 5
};
static_assert(offsetof(HostPool, pool_delete) == 2 * 8);
static_assert(offsetof(HostPool, pool_alloc) == 3 * 8);
static_assert(offsetof(HostPool, pool_free) == 4 * 8);
static_assert(offsetof(HostPool, pool_realloc) == 5 * 8);

struct HostModule {
  HostEntry reserved_slots_0[2];
  void (*release)(HostModule* module);                                                              // slot 2
  HostEntry (*symbol)(HostModule* module, const char16_t* name, int64_t length, int64_t reserved);  // slot 3
};
static_assert(offsetof(HostModule, release) == 2 * 8);
static_assert(offsetof(HostModule, symbol) == 3 * 8);

// A file opened by `host_file_open`. Writes go through the file's own
// operation table when it has one (slot 6), otherwise through its inner
// writer's table (slot 2).
using HostFileWriteEntry = int (*)(HostFile* file, const char* text, int32_t length, int64_t reserved);
using HostWriterWriteEntry = int (*)(void* writer, const char* text, int32_t length, int64_t reserved);
inline constexpr uint32_t kFileWriteSlot = 6;
inline constexpr uint32_t kWriterWriteSlot = 2;

struct HostFile {
  uint8_t reserved_00[0x20];
  void* writer;                 // 0x20
  const HostEntry* writer_ops;  // 0x28
  uint8_t reserved_30[0x30];
  const HostEntry* file_ops;  // 0x60, may be null
};
static_assert(offsetof(HostFile, writer) == 0x20);
static_assert(offsetof(HostFile, writer_ops) == 0x28);
static_assert(offsetof(HostFile, file_ops) == 0x60);

struct FileOpenRequest {
  int32_t kind;           // 2
  int32_t mode;           // 2
  int32_t record_length;  // bytes that will be written
  uint8_t reserved[28];
};
static_assert(sizeof(FileOpenRequest) == 40);
static_assert(offsetof(FileOpenRequest, record_length) == 0x08);

// ---------------------------------------------------------------------------
// The host's context, handed to `pmx_main`.

struct HostTaskRecord {
  uint8_t reserved[0x110];
  void* file_services;  // 0x110: the task's file-services handle
};
static_assert(offsetof(HostTaskRecord, file_services) == 0x110);

struct HostContext {
  HostEntry** service_tables;  // 0x000: table number -> array of entries
  uint8_t* table_use_flags;    // 0x008: table number -> flag byte
  uint8_t reserved_010[0x10];
  HostTaskRecord* current_task;  // 0x020
  uint8_t reserved_028[0x08];
  const uint8_t* upcase_table;  // 0x030: 256 bytes
  uint8_t reserved_038[0x18];
  HostAllocator* allocator;  // 0x050
  uint8_t reserved_058[0x238];
  HostServices* services;  // 0x290
  uint8_t reserved_298[0x60];
  uint64_t no_task;  // 0x2f8: non-zero when there is no current task
};
static_assert(offsetof(HostContext, service_tables) == 0x000);
static_assert(offsetof(HostContext, table_use_flags) == 0x008);
static_assert(offsetof(HostContext, current_task) == 0x020);
static_assert(offsetof(HostContext, upcase_table) == 0x030);
static_assert(offsetof(HostContext, allocator) == 0x050);
static_assert(offsetof(HostContext, services) == 0x290);
static_assert(offsetof(HostContext, no_task) == 0x2f8);

// ---------------------------------------------------------------------------
// The argument block of a call.

enum HostArgType : uint32_t {
  ARG_NUMERIC = 1,
  ARG_CHAR = 2,
  ARG_CHAR_OUT = 6,
};
inline constexpr uint32_t kArgTypeBits = 3;
inline constexpr uint32_t kArgTypesPerWord = 10;

struct HostCharValue {
  int64_t capacity;  // bytes available at `data`
  int64_t length;    // read as a signed 32-bit count for input
  char* data;        // not NUL-terminated
};
static_assert(sizeof(HostCharValue) == 24);
static_assert(offsetof(HostCharValue, length) == 0x08);
static_assert(offsetof(HostCharValue, data) == 0x10);

struct HostArg {
  void* value;  // a double or a HostCharValue
  uint64_t reserved;
};
static_assert(sizeof(HostArg) == 16);

// The block is followed, from offset 0x30, by one HostArg per argument.
struct HostArgList {
  uint8_t reserved_00[0x20];
  int32_t count;  // 0x20
  uint8_t reserved_24[0x0c];
};
static_assert(offsetof(HostArgList, count) == 0x20);
static_assert(sizeof(HostArgList) == 0x30);

inline constexpr size_t host_arg_list_size(size_t count) { return sizeof(HostArgList) + count * sizeof(HostArg); }

inline HostArg* host_arg_slots(HostArgList* list) {
  return reinterpret_cast<HostArg*>(reinterpret_cast<unsigned char*>(list) + sizeof(HostArgList));
}

using HostCallback = int (*)(HostArgList* arguments, double* result);

// ---------------------------------------------------------------------------
// Records a module hands to the host.

struct ModuleDescriptor;
struct BuildDescription;

inline constexpr char kImageMarker[] = "VYN_Image_Information=";
inline constexpr uint32_t kImageMagic = 0xB0BDEBED;

struct ImageInfo {
  char marker[24];                                     // 0x00: kImageMarker, NUL-padded
  uint32_t magic;                                      // 0x18
  uint32_t eight;                                      // 0x1c
  char host_version[6];                                // 0x20: "d.dd" + 2 NUL
  char host_release[20];                               // 0x26: 16 characters + 4 NUL
  char compile_date[12];                               // 0x3a: "Mmm dd yyyy" + NUL
  uint8_t zero_46[18];                                 // 0x46
  const ModuleDescriptor* const* module_list_address;  // 0x58: -> module_list
  const BuildDescription* build_description;           // 0x60
  char level[8];                                       // 0x68: "001" + 5 NUL
  const ModuleDescriptor* module_list[2];              // 0x70: descriptor, then null
};
static_assert(sizeof(ImageInfo) == 128);
static_assert(offsetof(ImageInfo, magic) == 0x18);
static_assert(offsetof(ImageInfo, eight) == 0x1c);
static_assert(offsetof(ImageInfo, host_version) == 0x20);
static_assert(offsetof(ImageInfo, host_release) == 0x26);
static_assert(offsetof(ImageInfo, compile_date) == 0x3a);
static_assert(offsetof(ImageInfo, zero_46) == 0x46);
static_assert(offsetof(ImageInfo, module_list_address) == 0x58);
static_assert(offsetof(ImageInfo, build_description) == 0x60);
static_assert(offsetof(ImageInfo, level) == 0x68);
static_assert(offsetof(ImageInfo, module_list) == 0x70);

// 26 words; word 3 is a time, the zero words are zero, every other word is
// the address of a NUL-terminated text in the module's BuildDescription.
struct BuildRecord {
  const char* release_id;         // 0
  const char* track_path;         // 1
  const char* word2;              // 2: ""
  uint64_t build_time;            // 3: seconds since 1970 UTC
  const char* base4;              // 4: "base"
  const char* build_id;           // 5
  const char* base6;              // 6: "base"
  const char* source_id;          // 7
  const char* word8;              // 8: ""
  const char* version;            // 9: "version"
  const char* separator;          // 10: "::"
  const char* word11;             // 11: ""
  const char* hotfix_field;       // 12
  const char* word13;             // 13: ""
  const char* image_description;  // 14
  const char* platform;           // 15
  const char* build_date;         // 16
  uint64_t zero[9];               // 17-25
};
static_assert(sizeof(BuildRecord) == 208);
static_assert(offsetof(BuildRecord, build_time) == 3 * 8);
static_assert(offsetof(BuildRecord, hotfix_field) == 12 * 8);
static_assert(offsetof(BuildRecord, image_description) == 14 * 8);
static_assert(offsetof(BuildRecord, build_date) == 16 * 8);
static_assert(offsetof(BuildRecord, zero) == 17 * 8);

inline constexpr char kHotfixMarker[] = "VYN_VERSION_HOTFIX_NUMBER=";
inline constexpr char kImageDescriptionMarker[] = "BLDTAG_IMAGE_DESCRIPTION=";
inline constexpr size_t kBuildTextsSize = 139;

struct BuildDescription {
  char notice[96];              // 0x000: 88 characters, NUL, zero fill
  char hotfix[96];              // 0x060: marker, 39 blanks, NUL, 30 zero
  char image_description[66];   // 0x0c0: marker, 40 blanks, NUL
  char texts[kBuildTextsSize];  // 0x102: texts of words 0,1,2,4..11,13,15,16
};
static_assert(offsetof(BuildDescription, hotfix) == 0x060);
static_assert(offsetof(BuildDescription, image_description) == 0x0c0);
static_assert(offsetof(BuildDescription, texts) == 0x102);
static_assert(sizeof(BuildDescription) == 0x102 + kBuildTextsSize);

using RegistrationHandler = void* (*)(int32_t type);

inline constexpr int32_t kRegistrationTable = 1;
inline constexpr int32_t kCallbackTable = 2;

struct ModuleDescriptor {
  uint16_t zero;                // 0x00: 0
  uint16_t all_ones;            // 0x02: 0xFFFF
  uint32_t size_a;              // 0x04: 1024
  uint32_t size_b;              // 0x08: 1024
  char name[8];                 // 0x0c: module name, no terminator
  uint32_t zero_14;             // 0x14: 0
  RegistrationHandler handler;  // 0x18
  uint32_t one;                 // 0x20: 1
  uint32_t level;               // 0x24: 9683
  uint32_t own_value;           // 0x28: per deliverable
  uint32_t fifteen;             // 0x2c: 15
};
static_assert(sizeof(ModuleDescriptor) == 48);
static_assert(offsetof(ModuleDescriptor, name) == 0x0c);
static_assert(offsetof(ModuleDescriptor, zero_14) == 0x14);
static_assert(offsetof(ModuleDescriptor, handler) == 0x18);
static_assert(offsetof(ModuleDescriptor, one) == 0x20);
static_assert(offsetof(ModuleDescriptor, level) == 0x24);
static_assert(offsetof(ModuleDescriptor, own_value) == 0x28);
static_assert(offsetof(ModuleDescriptor, fifteen) == 0x2c);

inline constexpr uint8_t kResultTypeDouble = 'B';
inline constexpr uint16_t kAnyArgumentCount = 65535;

struct FunctionDescriptor {
  char name[24];        // 0x00: upper case, NUL-padded
  uint16_t min_args;    // 0x18
  uint16_t max_args;    // 0x1a
  uint8_t result_type;  // 0x1c: 'B'
  uint8_t zero_1d[7];   // 0x1d
  uint32_t arg_types;   // 0x24: 3 bits per argument, first lowest
};
static_assert(sizeof(FunctionDescriptor) == 40);
static_assert(offsetof(FunctionDescriptor, min_args) == 0x18);
static_assert(offsetof(FunctionDescriptor, max_args) == 0x1a);
static_assert(offsetof(FunctionDescriptor, result_type) == 0x1c);
static_assert(offsetof(FunctionDescriptor, arg_types) == 0x24);

// Type code of argument `index` (from 0); arguments past the tenth are
// character input.
inline constexpr uint32_t argument_type(uint32_t type_word, uint32_t index) {
  if (index >= kArgTypesPerWord) return ARG_CHAR;
  return (type_word >> (kArgTypeBits * index)) & ((1u << kArgTypeBits) - 1);
}

struct RegistrationTable {
  uint32_t count;                   // 0x00
  uint32_t unwritten;               // 0x04
  const FunctionDescriptor* table;  // 0x08
};
static_assert(sizeof(RegistrationTable) == 16);
static_assert(offsetof(RegistrationTable, table) == 8);

// A CallbackTable: 8 unwritten bytes, then one callback per descriptor.
inline constexpr size_t callback_table_size(uint32_t count) { return 8 + 8 * size_t{count}; }

inline HostCallback* callback_table_entries(void* table) {
  return reinterpret_cast<HostCallback*>(static_cast<unsigned char*>(table) + 8);
}

// The two exports of every module.
using PmxMainExport = const ImageInfo* (*)(HostContext* context, uint64_t unused);
using BuildRecordExport = int64_t (*)(void* buffer);
inline constexpr char kPmxMainName[] = "pmx_main";
inline constexpr char kBuildRecordExportName[] = "qxbldtg1";
