#include "frame/text.h"

#include <bit>
#include <cstring>

#include "frame/services.h"

int64_t upcase_in_place(char* text) {
  int64_t count = 0;
  for (; text[count] != '\0'; ++count) {
    // The host may swap its table between calls, so it is never cached.
    text[count] = static_cast<char>(host_context->upcase_table[static_cast<unsigned char>(text[count])]);
  }
  return count;
}

namespace {

constexpr unsigned char kBlank = ' ';
constexpr uint64_t kEightBlanks = 0x2020202020202020;

uint64_t load_eight(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Index (0 to 7) of the first byte in which two little-endian words differ;
// `difference` is their XOR and is not zero.
int64_t first_differing_byte(uint64_t difference) { return std::countr_zero(difference) / 8; }

int64_t difference_at(const char* a, const char* b, int64_t index) {
  const bool a_smaller = static_cast<unsigned char>(a[index]) < static_cast<unsigned char>(b[index]);
  return a_smaller ? -(index + 1) : index + 1;
}

// Index of the first byte of text[from, length) that is not a blank, or -1.
int64_t first_non_blank(const char* text, int64_t from, int64_t length) {
  int64_t index = from;
  for (; index + 8 <= length; index += 8) {
    const uint64_t difference = load_eight(text + index) ^ kEightBlanks;
    if (difference != 0) return index + first_differing_byte(difference);
  }
  for (; index < length; ++index) {
    if (static_cast<unsigned char>(text[index]) != kBlank) return index;
  }
  return -1;
}

}  // namespace

int64_t compare_blank_padded(const char* a, int64_t a_length, const char* b, int64_t b_length) {
  // A null text is empty, and so is a negative length.
  if (a == nullptr || a_length < 0) a_length = 0;
  if (b == nullptr || b_length < 0) b_length = 0;
  const int64_t common = a_length < b_length ? a_length : b_length;

  int64_t index = 0;
  for (; index + 8 <= common; index += 8) {
    const uint64_t difference = load_eight(a + index) ^ load_eight(b + index);
    if (difference != 0) return difference_at(a, b, index + first_differing_byte(difference));
  }
  for (; index < common; ++index) {
    if (a[index] != b[index]) return difference_at(a, b, index);
  }

  // The shorter text reads as blanks from here on, so a tail byte is
  // weighed against a blank.
  if (a_length > common) {
    const int64_t at = first_non_blank(a, common, a_length);
    if (at < 0) return 0;
    return static_cast<unsigned char>(a[at]) < kBlank ? -(at + 1) : at + 1;
  }
  if (b_length > common) {
    const int64_t at = first_non_blank(b, common, b_length);
    if (at < 0) return 0;
    return static_cast<unsigned char>(b[at]) > kBlank ? -(at + 1) : at + 1;
  }
  return 0;
}

bool equal_blank_padded(const char* a, const char* b) {
  return compare_blank_padded(a, a != nullptr ? static_cast<int64_t>(std::strlen(a)) : 0, b,
                              b != nullptr ? static_cast<int64_t>(std::strlen(b)) : 0) == 0;
}

int32_t join_into_field(char* field, int32_t size, int32_t separator, std::initializer_list<TextPiece> pieces) {
  const bool nul_mode = size < 0;
  // -(size + 1) rather than -size - 1: the smallest size must not overflow.
  int32_t room = nul_mode ? -(size + 1) : size;
  int32_t written = 0;

  const TextPiece* const end = pieces.end();
  for (const TextPiece* piece = pieces.begin(); piece != end && room > 0; ++piece) {
    if (piece->length <= 0) continue;
    const int32_t taken = piece->length < room ? piece->length : room;
    // A piece may be the field's own beginning, copied onto itself.
    std::memmove(field + written, piece->text, static_cast<size_t>(taken));
    written += taken;
    room -= taken;
    if (separator >= 0 && room > 0 && piece + 1 != end) {
      field[written++] = static_cast<char>(separator);
      --room;
    }
  }

  if (nul_mode) {
    field[written] = '\0';
  } else {
    std::memset(field + written, kBlank, static_cast<size_t>(room));
  }
  return written;
}

namespace {

// Enough for the sign and nineteen digits of any int64.
constexpr int kLongestInt64 = 20;

// Writes the decimal text of `value` so that it ends just before `end`;
// returns its length.
int decimal_ending_at(int64_t value, char* end) {
  // Negated as unsigned: the smallest int64 has no 64-bit opposite.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* first = end;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  return static_cast<int>(end - first);
}

}  // namespace

uint32_t format_int_right_aligned(int64_t value, char* field, int32_t width) {
  if (width <= 0) return kFieldOverflow;
  char text[kLongestInt64];
  const int length = decimal_ending_at(value, text + kLongestInt64);
  if (length > width) {
    std::memset(field, '*', static_cast<size_t>(width));
    return kFieldOverflow;
  }
  const int32_t padding = width - length;
  std::memset(field, kBlank, static_cast<size_t>(padding));
  std::memcpy(field + padding, text + kLongestInt64 - length, static_cast<size_t>(length));
  return 0;
}
