// The module frame linked into the test program and started against a
// stand-in host: service stubs, argument reading, output write-back, host
// return codes, the file output sequence and password decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

#include "frame/host.h"
#include "tests/support.h"

// Tests the module frame's helpers directly. The fixture activates a vyn::Host and calls pmx_main
// with its context, which stores host_context and host_services for every helper to use. Tests
// then call the service stubs, the argument readers over a RawArguments block, output write-back,
// host_rc_succeeded, write_text_to_file and decode_password. They check what the host records:
// table use flags, log lines, raised and reported codes, file calls, and pool counts and misuse. A
// test that needs a different host makes its own Host, activates it and calls pmx_main again,
// because the helpers reach only the last started context.
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

class Frame : public ::testing::Test {
 protected:
  // active_ is declared after host_, so the host is activated before pmx_main stores its context
  // in the constructor body.
  Frame() : active_(host_.activate()) { pmx_main(host_.context(), 0); }

  vyn::Host host_{test::settings_with_git2_at_install_path()};
  vyn::Host::Activation active_;
};

TEST_F(Frame, StartKeepsTheContextAndServices) {
  EXPECT_EQ(host_context, host_.context());
  EXPECT_EQ(host_services, host_.context()->services);
}

// ---------------------------------------------------------------------------
// Service stubs.

struct StubCase {
  // The host service table whose use flag the call must set.
  const char* name;
  uint32_t table;
  // Runs before the flags are cleared, so its own service calls are not counted against the stub.
  std::function<void(vyn::Host&)> prepare;
  std::function<void()> call;
};

TEST_F(Frame, EveryStubSetsTheFlagOfItsTable) {
  // The current task's file services, passed as the file argument to assign and open.
  void* task_files = host_context->current_task->file_services;
  HostFile* file = nullptr;
  HostPool* pool = host_pool_create("stub test");
  const FileOpenRequest request{2, 2, 0, {}};
  // An 8-byte file reference, blank-filled before each assign.
  char reference[8];
  // The close stub needs a file that was really assigned and opened, so this runs as its prepare
  // step.
  auto open_a_file = [&](vyn::Host&) {
    std::memset(reference, ' ', 8);
    ASSERT_EQ(host_file_assign(reference, task_files, "        ", "/dev/null", 9, 0), 0);
    ASSERT_EQ(host_file_open(&file, reference, task_files, &request), 0);
  };
  const StubCase cases[] = {
      {"host_message", 39, nullptr, [] { host_message("%3znote %d", 1); }},
      {"host_format_buffer", 39, nullptr,
       [] {
         char buffer[4];
         host_format_buffer(buffer, 4, "%d", 12);
       }},
      {"host_file_assign", 39, nullptr,
       [&] {
         std::memset(reference, ' ', 8);
         host_file_assign(reference, task_files, "        ", "/dev/null", 9, 0);
       }},
      {"host_report_rc", 39, nullptr, [] { host_report_rc(nullptr, 5); }},
      {"host_file_open", 39, nullptr,
       [&] {
         HostFile* none = nullptr;
         // The reference was never assigned, yet the call must still set table 39's flag, whatever
         // the open returns.
         host_file_open(&none, "NOSUCHRF", task_files, &request);
       }},
      {"host_file_close", 39, open_a_file, [&] { host_file_close(file); }},
      {"host_raise_error", 39, nullptr, [] { host_raise_error(1016, 0); }},
      {"host_load_service_table", 0, nullptr, [] { host_load_service_table(0x20204, "VYNQELT ", 2); }},
      {"host_decode", 516, [](vyn::Host& host) { host.load_decode_table(); },
       [&] {
         void* block = nullptr;
         int64_t length = 0;
         // The decode table is loaded in prepare, so only the decode call's own use of table 516
         // is checked.
         host_decode(pool, "VYNPW:YWJj", 10, &block, &length);
       }},
  };
  for (const StubCase& stub : cases) {
    SCOPED_TRACE(stub.name);
    if (stub.prepare) stub.prepare(host_);
    host_.clear_table_use_flags();
    stub.call();
    // Of tables 0, 39 and 516, only the stub's own table may show a flag.
    for (uint32_t table : {0u, 39u, 516u}) EXPECT_EQ(host_.table_use_flag(table), table == stub.table ? 1 : 0) << table;
  }
}

