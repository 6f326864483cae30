// The text forms the vynhost program reads and prints: script lines split into
// words the way a shell would, numbers, and output data made printable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

struct SplitLine {
  std::vector<std::string> words;
  std::string error;  // empty when the line split cleanly; else no words
};

// Words are separated by blanks. Double quotes group a word and take \" and
// \\ as escapes (any other backslash stays); single quotes take everything
// literally; outside quotes a backslash takes the next character literally.
// Quoted and plain pieces that touch make one word, so "" is an empty word.
SplitLine split_script_line(std::string_view line);

// Blank lines and lines whose first non-blank character is '#'.
bool is_blank_or_comment(std::string_view line);

// The whole word must be a decimal number (an optional leading '+' allowed).
std::optional<double> parse_number(std::string_view word);

// The shortest text that reads back as the same double: 0, -2, 7.5, 1e+21.
std::string format_number(double value);

// Escapes '"', '\\' and control characters (as \n, \t, \r or \xHH) so that
// data printed between double quotes stays on one line and unambiguous.
std::string escape_data(std::string_view data);

}  // namespace vyn
