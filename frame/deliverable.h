// The static records of one deliverable, and the registration record builder
// that every module's handler uses.
//
// A deliverable's own source defines its function table, its callbacks and
// its `handle_registration`, includes its generated "build_stamp.h" and
// then writes VYN_DEFINE_DELIVERABLE once. Everything here is constant data:
// the records are complete when the module is loaded, and no initialiser runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "frame/records.h"

// Defined by VYN_DEFINE_DELIVERABLE in the deliverable's own source.
const ImageInfo* deliverable_image_info();
const BuildRecord* deliverable_build_record();

// Type 1: a RegistrationTable of `count` descriptors from `table`. Type 2: a
// CallbackTable holding the `count` callbacks. The record is allocated from
// the host and belongs to it. Any other type, or no memory (host error 1016
// is raised), gives null.
void* build_registration_record(int32_t type, uint32_t count, const FunctionDescriptor* table,
                                const HostCallback* callbacks);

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
// same places in every deliverable.

#define VYN_HOST_VERSION "9.01"
#define VYN_HOST_RELEASE "VYN-0901-LNX-X64"
#define VYN_RELEASE_ID "rvcgit-1.0.0-linux"
#define VYN_TRACK_PATH "/vyn/rel-1.0/git/src/rvcmodule"
#define VYN_SOURCE_ID "rvcgit-1.0.0-source"
#define VYN_PLATFORM "LNX64"
#define VYN_NOTICE \
  "Copyright (c) 2026 The rvcgit developers. Git functions for the Vyn host. Licensed work."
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

// The texts block, NUL-separated; the string literal's own terminator ends
// the last text.
#define VYN_BUILD_TEXTS(build_id, build_date)                                                                   \
  VYN_RELEASE_ID "\0" VYN_TRACK_PATH "\0"                                                                       \
                 "\0"                                                                                           \
                 "base\0" build_id "\0"                                                                         \
                 "base\0" VYN_SOURCE_ID "\0"                                                                    \
                 "\0"                                                                                           \
                 "version\0"                                                                                    \
                 "::\0"                                                                                         \
                 "\0"                                                                                           \
                 "\0" VYN_PLATFORM "\0" build_date

// ---------------------------------------------------------------------------
// Builders, evaluated at compile time.

template <size_t Size>
constexpr void copy_text(char (&field)[Size], const char* text) {
  for (size_t i = 0; i < Size && text[i] != '\0'; ++i) field[i] = text[i];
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
                                           uint64_t build_time, const FunctionDescriptor (&functions)[N]) {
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
  for (size_t i = 0; i < N; ++i) record.functions[i] = functions[i];
  return record;
}

constexpr ModuleDescriptor make_module_descriptor(const char (&name)[9], RegistrationHandler handler,
                                                  uint32_t own_value) {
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
      .own_value = own_value,
      .fifteen = 15,
  };
  for (size_t i = 0; i < 8; ++i) descriptor.name[i] = name[i];
  return descriptor;
}

constexpr FunctionDescriptor function_descriptor(const char* name, uint16_t min_args, uint16_t max_args, uint32_t arg_types) {
  FunctionDescriptor descriptor{};
  copy_text(descriptor.name, name);
  descriptor.min_args = min_args;
  descriptor.max_args = max_args;
  descriptor.result_type = kResultTypeDouble;
  descriptor.arg_types = arg_types;
  return descriptor;
}

// Defines the deliverable's records and the two accessors the exports use.
// `functions` is the deliverable's FunctionDescriptor array; `handler` its
// `handle_registration`; `build_id` 8 characters and `own_value` the value
// at ModuleDescriptor offset 0x28, both of the deliverable's own. The build
// moment comes from the generated "build_stamp.h".
#define VYN_DEFINE_DELIVERABLE(module_name, build_id, own_value, functions, handler)                              \
  static_assert(sizeof(build_id) - 1 == 8, "a build identifier has 8 characters");                               \
  static_assert(sizeof(VYN_BUILD_DATE) - 1 == 28, "the build date text has 28 characters");                      \
  static_assert(sizeof(VYN_BUILD_TEXTS(build_id, VYN_BUILD_DATE)) == kBuildTextsSize);                            \
  [[gnu::section(".vynbld")]] constinit const BuildDescription vyn_build_description{                           \
      VYN_NOTICE, VYN_HOTFIX_FIELD, VYN_IMAGE_DESCRIPTION_FIELD, VYN_BUILD_TEXTS(build_id, VYN_BUILD_DATE)};      \
  constinit const ModuleDescriptor vyn_module_descriptor = make_module_descriptor(module_name, handler, own_value); \
  constinit const ModuleImage<std::size(functions)> vyn_module_image = make_module_image(                        \
      vyn_module_image, vyn_module_descriptor, vyn_build_description, VYN_COMPILE_DATE, VYN_BUILD_TIME, functions); \
  const ImageInfo* deliverable_image_info() { return &vyn_module_image.image; }                                   \
  const BuildRecord* deliverable_build_record() { return &vyn_module_image.build; }
