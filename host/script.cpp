/*
 * Splits a script line into words by shell-like rules for blanks, single quotes, double quotes and
 * backslashes, and turns numbers and data into text and back. split_script_line walks the line
 * once and hands each quote or backslash to a reader, which appends to the current word and
 * returns where to go on. An unclosed quote or a trailing backslash gives an error and no words.
 * Quoted parts join the unquoted text next to them into one word, so a'b c'd reads as the single
 * word "ab cd".
 */
#include "host/script.h"

#include <charconv>
#include <cstdio>

namespace vyn {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool is_blank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// Each reader starts just after the opening character, appends what it reads
// to `word` and returns the position after the closing one, or npos when the
// line ends first.
size_t read_single_quoted(std::string_view line, size_t start, std::string& word) {
  const size_t end = line.find('\'', start);
  if (end == std::string_view::npos) return end;
  word.append(line.substr(start, end - start));
  return end + 1;
}

size_t read_double_quoted(std::string_view line, size_t start, std::string& word) {
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == '"') return i + 1;
    const bool escape = line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\');
    if (escape) ++i;
    word.push_back(line[i]);
  }
  return std::string_view::npos;
}

size_t read_escaped(std::string_view line, size_t start, std::string& word) {
  if (start >= line.size()) return std::string_view::npos;
  word.push_back(line[start]);
  return start + 1;
}

}  // namespace

SplitLine split_script_line(std::string_view line) {
  SplitLine split;
  std::string word;
  bool in_word = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      // in_word, not an empty word, decides whether to push, so '' yields one empty word.
      if (in_word) split.words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      i = read_single_quoted(line, i + 1, word);
      if (i == std::string_view::npos) split.error = "a single quote is not closed";
    } else if (c == '"') {
      i = read_double_quoted(line, i + 1, word);
      if (i == std::string_view::npos) split.error = "a double quote is not closed";
    } else if (c == '\\') {
      i = read_escaped(line, i + 1, word);
      if (i == std::string_view::npos) split.error = "the line ends in a backslash";
    } else {
      word.push_back(c);
      ++i;
    }
    // On error, the words gathered so far are dropped.
    if (!split.error.empty()) return SplitLine{{}, split.error};
  }
  if (in_word) split.words.push_back(std::move(word));
  return split;
}

bool is_blank_or_comment(std::string_view line) {
  const size_t first = line.find_first_not_of(kBlanks);
  return first == std::string_view::npos || line[first] == '#';
}

std::optional<double> parse_number(std::string_view word) {
  // from_chars refuses a '+' of its own accord; a sign after it stays refused.
  if (word.size() > 1 && word.front() == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
  double value = 0.0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  // The whole word must be read, so "5x" and an empty word are both refused.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string format_number(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // Without a format, to_chars writes the shortest text that reads back to the same double; a
  // failure gives "?".
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string escape_data(std::string_view data) {
  std::string escaped;
  escaped.reserve(data.size());
  for (const char c : data) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      escaped += hex;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace vyn
