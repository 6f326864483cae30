// Text routines shared by the Git functions: upper-casing through the host's
// table, blank-padded comparison, joining texts into a field and writing an
// integer right-aligned. Texts are plain bytes; no character set is implied.
#pragma once

#include <cstdint>
#include <initializer_list>

// Maps every byte of a NUL-terminated text through the host's upper-casing
// table, in place. Returns the number of bytes before the NUL.
int64_t upcase_in_place(char* text);

// Compares two counted texts as unsigned bytes, the shorter one padded with
// blanks. 0 when equal; otherwise the 1-based position of the first
// difference, negative when `a` is the smaller. A null text, or a negative
// length, counts as empty.
int64_t compare_blank_padded(const char* a, int64_t a_length, const char* b, int64_t b_length);

// Whether two NUL-terminated texts are equal by compare_blank_padded, so that
// trailing blanks do not count; a null text is empty (and so is all blanks).
bool equal_blank_padded(const char* a, const char* b);

struct TextPiece {
  const char* text;
  int32_t length;
};

// Joins the pieces into a field. A size of 0 or more selects blank mode (the
// whole field takes text and the rest is blank-filled); a negative size
// selects NUL mode (the field is -size bytes, at most -size - 1 take text,
// and a NUL follows the text). A separator of 0 or more puts its low byte
// between two texts. A piece may be the field's own beginning. Returns the
// number of bytes written, the fill not counted.
int32_t join_into_field(char* field, int32_t size, int32_t separator, std::initializer_list<TextPiece> pieces);

inline constexpr uint32_t kFieldOverflow = 0x8000200d;

// Writes `value` right-aligned and blank-padded into exactly `width` bytes,
// with no terminator. When it does not fit the field is filled with '*' and
// kFieldOverflow is returned; otherwise 0.
uint32_t format_int_right_aligned(int64_t value, char* field, int32_t width);
