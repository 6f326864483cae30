/*
 * Tests the text routines of frame/text.h: upcasing through a case table the host supplies,
 * blank-padded comparison checked against a byte-by-byte reference, joining pieces into a
 * fixed-size field, and right-aligned integer formatting. The file defines the host_context and
 * host_services globals. host_context points at a context whose upcase_table maps a–z onto A–Z,
 * and one test swaps that pointer for a while. Each output test presets its buffer, plus eight
 * guard bytes, to '~' and compares the whole buffer. Any byte written past the field, or any byte
 * left unwritten inside it, then shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frame/host.h"
#include "frame/text.h"

namespace {

using CaseTable = std::array<uint8_t, 256>;

// Maps the letters from..from+25 onto to..to+25; every other byte to itself.
constexpr CaseTable shift_letters(char from, char to) {
  // Starts as the identity table, so bytes outside the letters map to themselves.
  CaseTable table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<uint8_t>(byte);
  // For example, shift_letters('a', 'A') sets the entry for 'd' (100) to 'D' (68).
  for (int letter = 0; letter < 26; ++letter) table[from + letter] = static_cast<uint8_t>(to + letter);
  return table;
}

constexpr CaseTable kUpperCasing = shift_letters('a', 'A');
constexpr CaseTable kLowerCasing = shift_letters('A', 'a');

// Sets only upcase_table and leaves every other member zeroed. The table must outlive the context;
// the constexpr tables here are static.
constexpr HostContext context_with(const CaseTable& table) {
  HostContext context{};
  context.upcase_table = table.data();
  return context;
}

// Non-const because host_context, a pointer to a non-const context, is set to its address.
HostContext upper_casing_context = context_with(kUpperCasing);

}  // namespace

// The global the routines read; UpcaseInPlace.FollowsTheTableTheHostHoldsNow shows it is read
// again at each call.
HostContext* host_context = &upper_casing_context;
HostServices* host_services = nullptr;

namespace {

// Preset into every output buffer: a byte none of the routines writes here.
constexpr char kSentinel = '~';
// Guard bytes after each field; a write past the field changes one of them.
constexpr size_t kGuard = 8;

// A field of `size` bytes followed by guard bytes, all preset to kSentinel.
std::vector<char> preset_field(size_t size) { return std::vector<char>(size + kGuard, kSentinel); }

// What a preset field must hold afterwards: `field`, then the guard untouched.
std::string field_then_guard(const std::string& field) { return field + std::string(kGuard, kSentinel); }

// Keeps every byte, including NULs and the guard, so comparisons see the whole buffer.
std::string contents(const std::vector<char>& buffer) { return std::string(buffer.begin(), buffer.end()); }

// ---------------------------------------------------------------------------

TEST(UpcaseInPlace, MapsEveryByteUpToTheNul) {
  // count is the number of bytes mapped before the first NUL. "ab\0cd" gives 2 and leaves "cd" as
  // it was. "Mixed-case 9z" is 13 bytes plus 0x80 and 0xff, giving 15. The table maps both high
  // bytes to themselves.
  struct Case {
    std::string text;
    std::string expected;
    int64_t count;
  };
  const Case cases[] = {
      {std::string(""), std::string(""), 0},
      {std::string("head"), std::string("HEAD"), 4},
      {std::string("Mixed-case 9z\x80\xff"), std::string("MIXED-CASE 9Z\x80\xff"), 15},
      {std::string("ab\0cd", 5), std::string("AB\0cd", 5), 2},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(upcase_in_place(text.data()), c.count) << c.text;
    EXPECT_EQ(text, c.expected);
  }
}

// With the lowering table "Head" becomes "head". Restoring saved before the second call returns
// later tests to the upper table, and EXPECT rather than ASSERT ensures the restore runs even
// after a failure.
TEST(UpcaseInPlace, FollowsTheTableTheHostHoldsNow) {
  HostContext lower_casing_context = context_with(kLowerCasing);
  HostContext* const saved = host_context;
  char text[] = "Head";

  host_context = &lower_casing_context;
  upcase_in_place(text);
  EXPECT_STREQ(text, "head");

  host_context = saved;
  upcase_in_place(text);
  EXPECT_STREQ(text, "HEAD");
}

// ---------------------------------------------------------------------------

// The comparison as its definition reads: the shorter text padded with
// blanks, compared one unsigned byte at a time.
int64_t padded_reference(const char* a, int64_t a_length, const char* b, int64_t b_length) {
  // A null text counts as empty whatever its length.
  if (a == nullptr) a_length = 0;
  if (b == nullptr) b_length = 0;
  const int64_t longest = a_length > b_length ? a_length : b_length;
  for (int64_t i = 0; i < longest; ++i) {
    const unsigned char from_a = i < a_length ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char from_b = i < b_length ? static_cast<unsigned char>(b[i]) : ' ';
    // Returns the 1-based position of the first difference, negative when a's byte is smaller. For
    // "AB" against "ABC", position 3 compares the pad blank (32) with 'C' (67), giving -3.
    if (from_a != from_b) return from_a < from_b ? -(i + 1) : i + 1;
  }
  return 0;
}

// Both texts live in blocks of exactly their length, so that a sanitizer
// build sees any read beyond them.
testing::AssertionResult matches_reference(const std::vector<char>& a, const std::vector<char>& b) {
  const auto a_length = static_cast<int64_t>(a.size());
  const auto b_length = static_cast<int64_t>(b.size());
  const int64_t expected = padded_reference(a.data(), a_length, b.data(), b_length);
  const int64_t actual = compare_blank_padded(a.data(), a_length, b.data(), b_length);
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "a=\"" << contents(a) << "\" b=\"" << contents(b) << "\": " << actual
                                     << ", expected " << expected;
}

constexpr int kLongestText = 40;

// Equal, varied, non-blank bytes; the high ones catch a signed comparison.
std::vector<char> varied_text(int length) {
  std::vector<char> text(static_cast<size_t>(length));
  // Every fifth byte is 0xc0 or above, the rest are letters, and none is a blank. Two texts of any
  // lengths therefore share their common prefix, and padding never hides a difference.
  for (int i = 0; i < length; ++i) text[i] = static_cast<char>(i % 5 == 4 ? 0xc0 + i : 'a' + i % 26);
  return text;
}

// For "key\t" against "key", position 4 compares tab (9) with the pad blank (32), giving -4.
// "\xff" against "\x01" compares unsigned bytes, giving +1. In the last row b counts as empty, so
// 'A' meets a blank at position 1, giving +1.
TEST(CompareBlankPadded, SignAndPositionOfTheFirstDifference) {
  struct Case {
    const char* a;
    int64_t a_length;
    const char* b;
    int64_t b_length;
    int64_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {"ABC", 3, "ABC   ", 6, 0},  {"ABC   ", 6, "ABC", 3, 0},
      {"ABC", 3, "ABD", 3, -3},     {"ABD", 3, "ABC", 3, 3},
      {"AB", 2, "ABC", 3, -3},      {"ABC", 3, "AB", 2, 3},
      {nullptr, 0, "   ", 3, 0},    {"   ", 3, nullptr, 0, 0},
      {nullptr, 0, "", 0, 0},       {"", 0, nullptr, 0, 0},
      {"key\t", 4, "key", 3, -4},   {"key", 3, "key\t", 4, 4},
      {"\xff", 1, "\x01", 1, 1},    {"\x01", 1, "\xff", 1, -1},
      // A negative length counts as 0: nothing before the text is read.
      {"ABC", -1, "", 0, 0},        {"", 0, "ABC", -4, 0},
      {"ABC", -2, "   ", 3, 0},     {"ABC", 3, "ABC", -3, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(compare_blank_padded(c.a, c.a_length, c.b, c.b_length), c.expected)
        << '"' << (c.a ? c.a : "(null)") << "\" against \"" << (c.b ? c.b : "(null)") << '"';
  }
}

// Texts are NUL-terminated: trailing blanks are ignored, but leading blanks, case and a trailing
// tab all count.
TEST(EqualBlankPadded, NulTerminatedTextsWithoutTheirTrailingBlanks) {
  EXPECT_TRUE(equal_blank_padded("HEAD", "HEAD  "));
  EXPECT_TRUE(equal_blank_padded("   ", ""));
  EXPECT_TRUE(equal_blank_padded(nullptr, "  "));
  EXPECT_FALSE(equal_blank_padded("HEAD", "head"));
  EXPECT_FALSE(equal_blank_padded(" HEAD", "HEAD"));
  EXPECT_FALSE(equal_blank_padded("a\t", "a"));
}

TEST(CompareBlankPadded, FirstDifferenceInTheCommonPartAgreesWithTheReference) {
  // Pairs straddling the blank, the sign bit and the byte range.
  const std::pair<char, char> differences[] = {
      {' ', '!'}, {'!', ' '}, {'\x7f', '\x80'}, {'\x80', '\x7f'}, {'\0', '\xff'}, {'\xff', '\0'}, {'A', 'a'},
  };
  // Every pair of lengths from 1 to 40, a difference at every common position, and each pair of
  // differing bytes.
  for (int a_length = 1; a_length <= kLongestText; ++a_length) {
    for (int b_length = 1; b_length <= kLongestText; ++b_length) {
      const int common = a_length < b_length ? a_length : b_length;
      for (int at = 0; at < common; ++at) {
        for (const auto& [from_a, from_b] : differences) {
          std::vector<char> a = varied_text(a_length);
          std::vector<char> b = varied_text(b_length);
          a[at] = from_a;
          b[at] = from_b;
          // A later difference the other way must not decide the result.
          if (at + 3 < common) {
            // The swapped pair three bytes later would give the opposite sign if it were chosen
            // instead of the first difference.
            a[at + 3] = from_b;
            b[at + 3] = from_a;
          }
          ASSERT_TRUE(matches_reference(a, b));
        }
      }
    }
  }
}

// Texts share their common part, and the longer text's tail is blank except for one byte at `at`.
// The tail bytes sit on both sides of the blank: tab and 0x1f below it, 0x21 above.
TEST(CompareBlankPadded, TailOfTheLongerTextAgreesWithTheReference) {
  const char tail_bytes[] = {' ', '\t', '\x1f', '\x21', 'A', '\x80', '\xff'};
  for (int a_length = 0; a_length <= kLongestText; ++a_length) {
    for (int b_length = 0; b_length <= kLongestText; ++b_length) {
      const int common = a_length < b_length ? a_length : b_length;
      const int longest = a_length + b_length - common;
      // `at == longest` leaves the whole tail blank.
      for (int at = common; at <= longest; ++at) {
        for (const char tail_byte : tail_bytes) {
          std::vector<char> a = varied_text(a_length);
          std::vector<char> b = varied_text(b_length);
          std::vector<char>& longer = a_length > b_length ? a : b;
          // Blanks the tail first, so only the byte set at `at` (and the one after it) can differ
          // from padding.
          std::fill(longer.begin() + common, longer.end(), ' ');
          if (at < longest) longer[at] = tail_byte;
          // A later non-blank of the other sign must not decide the result.
          if (at + 1 < longest) longer[at + 1] = tail_byte < ' ' ? 'z' : '\x01';
          ASSERT_TRUE(matches_reference(a, b));
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------

size_t field_bytes(int32_t size) { return static_cast<size_t>(size < 0 ? -static_cast<int64_t>(size) : size); }

// expected_field is every byte of the field, with kSentinel where nothing is written.
struct JoinCase {
  const char* name;
  int32_t size;
  int32_t separator;
  std::initializer_list<TextPiece> pieces;
  std::string expected_field;  // every byte of the field; kSentinel where nothing is written
  int32_t written;
};

TEST(JoinIntoField, FillsTheFieldAndWritesNothingBeyondIt) {
  using namespace std::string_literals;
  // A positive size blank-fills the rest and returns the text bytes only; "refs/heads/dev" in 15
  // returns 14. A negative size writes at most |size|−1 bytes, a NUL, and nothing after it; -8
  // with "abcd" leaves "abcd\0~~~". Separators count in the result. A piece of length 0 or less is
  // skipped along with its separator. Only the low byte of 0x32c, 0x2c, is used as the separator:
  // the comma in the expected field.
  const JoinCase cases[] = {
      {"blank mode, room to spare", 15, -1, {{"refs/heads/", 11}, {"dev", 3}}, "refs/heads/dev ", 14},
      {"blank mode, cut", 5, -1, {{"refs/heads/", 11}, {"dev", 3}}, "refs/", 5},
      {"blank mode, empty field", 0, -1, {{"ab", 2}}, "", 0},
      {"blank mode, no pieces", 3, -1, {}, "   ", 0},
      {"pieces of length 0 or less", 6, -1, {{"ab", 2}, {"zz", 0}, {"zz", -1}, {"cd", 2}}, "abcd  ", 4},
      {"NUL mode, cut", -6, -1, {{"refs/heads/", 11}, {"dev", 3}}, "refs/\0"s, 5},
      {"NUL mode, room to spare", -8, -1, {{"ab", 2}, {"cd", 2}}, "abcd\0~~~"s, 4},
      {"NUL mode, no room", -1, -1, {{"ab", 2}}, "\0"s, 0},
      {"separator, exact fit", 8, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd,ef", 8},
      {"separator takes the last byte", 6, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd,", 6},
      {"text takes the last byte", 5, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd", 5},
      {"separator, last text cut", 7, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd,e", 7},
      {"separator, blank fill", 10, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd,ef  ", 8},
      {"separator, NUL mode", -7, ',', {{"ab", 2}, {"cd", 2}, {"ef", 2}}, "ab,cd,\0"s, 6},
      {"separator is the low byte", 5, 0x32c, {{"ab", 2}, {"cd", 2}}, "ab,cd", 5},
      {"separator around an empty piece", 6, ',', {{"ab", 2}, {"", 0}, {"cd", 2}}, "ab,cd ", 5},
  };
  for (const JoinCase& c : cases) {
    std::vector<char> buffer = preset_field(field_bytes(c.size));
    EXPECT_EQ(join_into_field(buffer.data(), c.size, c.separator, c.pieces), c.written) << c.name;
    EXPECT_EQ(contents(buffer), field_then_guard(c.expected_field)) << c.name;
  }
}

// The first piece points at the field's own start, so the join copies "content" onto itself before
// appending. With size 10 the appended text is cut to "content+mo".
TEST(JoinIntoField, AppendsToTheTextAlreadyInTheField) {
  using namespace std::string_literals;
  struct Case {
    int32_t size;
    std::string expected_field;
    int32_t written;
  };
  const Case cases[] = {
      {16, "content+more    ", 12},
      {-16, "content+more\0~~~"s, 12},
      {10, "content+mo", 10},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer = preset_field(field_bytes(c.size));
    std::memcpy(buffer.data(), "content", 7);
    EXPECT_EQ(join_into_field(buffer.data(), c.size, -1, {{buffer.data(), 7}, {"+more", 5}}), c.written) << c.size;
    EXPECT_EQ(contents(buffer), field_then_guard(c.expected_field)) << c.size;
  }
}

// ---------------------------------------------------------------------------

TEST(FormatIntRightAligned, WritesExactlyTheWidth) {
  // Writes exactly `width` bytes, right-aligned with blanks, and returns 0. When the digits and
  // sign do not fit, the field is filled with '*' and kFieldOverflow returned; INT64_MIN needs all
  // 20 bytes. A width of 0 or less writes nothing and reports overflow.
  struct Case {
    int64_t value;
    int32_t width;
    std::string expected_field;
    uint32_t result;
  };
  const Case cases[] = {
      {0, 3, "  0", 0},
      {-5, 2, "-5", 0},
      {-120, 6, "  -120", 0},
      {1234567890, 20, "          1234567890", 0},
      {INT32_MAX, 10, "2147483647", 0},
      {INT32_MIN, 11, "-2147483648", 0},
      {INT32_MIN, 20, "         -2147483648", 0},
      {2147484648, 20, "          2147484648", 0},
      {INT64_MAX, 20, " 9223372036854775807", 0},
      {INT64_MIN, 20, "-9223372036854775808", 0},
      {-5, 1, "*", kFieldOverflow},
      {123456, 5, "*****", kFieldOverflow},
      {INT32_MAX, 9, "*********", kFieldOverflow},
      {INT32_MIN, 10, "**********", kFieldOverflow},
      {INT64_MIN, 19, "*******************", kFieldOverflow},
      {7, 0, "", kFieldOverflow},
      {7, -3, "", kFieldOverflow},
  };
  for (const Case& c : cases) {
    // Sized from the expected field, so for a width of 0 or less the buffer is only guard bytes
    // and any write shows.
    std::vector<char> buffer = preset_field(c.expected_field.size());
    EXPECT_EQ(format_int_right_aligned(c.value, buffer.data(), c.width), c.result) << c.value << " in " << c.width;
    EXPECT_EQ(contents(buffer), field_then_guard(c.expected_field)) << c.value << " in " << c.width;
  }
}

}  // namespace
