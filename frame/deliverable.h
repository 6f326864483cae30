// The static records of one deliverable, the registration handler and the
// record builder that every module shares.
//
// A deliverable's own source is one table of ModuleFunction entries (each a
// function descriptor with its callback) and one VYN_DEFINE_MODULE line,
// which builds the records, the descriptor array the host registers and the
// callback array from that table; it includes its generated "build_stamp.h".
// Everything here is constant data: the records are complete when the module
// is loaded, and no initialiser runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "frame/platform.h"
#include "interface/records.h"

// What the host registers of a module: its descriptors (those of its image
// record) and their callbacks, in the same order.
struct ModuleTable {
  uint32_t count;
  const FunctionDescriptor* descriptors;
  const HostCallback* callbacks;
};

// Defined by VYN_DEFINE_MODULE in the deliverable's own source.
const ImageInfo* deliverable_image_info();
const BuildRecord* deliverable_build_record();
ModuleTable deliverable_table();

// The handler every ModuleDescriptor names. Type 1: a RegistrationTable of the
// module's descriptors; type 2: a CallbackTable of its callbacks; any other
// type: null, nothing allocated.
void* handle_registration(int32_t type);

// Type 1: a RegistrationTable of `count` descriptors from `table`. Type 2: a
// CallbackTable holding the `count` callbacks. The record is allocated from
// the host and belongs to it. Any other type, or no memory (host error 1016
// is raised), gives null.
void* build_registration_record(int32_t type, uint32_t count, const FunctionDescriptor* table,
                                const HostCallback* callbacks);

// The values that make a deliverable's records its own.
struct ModuleIdentity {
  const char* name;      // the module name: 8 characters
  const char* build_id;  // BuildRecord word 5: 8 characters
  uint32_t own_value;    // ModuleDescriptor offset 0x28
};

// Called only where a table entry is wrong, which makes the build fail there.
void function_name_longer_than_23_characters();
void argument_letters_do_not_match_the_type_word();
void argument_letters_do_not_match_the_counts();

// One entry of a module's table. The argument types are written twice, as
// the host's type word and as letters (c character, n numeric, o output
// variable, one per argument up to the tenth), and the two must agree.
struct ModuleFunction {
  FunctionDescriptor descriptor;
  HostCallback callback;

  consteval ModuleFunction(const char* name, uint16_t min_args, uint16_t max_args, uint32_t type_word,
                           const char* letters, HostCallback function_callback)
      : descriptor(), callback(function_callback) {
    size_t name_length = 0;
    while (name[name_length] != '\0') ++name_length;
    if (name_length > sizeof descriptor.name - 1) function_name_longer_than_23_characters();
    for (size_t i = 0; i < name_length; ++i) descriptor.name[i] = name[i];

    uint32_t word = 0;
    uint32_t count = 0;
    for (; letters[count] != '\0'; ++count) {
      const char letter = letters[count];
      const uint32_t code = letter == 'c'   ? uint32_t{ARG_CHAR}
                            : letter == 'n' ? uint32_t{ARG_NUMERIC}
                            : letter == 'o' ? uint32_t{ARG_CHAR_OUT}
                                            : 0;
      if (code == 0 || count == kArgTypesPerWord) argument_letters_do_not_match_the_type_word();
      word |= code << (kArgTypeBits * count);
    }
    if (word != type_word) argument_letters_do_not_match_the_type_word();
    const uint32_t described = max_args < kArgTypesPerWord ? max_args : kArgTypesPerWord;
    if (count != described || min_args > max_args) argument_letters_do_not_match_the_counts();

    descriptor.min_args = min_args;
    descriptor.max_args = max_args;
    descriptor.result_type = kResultTypeDouble;
    descriptor.arg_types = type_word;
  }
};

// The ImageInfo, the BuildRecord, 16 zero bytes and the function table, in
// that order, in one record.
template <size_t N>
struct ModuleImage {
  ImageInfo image;
  BuildRecord build;
  uint8_t gap[16];
  FunctionDescriptor functions[N];
};
static_assert(offsetof(ModuleImage<1>, build) == sizeof(ImageInfo));
static_assert(offsetof(ModuleImage<1>, gap) == sizeof(ImageInfo) + sizeof(BuildRecord));
static_assert(offsetof(ModuleImage<1>, functions) == sizeof(ImageInfo) + sizeof(BuildRecord) + 16);