TEST_F(Frame, StubsPassTheirArgumentsThrough) {
  // HOST_NOTE logs its formatted text after "N:", and HOST_ERROR logs its text after "E:".
  HOST_NOTE("Libgit2 version %d.%d.%d", 1, 5, 1);
  HOST_ERROR("Unable to open local repository '%s'.", "/r");
  EXPECT_EQ(test::log_lines(host_),
            (std::vector<std::string>{"N:Libgit2 version 1.5.1", "E:Unable to open local repository '/r'."}));
  host_raise_error(1016, 0);
  EXPECT_EQ(host_.raised_errors(), std::vector<int32_t>{1016});

  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Width 7 and "abcdefg" into a capacity of 5: the call returns 5 and writes "abcde" with no NUL,
  // so bytes 5 to 7 keep their '#'.
  EXPECT_EQ(host_format_buffer(buffer, 5, "%*s", 7, "abcdefg"), 5);
  EXPECT_EQ(std::string(buffer, 8), "abcde###") << "nothing past the capacity, no terminator";
}

// ---------------------------------------------------------------------------
// Arguments.

// An argument block as the host lays it out.
class RawArguments {
 public:
  // The block is sized for 10 slots by host_arg_list_size, counted in 8-byte words so it is
  // aligned. The count is set separately, so slots beyond the count can still hold values, as the
  // optional-arguments test needs.
  explicit RawArguments(int32_t count) : block_(host_arg_list_size(10) / 8, 0) { list()->count = count; }
  HostArgList* list() { return reinterpret_cast<HostArgList*>(block_.data()); }
  // Positions start at 1, as the callbacks number them; slot index is position - 1.
  void set(int position, void* value) { host_arg_slots(list())[position - 1].value = value; }

 private:
  std::vector<uint64_t> block_;
};

TEST_F(Frame, NumericArgumentsTruncateTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  const struct {
    double value;
    int32_t expected;
  } cases[] = {{-2.7, -2},       {3.9, 3},          {0.9, 0},          {-0.9, 0},          {1.0, 1},
               {nan, 0},         {inf, INT32_MAX},  {-inf, INT32_MIN}, {3e9, INT32_MAX},   {-3e9, INT32_MIN},
               {2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN}};
  // clang-format on
  for (const auto& c : cases) {
    double value = c.value;
    RawArguments arguments(1);
    arguments.set(1, &value);
    // Values truncate toward zero and clamp to the int32 range: -2.7 gives -2, 2147483647.9 gives
    // INT32_MAX, -3e9 gives INT32_MIN, and NaN gives 0.
    EXPECT_EQ(integer_argument(arguments.list(), 1), c.expected) << c.value;
    // numeric_argument returns the double unchanged; NaN is accepted through isnan because NaN
    // never compares equal.
    EXPECT_TRUE(numeric_argument(arguments.list(), 1) == c.value || std::isnan(c.value));
  }
}

TEST_F(Frame, CharacterArgumentLengths) {
  // clang-format off
  const struct {
    int64_t capacity;
    int64_t length;
    int32_t expected;
  } cases[] = {
      {10, 3, 3},   {10, 0, 0},   {10, -1, 0},  // negative: the empty text
      {4, 9, 4},                                  // never past the capacity
      {10, 0x100000003, 3},                       // a signed 32-bit count
      {10, 0xFFFFFFFF, 0},                        // that is -1
      {-5, 3, 0},
  };
  // clang-format on
  char data[16] = "0123456789";
  for (const auto& c : cases) {
    // The length is read as a signed 32-bit count and then kept between 0 and the capacity. So
    // 0x100000003 gives 3, 0xFFFFFFFF gives -1 and so 0, and a negative capacity gives 0.
    HostCharValue value{c.capacity, c.length, data};
    RawArguments arguments(1);
    arguments.set(1, &value);
    const CharArgument argument = char_argument(arguments.list(), 1);
    EXPECT_EQ(argument.length, c.expected) << "capacity " << c.capacity << " length " << c.length;
    // The argument points at the host's bytes; nothing is copied.
    EXPECT_EQ(argument.data, data);
  }
}

TEST_F(Frame, ArgumentPassedFollowsTheCount) {
  RawArguments arguments(2);
  // argument_passed is true only for positions up to the count.
  EXPECT_TRUE(argument_passed(arguments.list(), 1));
  EXPECT_TRUE(argument_passed(arguments.list(), 2));
  EXPECT_FALSE(argument_passed(arguments.list(), 3));
  EXPECT_EQ(argument_count(arguments.list()), 2);
}

