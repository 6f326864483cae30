// The records a module hands to the host, read as raw bytes at their fixed
// offsets, and the registration handshake. The same tests run on the Linux
// modules and, under Wine, on the Windows DLLs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "modules/identities.h"
#include "tests/support.h"
#if !defined(_WIN32)
#include "tests/process.h"
#endif

namespace {

const unsigned char* bytes(const void* base, size_t offset = 0) {
  return static_cast<const unsigned char*>(base) + offset;
}
template <typename T>
T read(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, bytes(base, offset), sizeof value);
  return value;
}
const void* address_at(const void* base, size_t offset) { return read<const void*>(base, offset); }
bool all_zero(const void* base, size_t offset, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes(base, offset)[i] != 0) return false;
  return true;
}

// 1 to 12 for "Jan" to "Dec", 0 for anything else.
unsigned month_number(const char* abbreviation) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned i = 0; i < 12; ++i) {
    if (std::strcmp(abbreviation, kMonths[i]) == 0) return i + 1;
  }
  return 0;
}

// A calendar date that exists, or nothing.
std::optional<std::chrono::sys_days> calendar_date(int year, const char* month, int day) {
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month_number(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

// "Mmm dd yyyy", the day padded with a blank.
bool is_compile_date(const std::string& text) {
  char month[4] = {};
  int day = 0;
  int year = 0;
  return std::sscanf(text.c_str(), "%3s %2d %4d", month, &day, &year) == 3 && calendar_date(year, month, day);
}

// "Www Mmm dd hh:mm:ss UTC yyyy" as seconds since 1970, or nothing.
std::optional<uint64_t> build_date_seconds(const std::string& text) {
  char weekday[4] = {};
  char month[4] = {};
  int day = 0, hours = 0, minutes = 0, seconds = 0, year = 0;
  if (std::sscanf(text.c_str(), "%3s %3s %2d %2d:%2d:%2d UTC %4d", weekday, month, &day, &hours, &minutes, &seconds,
                  &year) != 7) {
    return std::nullopt;
  }
  const std::optional<std::chrono::sys_days> date = calendar_date(year, month, day);
  if (!date) return std::nullopt;
  const std::chrono::weekday expected_weekday{*date};
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (std::strcmp(weekday, kWeekdays[expected_weekday.c_encoding()]) != 0) return std::nullopt;
  const auto moment = *date + std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

struct Entry {
  const char* name;
  uint16_t min;
  uint16_t max;
  uint32_t type_word;
  const char* callback;
};

// Each built module with its function table as the host must see it.
struct ModuleCase {
  const char* module;
  std::vector<Entry> table;
};

const ModuleCase kModuleCases[] = {
    {"rvcfuncs",
     {
         {"GITFN_CLONE", 2, 8, 0x292492, "gitClone"},
         {"GITFN_STATUS", 1, 1, 0x2, "gitStatus"},
         {"GITFN_IDX_ADD", 2, 65535, 0x12492492, "gitIndexAdd"},
         {"GITFN_IDX_REMOVE", 2, 65535, 0x12492492, "gitIndexRemove"},
         {"GITFN_STATUS_GET", 4, 4, 0xc91, "gitStatusGet"},
         {"GITFN_STATUSFREE", 1, 1, 0x2, "gitStatusFree"},
         {"GITFN_COMMIT", 5, 6, 0x12492, "gitCommit"},
         {"GITFN_VERSION", 0, 0, 0x0, "gitVersion"},
         {"GITFN_PULL", 1, 7, 0x52492, "gitPull"},
         {"GITFN_PUSH", 1, 7, 0x52492, "gitPush"},
         {"GITFN_COMMIT_LOG", 1, 1, 0x2, "gitCommitLog"},
         {"GITFN_COMMIT_GET", 4, 4, 0xc91, "gitCommitGet"},
         {"GITFN_COMMITFREE", 1, 1, 0x2, "gitCommitFree"},
         {"GITFN_RESET", 3, 3, 0x92, "gitReset"},
         {"GITFN_RESET_FILE", 2, 2, 0x12, "gitResetFile"},
         {"GITFN_DIFF", 3, 3, 0x92, "gitDiff"},
         {"GITFN_DIFF_GET", 6, 6, 0x32491, "gitDiffGet"},
         {"GITFN_DIFF_FREE", 3, 3, 0x92, "gitDiffFree"},
         {"GITFN_DEL_REPO", 1, 1, 0x2, "gitDeleteRepo"},
         {"GITFN_NEW_BRANCH", 4, 4, 0x292, "gitBranchNew"},
         {"GITFN_DEL_BRANCH", 2, 3, 0x52, "gitBranchDelete"},
         {"GITFN_CO_BRANCH", 2, 2, 0x12, "gitBranchCheckout"},
         {"GITFN_MRG_BRANCH", 4, 4, 0x492, "gitBranchMerge"},
         {"GITFN_DIFF_IDX_F", 3, 5, 0x2392, "gitDiffFileIndex"},
     }},
    {"rvcstash",
     {
         {"GIT_STATUS", 1, 1, 0x2, "gitStatus"},
         {"GIT_STATUS_GET", 4, 4, 0xc91, "gitStatusGet"},
         {"GIT_STATUS_FREE", 1, 1, 0x2, "gitStatusFree"},
         {"GIT_SET_URL", 2, 2, 0x12, "gitSetUrl"},
         {"GIT_STASH", 3, 3, 0x92, "gitStash"},
         {"GIT_STASH_POP", 1, 1, 0x2, "gitStashPop"},
         {"GIT_STASH_DROP", 1, 2, 0xa, "gitStashDrop"},
         {"GIT_STASH_APPLY", 1, 2, 0xa, "gitStashApply"},
     }},
    {"rvcbrnch",
     {
         {"GIT_BRANCH_NEW", 4, 4, 0x292, "gitBranchNew"},
         {"GIT_BRANCH_DELETE", 2, 3, 0x52, "gitBranchDelete"},
         {"GIT_BRANCH_CHKOUT", 2, 2, 0x12, "gitBranchCheckout"},
         {"GIT_BRANCH_MERGE", 4, 5, 0x1492, "gitBranchMerge"},
     }},
    {"rvccomit",
     {
         {"GIT_CLONE", 2, 8, 0x292492, "gitClone"},
         {"GIT_COMMIT", 5, 6, 0x12492, "gitCommit"},
         {"GIT_COMMIT_LOG", 1, 1, 0x2, "gitCommitLog"},
         {"GIT_COMMIT_GET", 4, 4, 0xc91, "gitCommitGet"},
         {"GIT_COMMIT_FREE", 1, 1, 0x2, "gitCommitFree"},
     }},
    {"rvcindex",
     {
         {"GIT_INDEX_ADD", 2, 65535, 0x12492492, "gitIndexAdd"},
         {"GIT_INDEX_REMOVE", 2, 65535, 0x12492492, "gitIndexRemove"},
         {"GIT_INIT_REPO", 2, 3, 0x92, "gitInitRepo"},
     }},
    {"rvcreset",
     {
         {"GIT_RESET", 3, 3, 0x92, "gitReset"},
         {"GIT_RESET_FILE", 2, 2, 0x12, "gitResetFile"},
         {"GIT_REBASE", 5, 5, 0x2492, "gitRebase"},
         {"GIT_REBASE_OP", 5, 5, 0x2492, "gitRebaseOp"},
     }},
    {"rvcdiffs",
     {
         {"GIT_DIFF", 3, 3, 0x92, "gitDiff"},
         {"GIT_DIFF_GET", 6, 6, 0x32491, "gitDiffGet"},
         {"GIT_DIFF_FREE", 3, 3, 0x92, "gitDiffFree"},
         {"GIT_DELETE_REPO", 1, 1, 0x2, "gitDeleteRepo"},
         {"GIT_DIFF_FILE_IDX", 3, 5, 0x2392, "gitDiffFileIndex"},
         {"GIT_DIFF_TO_FILE", 5, 5, 0x2491, "gitDiffToFile"},
     }},
    {"rvcversn",
     {
         {"GIT_VERSION", 0, 0, 0x0, "gitVersion"},
     }},
    {"rvcfetch",
     {
         {"GIT_FETCH", 1, 8, 0x292492, "gitFetch"},
     }},
    {"rvcsyncr",
     {
         {"GIT_PULL", 1, 7, 0x52492, "gitPull"},
         {"GIT_PUSH", 1, 7, 0x52492, "gitPush"},
     }},
};

const ModuleCase* module_case(const std::string& module) {
  for (const ModuleCase& c : kModuleCases) {
    if (module == c.module) return &c;
  }
  return nullptr;
}

class ModuleRecords : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string error;
    module_ = host_.load_module(test::module_path(GetParam()), &error);
    ASSERT_NE(module_, nullptr) << error;
    expected_ = module_case(GetParam());
    ASSERT_NE(expected_, nullptr) << GetParam() << " has no transcribed table in this test";
  }
  const std::vector<Entry>& table() const { return expected_->table; }
  const void* image() const { return module_->image; }
  const void* descriptor() const { return address_at(image(), 0x70); }
  const void* build_description() const { return address_at(image(), 0x60); }
  void* handler_record(int32_t type) {
    auto handler = read<void* (*)(int32_t)>(descriptor(), 0x18);
    auto active = host_.activate();
    return handler(type);
  }
  std::vector<unsigned char> build_record_copy(size_t buffer_size, int64_t* returned) {
    std::vector<unsigned char> buffer(buffer_size, 0xEE);
    auto active = host_.activate();
    *returned = module_->build_record(buffer.data());
    return buffer;
  }

  vyn::Host host_;
  vyn::LoadedModule* module_ = nullptr;
  const ModuleCase* expected_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, ModuleRecords, ::testing::ValuesIn(test::built_modules()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

TEST_P(ModuleRecords, ImageInfoLayout) {
  EXPECT_EQ(std::memcmp(bytes(image()), "VYN_Image_Information=\0\0", 24), 0);
  EXPECT_EQ(read<uint32_t>(image(), 0x18), 0xB0BDEBEDu);
  EXPECT_EQ(read<uint32_t>(image(), 0x1c), 8u);

  const std::string version(reinterpret_cast<const char*>(bytes(image(), 0x20)), 4);
  EXPECT_TRUE(isdigit(version[0]) && version[1] == '.' && isdigit(version[2]) && isdigit(version[3])) << version;
  EXPECT_TRUE(all_zero(image(), 0x24, 2));
  EXPECT_EQ(strnlen(reinterpret_cast<const char*>(bytes(image(), 0x26)), 20), 16u);
  EXPECT_TRUE(all_zero(image(), 0x36, 4));

  // "Mmm dd yyyy": the day padded with a blank.
  const std::string date(reinterpret_cast<const char*>(bytes(image(), 0x3a)), 12);
  EXPECT_TRUE(is_compile_date(date)) << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');
  EXPECT_EQ(date[11], '\0');
  EXPECT_TRUE(all_zero(image(), 0x46, 18));

  EXPECT_EQ(address_at(image(), 0x58), bytes(image(), 0x70));
  EXPECT_EQ(std::memcmp(bytes(image(), 0x68), "001\0\0\0\0\0", 8), 0);
  EXPECT_NE(address_at(image(), 0x70), nullptr);
  EXPECT_EQ(address_at(image(), 0x78), nullptr);
}

// The ImageInfo, the BuildRecord, 16 zero bytes and the function table lie
// in that order in one record.
TEST_P(ModuleRecords, StaticRecordOrder) {
  int64_t returned = -1;
  const std::vector<unsigned char> copy = build_record_copy(208, &returned);
  EXPECT_EQ(std::memcmp(bytes(image(), 128), copy.data(), 208), 0);
  EXPECT_TRUE(all_zero(image(), 128 + 208, 16));
  const void* registration = handler_record(1);
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(address_at(registration, 8), bytes(image(), 128 + 208 + 16));
}

TEST_P(ModuleRecords, BuildRecordCopyLeavesTheRestOfTheBuffer) {
  int64_t returned = -1;
  const std::vector<unsigned char> buffer = build_record_copy(400, &returned);
  EXPECT_EQ(returned, 0);
  for (size_t i = 208; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
}

TEST_P(ModuleRecords, BuildRecordWordsPointIntoTheBuildDescription) {
  int64_t returned = -1;
  const std::vector<unsigned char> record = build_record_copy(208, &returned);
  auto word_text = [&](int word) { return std::string(static_cast<const char*>(address_at(record.data(), 8 * word))); };
  struct Word {
    int word;
    size_t length;
    const char* exact;  // null: any text of that length
  };
  const Word texts[] = {{0, 18, nullptr}, {1, 30, nullptr}, {2, 0, ""},       {4, 4, "base"},    {5, 8, nullptr},
                        {6, 4, "base"},   {7, 19, nullptr}, {8, 0, ""},       {9, 7, "version"}, {10, 2, "::"},
                        {11, 0, ""},      {13, 0, ""},      {15, 5, nullptr}, {16, 28, nullptr}};
  // The texts lie one after another from offset 0x102 of the description.
  const unsigned char* next_text = bytes(build_description(), 0x102);
  for (const Word& expected : texts) {
    SCOPED_TRACE("word " + std::to_string(expected.word));
    EXPECT_EQ(address_at(record.data(), 8 * expected.word), next_text);
    EXPECT_EQ(word_text(expected.word).size(), expected.length);
    if (expected.exact != nullptr) {
      EXPECT_EQ(word_text(expected.word), expected.exact);
    }
    next_text += expected.length + 1;
  }
  EXPECT_EQ(next_text, bytes(build_description(), 0x102 + 139));

  EXPECT_EQ(address_at(record.data(), 8 * 12), bytes(build_description(), 0x60));
  EXPECT_EQ(word_text(12).size(), 65u);
  EXPECT_EQ(word_text(12).rfind("VYN_VERSION_HOTFIX_NUMBER=", 0), 0u);
  EXPECT_EQ(address_at(record.data(), 8 * 14), bytes(build_description(), 0xc0));
  EXPECT_EQ(word_text(14).size(), 65u);
  EXPECT_TRUE(all_zero(record.data(), 8 * 17, 8 * 9));

  // Word 16 writes the moment of word 3, in UTC.
  const std::string date = word_text(16);
  const std::optional<uint64_t> moment = build_date_seconds(date);
  ASSERT_TRUE(moment) << date;
  EXPECT_EQ(*moment, read<uint64_t>(record.data(), 8 * 3));
}

TEST_P(ModuleRecords, BuildDescriptionFields) {
  const void* description = build_description();
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(bytes(description))), 88u);
  EXPECT_TRUE(all_zero(description, 88, 8));

  const std::string hotfix = std::string("VYN_VERSION_HOTFIX_NUMBER=") + std::string(39, ' ');
  EXPECT_EQ(std::memcmp(bytes(description, 0x60), hotfix.c_str(), 66), 0);
  EXPECT_TRUE(all_zero(description, 0x60 + 66, 30));

  const std::string image_description = std::string("BLDTAG_IMAGE_DESCRIPTION=") + std::string(40, ' ');
  EXPECT_EQ(std::memcmp(bytes(description, 0xc0), image_description.c_str(), 66), 0);
}

TEST_P(ModuleRecords, ModuleDescriptorLayout) {
  const void* d = descriptor();
  EXPECT_EQ(read<uint16_t>(d, 0x00), 0);
  EXPECT_EQ(read<uint16_t>(d, 0x02), 0xFFFF);
  EXPECT_EQ(read<uint32_t>(d, 0x04), 1024u);
  EXPECT_EQ(read<uint32_t>(d, 0x08), 1024u);
  EXPECT_EQ(std::memcmp(bytes(d, 0x0c), GetParam().c_str(), 8), 0);
  EXPECT_EQ(read<uint32_t>(d, 0x14), 0u);
  EXPECT_NE(address_at(d, 0x18), nullptr);
  EXPECT_EQ(read<uint32_t>(d, 0x20), 1u);
  EXPECT_EQ(read<uint32_t>(d, 0x24), 9683u);
  EXPECT_EQ(read<uint32_t>(d, 0x2c), 15u);
}

TEST_P(ModuleRecords, FunctionTableMatchesTheTranscription) {
  const void* registration = handler_record(1);
  ASSERT_NE(registration, nullptr);
  ASSERT_EQ(read<uint32_t>(registration, 0), table().size());
  const void* registered = address_at(registration, 8);
  for (size_t i = 0; i < table().size(); ++i) {
    const Entry& expected = table()[i];
    SCOPED_TRACE(expected.name);
    const void* descriptor = bytes(registered, 40 * i);
    char name[24] = {};
    std::memcpy(name, expected.name, std::strlen(expected.name));
    EXPECT_EQ(std::memcmp(bytes(descriptor), name, 24), 0) << "name, NUL-padded to 24 bytes";
    EXPECT_EQ(read<uint16_t>(descriptor, 0x18), expected.min);
    EXPECT_EQ(read<uint16_t>(descriptor, 0x1a), expected.max);
    EXPECT_EQ(read<uint8_t>(descriptor, 0x1c), 'B');
    EXPECT_TRUE(all_zero(descriptor, 0x1d, 7));
    EXPECT_EQ(read<uint32_t>(descriptor, 0x24), expected.type_word);
  }
}

TEST(ArgumentTypeWord, DecodesThreeBitsPerArgument) {
  const uint32_t expected[] = {ARG_CHAR, ARG_CHAR, ARG_CHAR_OUT, ARG_NUMERIC, ARG_CHAR};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(argument_type(0x2392, i), expected[i]) << "argument " << i + 1;
  EXPECT_EQ(argument_type(0x12492492, 10), ARG_CHAR) << "beyond the tenth";
}

#if !defined(_WIN32)
// The addresses of the module's own functions, by name, from its symbol table.
std::map<uintptr_t, std::string> function_symbols(const std::string& path) {
  const test::CommandResult listing = test::run({"nm", "-C", "--defined-only", path});
  std::map<uintptr_t, std::string> symbols;
  std::istringstream lines(listing.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (!(fields >> address >> kind) || (kind != "t" && kind != "T")) continue;
    std::getline(fields >> std::ws, name);
    symbols[std::stoull(address, nullptr, 16)] = name.substr(0, name.find('('));
  }
  return symbols;
}

#endif

TEST_P(ModuleRecords, CallbackTableHoldsTheCallbacksInDescriptorOrder) {
  void* callbacks = handler_record(2);
  ASSERT_NE(callbacks, nullptr);
  ASSERT_EQ(host_.allocation_size(host_.allocations() - 1), 8u + 8u * table().size());
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(bytes(callbacks)[i], vyn::kAllocationFill) << "the first 8 bytes are not written";

#if defined(_WIN32)
  GTEST_SKIP() << "the callbacks' names are checked on the Linux build of the same sources";
#else
  const auto symbols = function_symbols(module_->path);
  for (size_t i = 0; i < table().size(); ++i) {
    const void* callback = address_at(callbacks, 8 + 8 * i);
    Dl_info info{};
    ASSERT_NE(dladdr(callback, &info), 0);
    const auto offset = reinterpret_cast<uintptr_t>(callback) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    const auto found = symbols.find(offset);
    ASSERT_NE(found, symbols.end()) << "callback " << i;
    EXPECT_EQ(found->second, table()[i].callback) << "callback " << i;
  }
#endif
}

TEST_P(ModuleRecords, RegistrationTableRecord) {
  const size_t before = host_.allocations();
  const void* registration = handler_record(1);
  ASSERT_NE(registration, nullptr);
  ASSERT_EQ(host_.allocations(), before + 1);
  EXPECT_EQ(host_.allocation_size(before), 16u);
  for (size_t i = 4; i < 8; ++i)
    EXPECT_EQ(bytes(registration)[i], vyn::kAllocationFill) << "bytes 4 to 7 are not written";
}

TEST_P(ModuleRecords, OtherHandlerTypesGiveNoRecord) {
  for (int32_t type : {0, 3, -1}) {
    const size_t before = host_.allocations();
    EXPECT_EQ(handler_record(type), nullptr) << "type " << type;
    EXPECT_EQ(host_.allocations(), before) << "type " << type;
  }
  EXPECT_TRUE(host_.raised_errors().empty());
}

TEST_P(ModuleRecords, FailedAllocationRaises1016Once) {
  for (int32_t type : {1, 2}) {
    vyn::Host host;
    std::string error;
    vyn::LoadedModule* module = host.load_module(test::module_path(GetParam()), &error);
    ASSERT_NE(module, nullptr) << error;
    host.fail_allocations(1);
    auto handler = module->descriptors.front()->handler;
    auto active = host.activate();
    EXPECT_EQ(handler(type), nullptr) << "type " << type;
    EXPECT_EQ(host.raised_errors(), std::vector<int32_t>{1016}) << "type " << type;
    EXPECT_NE(handler(type), nullptr) << "the next allocation works again";
  }
}

TEST_P(ModuleRecords, HandlerMayBeCalledAgainInAnyOrder) {
  void* callbacks = handler_record(2);
  void* registration = handler_record(1);
  void* again = handler_record(1);
  ASSERT_NE(callbacks, nullptr);
  ASSERT_NE(registration, nullptr);
  EXPECT_NE(registration, again) << "every call allocates a new record";
  EXPECT_EQ(address_at(registration, 8), address_at(again, 8));
}

// Each built module carries the identity the one list gives it.
TEST_P(ModuleRecords, CarriesItsOwnIdentity) {
  const ModuleIdentity* identity = nullptr;
  for (const ModuleIdentity& candidate : kModuleIdentities) {
    if (GetParam() == candidate.name) identity = &candidate;
  }
  ASSERT_NE(identity, nullptr) << GetParam() << " is not in the list of modules";
  EXPECT_EQ(read<uint32_t>(descriptor(), 0x28), identity->own_value);
  int64_t returned = -1;
  const std::vector<unsigned char> record = build_record_copy(208, &returned);
  EXPECT_STREQ(static_cast<const char*>(address_at(record.data(), 8 * 5)), identity->build_id);
}

TEST(ModuleIdentities, NamesBuildIdentifiersAndOwnValuesAreDistinct) {
  std::set<std::string> names, build_ids;
  std::set<uint32_t> own_values;
  for (const ModuleIdentity& identity : kModuleIdentities) {
    EXPECT_EQ(std::strlen(identity.name), 8u) << identity.name;
    EXPECT_EQ(std::strlen(identity.build_id), 8u) << identity.build_id;
    EXPECT_TRUE(names.insert(identity.name).second) << identity.name;
    EXPECT_TRUE(build_ids.insert(identity.build_id).second) << identity.build_id;
    EXPECT_TRUE(own_values.insert(identity.own_value).second) << identity.own_value;
  }
  EXPECT_EQ(names.size(), 10u);
}

// The host opens modules by absolute path only, so a module directory given
// relative to the current directory is made absolute first.
TEST(ModuleDirectory, RelativeDirectoryLoads) {
  vyn::Host host;
  std::vector<std::string> errors;
  const std::string relative = std::filesystem::relative(test::build_path(VYN_MODULE_DIR)).string();
  ASSERT_FALSE(std::filesystem::path(relative).is_absolute());
  EXPECT_EQ(host.load_module_directory(relative, &errors), test::built_modules().size());
  EXPECT_TRUE(errors.empty());
  ASSERT_NE(host.find_function("GITFN_VERSION"), nullptr);
  EXPECT_TRUE(std::filesystem::path(host.find_function("GITFN_VERSION")->module->path).is_absolute());
}

// All built modules loaded by one host: each name is registered once, by the
// module whose table holds it, and what makes a module's records its own
// differs between every two of them.
TEST(AllModules, OneHostRegistersEveryNameOnceWithItsOwnModule) {
  vyn::Host host;
  std::vector<std::string> errors;
  ASSERT_EQ(host.load_module_directory(VYN_MODULE_DIR, &errors), test::built_modules().size());
  EXPECT_TRUE(errors.empty()) << errors.front();

  size_t names = 0;
  std::set<std::string> module_names, build_ids;
  std::set<uint32_t> own_values;
  for (const std::string& module : test::built_modules()) {
    const ModuleCase* expected = module_case(module);
    ASSERT_NE(expected, nullptr) << module;
    for (const Entry& entry : expected->table) {
      const vyn::Function* function = host.find_function(entry.name);
      ASSERT_NE(function, nullptr) << entry.name;
      EXPECT_EQ(function->module->path, test::module_path(module)) << entry.name;
      ++names;
    }
    const vyn::LoadedModule* loaded = host.find_function(expected->table.front().name)->module;
    const void* descriptor = address_at(loaded->image, 0x70);
    module_names.insert(std::string(reinterpret_cast<const char*>(bytes(descriptor, 0x0c)), 8));
    own_values.insert(read<uint32_t>(descriptor, 0x28));
    std::vector<unsigned char> record(208);
    {
      auto active = host.activate();
      loaded->build_record(record.data());
    }
    build_ids.insert(static_cast<const char*>(address_at(record.data(), 8 * 5)));
  }
  EXPECT_EQ(module_names.size(), test::built_modules().size());
  EXPECT_EQ(build_ids.size(), test::built_modules().size());
  EXPECT_EQ(own_values.size(), test::built_modules().size());
  if (test::built_modules().size() == std::size(kModuleIdentities)) {
    EXPECT_EQ(names, 58u) << "24 GITFN_ and 34 GIT_ functions";
  }
}

// The branch merge of rvcbrnch admits a fifth, numeric argument; that of
// rvcfuncs admits four. No "git2" is found, so the call that reaches the
// callback ends after the loader's texts and leaves the result.
TEST(AllModules, OnlyTheCategoryBranchMergeTakesAFifthArgument) {
  vyn::HostSettings settings;
  settings.result_preset = test::kSentinel;
  vyn::Host host(settings);
  std::vector<std::string> errors;
  host.load_module_directory(VYN_MODULE_DIR, &errors);
  const std::vector<vyn::Value> five = {std::string("/nonexistent/vyn-records"), std::string("feature"),
                                        std::string("Name"), std::string("name@example.invalid"), 1.0};

  const vyn::CallOutcome category = host.call("GIT_BRANCH_MERGE", five);
  ASSERT_TRUE(category.dispatched) << category.error;
  EXPECT_EQ(category.result, test::kSentinel);
  EXPECT_EQ(test::log_lines(host).back(), "E:git2.dll not found.");

  const vyn::CallOutcome rvcfuncs = host.call("GITFN_MRG_BRANCH", five);
  EXPECT_FALSE(rvcfuncs.dispatched);
  const std::vector<vyn::Value> four(five.begin(), five.end() - 1);
  EXPECT_TRUE(host.call("GITFN_MRG_BRANCH", four).dispatched);
}

}  // namespace