// ---------------------------------------------------------------------------
// The texts of the build record. All have fixed lengths, so they lie at the
// same places in every deliverable. The texts that name the platform (host
// release, release identifier, platform code) come from frame/platform.h.

#define VYN_HOST_VERSION "9.01"
#define VYN_TRACK_PATH "/vyn/rel-1.0/git/src/rvcmodule"
#define VYN_SOURCE_ID "rvcgit-1.0.0-source"
#define VYN_NOTICE "Copyright (c) 2026 The rvcgit developers. Git functions for the Vyn host. Licensed work."
#define VYN_HOTFIX_FIELD "VYN_VERSION_HOTFIX_NUMBER=                                       "
#define VYN_IMAGE_DESCRIPTION_FIELD "BLDTAG_IMAGE_DESCRIPTION=                                        "

static_assert(sizeof(VYN_HOST_VERSION) - 1 == 4);
static_assert(sizeof(VYN_HOST_RELEASE) - 1 == 16);
static_assert(sizeof(VYN_RELEASE_ID) - 1 == 18);
static_assert(sizeof(VYN_TRACK_PATH) - 1 == 30);
static_assert(sizeof(VYN_SOURCE_ID) - 1 == 19);
static_assert(sizeof(VYN_PLATFORM) - 1 == 5);
static_assert(sizeof(VYN_NOTICE) - 1 == 88);
static_assert(sizeof(VYN_HOTFIX_FIELD) - 1 == 65);
static_assert(sizeof(VYN_IMAGE_DESCRIPTION_FIELD) - 1 == 65);

// Lengths of the texts of words 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16.
inline constexpr size_t kBuildTextLengths[] = {18, 30, 0, 4, 8, 4, 19, 0, 7, 2, 0, 0, 5, 28};
inline constexpr int kBuildTextWords[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16};

// Where the text of BuildRecord word `word` starts in the texts block.
constexpr size_t build_text_offset(int word) {
  size_t offset = 0;
  for (size_t i = 0; i < std::size(kBuildTextWords); ++i) {
    if (kBuildTextWords[i] == word) return offset;
    offset += kBuildTextLengths[i] + 1;
  }
  return kBuildTextsSize;  // not a text word
}
static_assert(build_text_offset(16) + 28 + 1 == kBuildTextsSize);

// The texts of words 0, 1, 2, 4, ... 16 in that order, each with its
// terminator.
constexpr void write_build_texts(char (&texts)[kBuildTextsSize], const char* build_id, const char* build_date) {
  const char* const words[] = {VYN_RELEASE_ID, VYN_TRACK_PATH, "", "base", build_id,     "base",    VYN_SOURCE_ID, "",
                               "version",      "::",           "", "",     VYN_PLATFORM, build_date};
  static_assert(std::size(words) == std::size(kBuildTextWords));
  size_t at = 0;
  for (size_t i = 0; i < std::size(words); ++i) {
    for (size_t k = 0; k < kBuildTextLengths[i]; ++k) texts[at++] = words[i][k];
    texts[at++] = '\0';
  }
}

// ---------------------------------------------------------------------------
// Builders, evaluated at compile time.

template <size_t Size>
constexpr void copy_text(char (&field)[Size], const char* text) {
  for (size_t i = 0; i < Size && text[i] != '\0'; ++i) field[i] = text[i];
}

constexpr size_t text_length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void build_identifier_is_not_8_characters();
void build_date_is_not_28_characters();

constexpr BuildDescription make_build_description(const char* build_id, const char* build_date) {
  if (text_length(build_id) != 8) build_identifier_is_not_8_characters();
  if (text_length(build_date) != 28) build_date_is_not_28_characters();
  BuildDescription description{};
  copy_text(description.notice, VYN_NOTICE);
  copy_text(description.hotfix, VYN_HOTFIX_FIELD);
  copy_text(description.image_description, VYN_IMAGE_DESCRIPTION_FIELD);
  write_build_texts(description.texts, build_id, build_date);
  return description;
}