TEST_F(Frame, CopiedArgumentsAreTerminatedAndFreed) {
  HostPool* pool = host_pool_create("copy test");
  char data[] = "abcXYZ";
  {
    PoolBlock copy;
    EXPECT_STREQ(copy.copy(pool, CharArgument{data, 3}), "abc");
    // One block is live while the first copy is in scope; a zero-length copy still gives a
    // terminated empty text.
    EXPECT_EQ(host_.pool_counts().blocks, 1u);
    PoolBlock empty;
    EXPECT_STREQ(empty.copy(pool, CharArgument{data, 0}), "");
  }
  // Leaving the scope frees both blocks, and the pool reports no misuse.
  EXPECT_EQ(host_.pool_counts().blocks, 0u);
  EXPECT_TRUE(host_.pool_misuse().empty());
}

// A pool of the test's own that sees each block as it is freed.
struct WatchingPool : HostPool {
  // Filled by pool_free, which casts the HostPool back to WatchingPool and records each block's
  // first 6 bytes before freeing it.
  std::vector<std::string> freed;
};

TEST_F(Frame, SecretBlocksAreWipedBeforeTheyAreFreed) {
  WatchingPool pool;
  pool.pool_alloc = [](HostPool*, uint64_t size, uint64_t) -> void* { return std::malloc(size); };
  pool.pool_free = [](HostPool* self, void* block) {
    auto* watching = static_cast<WatchingPool*>(self);
    watching->freed.emplace_back(static_cast<char*>(block), 6);
    std::free(block);
  };
  char secret[] = "hunter";
  {
    // Locals are destroyed in reverse order, so plain is freed first and shows "hunter". password
    // is freed second, and its bytes are already all zero because hold_secret made the block wipe
    // itself before it is freed.
    PoolBlock password;
    password.copy(&pool, CharArgument{secret, 6});
    password.hold_secret();
    PoolBlock plain;
    plain.copy(&pool, CharArgument{secret, 6});
  }
  ASSERT_EQ(pool.freed.size(), 2u);
  EXPECT_EQ(pool.freed[0], "hunter") << "a plain copy is freed as it is";
  EXPECT_EQ(pool.freed[1], std::string(6, '\0')) << "the secret is wiped first";
}

// ---------------------------------------------------------------------------
// Output write-back.

struct WriteBackCase {
  int64_t capacity;
  const char* text;
  const char* expected;
  // The length the variable must hold afterwards: the capacity, or 0 for a zero capacity.
  int64_t expected_length;
};

const WriteBackCase kWriteBackCases[] = {
    {0, "abc", "", 0},        // keeps its data
    {5, "ab", "ab   ", 5},    // shorter: blanks follow, never lead
    {3, "abc", "abc", 3},     // equal
    {2, "abcd", "ab", 2},     // longer: cut
    {3, "hello", "hel", 3},   // cut, not widened to the text
    {4, nullptr, "    ", 4},  // absent text: empty
    {4, "", "    ", 4},
};

// data is filled with '~' and the length preset to 77, so any byte or length the write-back leaves
// alone shows. For example, capacity 5 with "ab" must give "ab   " and length 5.
void check_write_back(const WriteBackCase& c) {
  SCOPED_TRACE(c.text != nullptr ? c.text : "(absent)");
  char data[16];
  std::memset(data, '~', sizeof data);
  HostCharValue variable{c.capacity, 77, data};
  write_output_variable(&variable, c.text);
  EXPECT_EQ(std::string(data, static_cast<size_t>(c.capacity)), c.expected);
  EXPECT_EQ(variable.length, c.expected_length);
  // Bytes past the capacity must stay '~': the write-back never goes beyond its variable.
  for (size_t i = static_cast<size_t>(c.capacity); i < sizeof data; ++i) ASSERT_EQ(data[i], '~') << "byte " << i;
}

TEST_F(Frame, OutputVariablesAreTheTextThenBlanksToTheirCapacity) {
  for (const WriteBackCase& c : kWriteBackCases) check_write_back(c);
}