constexpr BuildRecord make_build_record(const BuildDescription& description, uint64_t build_time) {
  auto text = [&description](int word) { return &description.texts[build_text_offset(word)]; };
  return BuildRecord{
      .release_id = text(0),
      .track_path = text(1),
      .word2 = text(2),
      .build_time = build_time,
      .base4 = text(4),
      .build_id = text(5),
      .base6 = text(6),
      .source_id = text(7),
      .word8 = text(8),
      .version = text(9),
      .separator = text(10),
      .word11 = text(11),
      .hotfix_field = description.hotfix,
      .word13 = text(13),
      .image_description = description.image_description,
      .platform = text(15),
      .build_date = text(16),
      .zero = {},
  };
}

template <size_t N>
constexpr ModuleImage<N> make_module_image(const ModuleImage<N>& self, const ModuleDescriptor& descriptor,
                                           const BuildDescription& description, const char* compile_date,
                                           uint64_t build_time, const ModuleFunction (&functions)[N]) {
  ModuleImage<N> record{};
  copy_text(record.image.marker, kImageMarker);
  record.image.magic = kImageMagic;
  record.image.eight = 8;
  copy_text(record.image.host_version, VYN_HOST_VERSION);
  copy_text(record.image.host_release, VYN_HOST_RELEASE);
  copy_text(record.image.compile_date, compile_date);
  record.image.module_list_address = &self.image.module_list[0];
  record.image.build_description = &description;
  copy_text(record.image.level, "001");
  record.image.module_list[0] = &descriptor;
  record.image.module_list[1] = nullptr;
  record.build = make_build_record(description, build_time);
  for (size_t i = 0; i < N; ++i) record.functions[i] = functions[i].descriptor;
  return record;
}

void module_name_is_not_8_characters();

constexpr ModuleDescriptor make_module_descriptor(const ModuleIdentity& identity, RegistrationHandler handler) {
  if (text_length(identity.name) != 8) module_name_is_not_8_characters();
  ModuleDescriptor descriptor{
      .zero = 0,
      .all_ones = 0xFFFF,
      .size_a = 1024,
      .size_b = 1024,
      .name = {},
      .zero_14 = 0,
      .handler = handler,
      .one = 1,
      .level = 9683,
      .own_value = identity.own_value,
      .fifteen = 15,
  };
  for (size_t i = 0; i < 8; ++i) descriptor.name[i] = identity.name[i];
  return descriptor;
}

template <size_t N>
constexpr std::array<HostCallback, N> module_callbacks(const ModuleFunction (&functions)[N]) {
  std::array<HostCallback, N> callbacks{};
  for (size_t i = 0; i < N; ++i) callbacks[i] = functions[i].callback;
  return callbacks;
}

// Defines the deliverable's records and the accessors the exports and the
// handler use, from its identity and its table of ModuleFunction entries.
// The build moment comes from the generated "build_stamp.h".
#define VYN_DEFINE_MODULE(identity, table)                                                                            \
  namespace {                                                                                                         \
  constexpr ModuleIdentity vyn_identity = identity;                                                                   \
  [[gnu::section(".vynbld")]] constinit const BuildDescription vyn_build_description =                                \
      make_build_description(vyn_identity.build_id, VYN_BUILD_DATE);                                                  \
  constinit const ModuleDescriptor vyn_module_descriptor = make_module_descriptor(vyn_identity, handle_registration); \
  constinit const ModuleImage<std::size(table)> vyn_module_image = make_module_image(                                 \
      vyn_module_image, vyn_module_descriptor, vyn_build_description, VYN_COMPILE_DATE, VYN_BUILD_TIME, table);       \
  constinit const std::array<HostCallback, std::size(table)> vyn_callbacks = module_callbacks(table);                 \
  }                                                                                                                   \
  const ImageInfo* deliverable_image_info() { return &vyn_module_image.image; }                                       \
  const BuildRecord* deliverable_build_record() { return &vyn_module_image.build; }                                   \
  ModuleTable deliverable_table() {                                                                                   \
    return ModuleTable{static_cast<uint32_t>(std::size(table)), vyn_module_image.functions, vyn_callbacks.data()};    \
  }