// A host whose formatter ends the text with a NUL when there is room.
TEST(FrameWithTerminatingFormatter, OutputVariablesAreTheTextThenBlanksAllTheSame) {
  vyn::HostSettings settings;
  // This formatter writes a NUL when there is room, and write-back must still blank-pad, so no NUL
  // may end up inside the variable.
  settings.format_writes_terminator = true;
  vyn::Host host(settings);
  auto active = host.activate();
  pmx_main(host.context(), 0);
  char probe[4] = {'x', 'x', 'x', 'x'};
  // The probe confirms that this host's formatter really terminates: "ab" into 4 bytes returns 2
  // and puts a NUL at index 2.
  ASSERT_EQ(host_format_buffer(probe, 4, "%s", "ab"), 2);
  ASSERT_EQ(probe[2], '\0') << "the formatter does write a terminator";
  for (const WriteBackCase& c : kWriteBackCases) check_write_back(c);
}

// ---------------------------------------------------------------------------
// Optional arguments and copies into the call's pool.

TEST_F(Frame, OptionalArgumentsBeyondTheCountAreAbsentAndNeverRead) {
  double number = 7.9;
  char data[] = "abc";
  HostCharValue text{3, 3, data};
  RawArguments arguments(2);
  arguments.set(1, &text);
  arguments.set(2, &number);
  // Slot 3 points at a value the callback must not read.
  arguments.set(3, reinterpret_cast<void*>(uintptr_t{0x10}));
  ASSERT_TRUE(optional_char_argument(arguments.list(), 1).has_value());
  EXPECT_EQ(optional_char_argument(arguments.list(), 1)->length, 3);
  // 7.9 truncates to 7, as with integer_argument.
  EXPECT_EQ(optional_integer_argument(arguments.list(), 2), 7);
  EXPECT_FALSE(optional_char_argument(arguments.list(), 3).has_value());
  EXPECT_FALSE(optional_integer_argument(arguments.list(), 3).has_value());
}

TEST_F(Frame, CopiesAreTerminatedUpperCasedOrDecodedAsAsked) {
  HostPool* pool = host_pool_create("copies");
  char mixed[] = "Soft  xyz";
  char encoded[] = "VYNPW:YWJj";
  char plain[] = "hunter2";
  {
    const PoolBlock text = copy_text(pool, CharArgument{mixed, 6});
    // copy_text keeps the inner blanks: 6 bytes of "Soft  xyz" give "Soft  ", length 6.
    EXPECT_STREQ(text.data(), "Soft  ");
    EXPECT_EQ(text.length(), 6);
    const PoolBlock upper = copy_upcased(pool, CharArgument{mixed, 4});
    EXPECT_STREQ(upper.data(), "SOFT");
    const PoolBlock decoded = copy_password(pool, CharArgument{encoded, 10});
    EXPECT_STREQ(decoded.data(), "abc");
    EXPECT_EQ(decoded.length(), 3);
    // The block for a password copy is 4 × 10 argument bytes + 1 = 41, whatever length the decoded
    // text has.
    EXPECT_EQ(decoded.size(), 41u) << "four times the argument's length, and a terminator";
    const PoolBlock as_it_is = copy_password(pool, CharArgument{plain, 7});
    EXPECT_STREQ(as_it_is.data(), "hunter2") << "a password not in the encoded form is used unchanged";
    const PoolBlock empty = copy_password(pool, CharArgument{plain, 0});
    EXPECT_STREQ(empty.data(), "");
    PoolBlock moved = copy_text(pool, CharArgument{mixed, 2});
    PoolBlock target = std::move(moved);
    // A moved-from PoolBlock tests false and frees nothing, so only target frees the block.
    EXPECT_FALSE(moved);
    EXPECT_STREQ(target.data(), "So");
  }
  // Every copy is freed exactly once when the scope ends, including the moved one.
  EXPECT_EQ(host_.pool_counts().blocks, 0u) << "every copy is freed, once";
  EXPECT_TRUE(host_.pool_misuse().empty());
}

// ---------------------------------------------------------------------------
// Host return codes.

TEST_F(Frame, ReturnCodeRule) {
  // clang-format off
  const struct {
    int32_t code;
    // succeeded: host_rc_succeeded's result; reported: whether the code reaches the host's
    // reported codes.
    bool succeeded;
    bool reported;
  } cases[] = {
      {0, true, false},
      {5, true, true},
      {-1, false, true},
      {0x801, true, false},
      {0x00400801, true, false},  // masks to 0x801
      {0x7FC00801, true, false},
      {static_cast<int32_t>(0x80000801), false, true},  // the sign bit survives the mask
      {0x802, true, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each case gets a fresh host, so reported_codes holds only this case's code.
    vyn::Host host;
    auto active = host.activate();
    pmx_main(host.context(), 0);
    EXPECT_EQ(host_rc_succeeded(c.code), c.succeeded) << std::hex << c.code;
    EXPECT_EQ(host.reported_codes(), c.reported ? std::vector<int32_t>{c.code} : std::vector<int32_t>{})
        << std::hex << c.code;
  }
}

// ---------------------------------------------------------------------------
// File output.

TEST_F(Frame, FileOutputWritesOneRecordThroughEitherWritePath) {
  test::ScratchDir scratch;
  for (bool file_table : {true, false}) {
    // The host is switched between its own file table and the inner writer, and both write paths
    // must give the same single record.
    host_.use_file_table(file_table);
    const std::string path = scratch / (file_table ? "own-table" : "inner-writer");
    const std::string text = "{\"type\":\"add\",\"value\":\"x\"}";
    // The path is passed with its length; nothing after it counts.
    const std::string padded = path + "IGNORED";
    // Only path.size() bytes of the path count, so the "IGNORED" suffix never reaches the file
    // name.
    EXPECT_TRUE(write_text_to_file(padded.c_str(), static_cast<int32_t>(path.size()), text.c_str(),
                                   static_cast<int32_t>(text.size())));
    EXPECT_EQ(test::read_file(path), text);
  }
  EXPECT_EQ(host_.file_calls(),
            (std::vector<std::string>{"assign", "open", "write", "close", "assign", "open", "write", "close"}));
}

// Each failing step's own code is reported; a failed open ends the sequence,
// while after a failed write the file is still closed.
TEST_F(Frame, FileOutputReportsEachFailedStepAndClosesAfterAFailedWrite) {
  test::ScratchDir scratch;
  const std::vector<std::string> all = {"assign", "open", "write", "close"};
  const struct {
    const char* label;
    vyn::FileServiceCodes codes;
    bool succeeded;
    // calls is a prefix length of all: 1 means only assign ran, 4 means the whole sequence.
    size_t calls;  // how many of assign, open, write, close ran
    std::vector<int32_t> reported;
  } cases[] = {
      {"assign fails", {-31, 0, 0, 0}, false, 1, {-31}},
      {"open fails", {0, -32, 0, 0}, false, 2, {-32}},
      {"write fails, close still runs", {0, 0, -33, 0}, false, 4, {-33}},
      {"write and close fail", {0, 0, -33, -34}, false, 4, {-33, -34}},
      {"close fails", {0, 0, 0, -34}, false, 4, {-34}},
      {"positive codes are reported, not failures", {7, 8, 9, 10}, true, 4, {7, 8, 9, 10}},
      {"quiet codes are neither", {0x801, 0x00400801, 0, 0}, true, 4, {}},
  };
  // A fresh host per case keeps injected codes and recorded calls apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vyn::Host host;
    auto active = host.activate();
    pmx_main(host.context(), 0);
    host.inject_file_codes(c.codes);
    const std::string path = scratch / "out";
    // Only negative codes make the write fail; positive codes are reported yet it succeeds; quiet
    // codes are neither.
    EXPECT_EQ(write_text_to_file(path.c_str(), static_cast<int32_t>(path.size()), "text", 4), c.succeeded);
    EXPECT_EQ(host.file_calls(), std::vector<std::string>(all.begin(), all.begin() + c.calls));
    EXPECT_EQ(host.reported_codes(), c.reported);
  }
}

TEST_F(Frame, FileOutputNeedsACurrentTask) {
  // Two ways of having no task: the host has no current task, or the task lacks its task record.
  const std::function<void(vyn::Host&)> no_task[] = {
      [](vyn::Host& host) { host.set_no_task(true); },
      [](vyn::Host& host) { host.set_task_record(false); },
  };
  for (const auto& take_task_away : no_task) {
    vyn::Host host;
    auto active = host.activate();
    pmx_main(host.context(), 0);
    take_task_away(host);
    // With either, write_text_to_file returns false before any file service is called.
    EXPECT_FALSE(write_text_to_file("/dev/null", 9, "text", 4));
    EXPECT_TRUE(host.file_calls().empty()) << "no file service is called without a task";
  }
}

// ---------------------------------------------------------------------------
// Password decoding.

struct Password {
  explicit Password(const std::string& encoded) : length(static_cast<int32_t>(encoded.size())) {
    // The block is 4 × the encoded length + 1, as copy_password allocates, followed by eight '#'
    // guard bytes. For a 10-byte input, that is 41 + 8 = 49 bytes.
    buffer.assign(4 * encoded.size() + 1 + 8, '#');  // the block, then guard bytes
    std::memcpy(buffer.data(), encoded.data(), encoded.size());
  }
  // The first length bytes of the buffer, so after a decode it is the decoded text.
  std::string text() const { return std::string(buffer.data(), static_cast<size_t>(length)); }
  std::vector<char> buffer;
  // The length is read and written by decode_password: it is the encoded length in, and the
  // decoded length out on success.
  int32_t length;
};

TEST_F(Frame, DecodesTheHostsEncodedForm) {
  Password password("VYNPW:YWJj");
  const std::vector<char> before = password.buffer;
  EXPECT_EQ(decode_password(password.buffer.data(), &password.length), 0);
  EXPECT_EQ(password.length, 3);
  EXPECT_EQ(password.text(), "abc");
  // The decoded "abc" fills bytes 0 to 2. The rest of the original 10 input bytes, 3 to 9, are
  // zeroed, and every byte from 10 on is unchanged.
  for (size_t i = 3; i < 10; ++i) EXPECT_EQ(password.buffer[i], '\0') << "byte " << i;
  EXPECT_TRUE(std::equal(before.begin() + 10, before.end(), password.buffer.begin() + 10));

  EXPECT_TRUE(host_.decode_table_loaded());
  // Decoding loads the decode table and creates a pool named ZVYNDEC, which is deleted before the
  // call returns.
  EXPECT_EQ(host_.pools_created().back(), "ZVYNDEC");
  EXPECT_EQ(host_.pool_counts().pools, 0u) << "the decoding pool is deleted";
  EXPECT_TRUE(host_.pool_misuse().empty());
}

TEST_F(Frame, UndecodablePasswordsStayAsTheyAre) {
  const struct {
    const char* encoded;
    // Injected return code of the host decoder; nullopt leaves the host's normal behaviour.
    std::optional<int> host_code;
    // Injected text the decoder hands back, in place of the real decoding.
    std::optional<std::string> host_text;
    std::optional<int64_t> host_length;  // what the decoder says it gave
    int32_t expected;
  } cases[] = {
      {"plain", std::nullopt, std::nullopt, std::nullopt, kPasswordNotDecoded},  // not in the encoded form: -1
      {"VYNPW:YWJj", -1, std::nullopt, std::nullopt, kPasswordNotDecoded},
      {"VYNPW:YWJj", 7, std::nullopt, std::nullopt, 7},                              // the host's own code
      {"ab", std::nullopt, std::string(9, 'x'), std::nullopt, kPasswordNotDecoded},  // no room for a terminator
      {"ab", std::nullopt, std::string(""), std::nullopt, 0},                        // nothing decoded: nothing changes
      // A negative length: refused, and the block freed without a wipe that
      // would run far past its end.
      {"VYNPW:YWJj", std::nullopt, std::nullopt, -5, kPasswordNotDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // All three injections are set on every case, so nothing from an earlier case carries over.
    host_.inject_decode_code(c.host_code);
    host_.inject_decoded_text(c.host_text);
    host_.inject_decoded_length(c.host_length);
    Password password(c.encoded);
    const std::vector<char> before = password.buffer;
    EXPECT_EQ(decode_password(password.buffer.data(), &password.length), c.expected);
    // In every case the length stays the encoded length, and at 1027 the buffer stays byte for
    // byte as it was.
    EXPECT_EQ(password.length, static_cast<int32_t>(std::strlen(c.encoded)));
    EXPECT_EQ(password.buffer, before);
    // The decoding pool is deleted even when decoding is refused.
    EXPECT_EQ(host_.pool_counts().pools, 0u);
    EXPECT_TRUE(host_.pool_misuse().empty());
  }
}

TEST_F(Frame, DecodedTextMayFillTheBlock) {
  // The block for "ab" is 9 bytes, so 8 characters fit with room for a terminator.
  host_.inject_decoded_text(std::string(8, 'x'));
  Password password("ab");
  EXPECT_EQ(decode_password(password.buffer.data(), &password.length), 0);
  EXPECT_EQ(password.text(), std::string(8, 'x'));
  // The buffer has 17 bytes: the 8 decoded characters fill indices 0 to 7, and the last nine,
  // indices 8 to 16, must still hold '#'.
  EXPECT_EQ(std::string(password.buffer.end() - 9, password.buffer.end()), "#########") << "nothing past the block";
}

}  // namespace
