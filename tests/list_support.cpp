/*
 * Supplies the text helpers, the runner for tables of GET cases, and a model of the diff list's
 * content built from git's patch text. expected_diff_contents reads the patch line by line into
 * FileFragments sections, one per "diff --git" line, keyed by the new-side path. joined then
 * renders each section as comma-separated fragment strings, starting with the file header.
 * Sections of the same path are concatenated in patch order.
 */
#include "tests/list_support.h"

namespace test {

// split leaves an empty last part after a final '\n', which is dropped: "a\nb\n" gives {"a", "b"}
// and "" gives {}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Empty parts are kept and the result always has at least one part: "a,,b" gives {"a", "", "b"},
// and "" gives {""}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Only spaces are removed; tabs and line ends stay.
std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The 'x' fill shows afterwards how much of the variable a call wrote.
vyn::OutputVariable variable(int64_t capacity) { return vyn::OutputVariable{capacity, 'x'}; }

bool output_untouched(const vyn::CallOutcome& outcome) {
  return outcome.output_lengths.size() == 1 && outcome.output_lengths[0] == 0;
}

// SCOPED_TRACE tags each failure with its attribute and index. A written output is expected at
// full capacity, and at(0) throws rather than reading past a missing output.
void expect_get_cases(
    const std::vector<GetCase>& cases,
    const std::function<vyn::CallOutcome(double index, const std::string& attribute, int64_t capacity)>& get) {
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.attribute + " at " + std::to_string(c.index));
    const vyn::CallOutcome outcome = get(c.index, c.attribute, c.capacity);
    EXPECT_EQ(outcome.return_code, 0);
    EXPECT_EQ(outcome.result, c.result);
    if (c.output.empty()) {
      EXPECT_TRUE(output_untouched(outcome));
    } else {
      EXPECT_EQ(outcome.outputs.at(0), c.output);
      EXPECT_EQ(outcome.output_lengths.at(0), c.capacity);
    }
  }
}

namespace {

// The type and the value are inserted as given, with no escaping.
std::string fragment(const std::string& type, const std::string& value) {
  return "{\"type\":\"" + type + "\", \"value\":\"" + value + "\"}";
}

// The file's fragments in order; the file header is one fragment of all the
// header lines.
struct FileFragments {
  std::string header;
  std::vector<std::pair<std::string, std::string>> lines;  // type, value
};

// After a line without a line end, libgit2 prints the note as a fragment of
// its own that says which side lacks the line end.
void add_no_newline_note(FileFragments& file) {
  auto& [type, value] = file.lines.back();
  value.pop_back();  // the line end the note stands for
  const std::string note_type = type == "addition"   ? "old_file_has_lf_at_end_new_doesnt"
                                : type == "deletion" ? "old_file_has_no_lf_at_end_new_does"
                                                     : "no_lf_at_end_of_both_files";
  file.lines.emplace_back(note_type, "\n\\ No newline at end of file\n");
}

// The header fragment comes first, then each line's fragment, separated by commas.
std::string joined(const FileFragments& file) {
  std::string content = fragment("file_header", file.header);
  for (const auto& [type, value] : file.lines) {
    content += ',';
    content += fragment(type, value);
  }
  return content;
}

}  // namespace

std::map<std::string, std::string> expected_diff_contents(const std::string& patch) {
  // A file whose kind changed has two sections, the deletion and then the
  // addition.
  std::map<std::string, std::vector<FileFragments>> files;
  FileFragments* file = nullptr;
  bool in_header = false;
  for (const std::string& line : lines_of(patch)) {
    const std::string text = line + "\n";
    // Each "diff --git" line starts a new section, even for a path already seen, so a file whose
    // kind changed gets its two sections in order.
    if (line.starts_with("diff --git ")) {
      // The new-side path: "diff --git a/<path> b/<path>".
      const std::string path = line.substr(line.find(" b/") + 3);
      file = &files[path].emplace_back();
      file->header = text;
      in_header = true;
    } else if (in_header && !line.starts_with("@@") && !line.starts_with("Binary files ")) {
      file->header += text;
    } else if (line.starts_with("@@")) {
      in_header = false;
      file->lines.emplace_back("hunk_header", text);
    } else if (line.starts_with("Binary files ")) {
      in_header = false;
      file->lines.emplace_back("binary", text);
    } else if (line == "\\ No newline at end of file") {
      add_no_newline_note(*file);
    } else if (line[0] == ' ') {
      file->lines.emplace_back("context", text.substr(1));
    } else {
      // Any other line counts as a deletion unless it starts with '+'.
      file->lines.emplace_back(line[0] == '+' ? "addition" : "deletion", text);
    }
  }
  std::map<std::string, std::string> contents;
  for (const auto& [path, sections] : files) {
    for (const FileFragments& section : sections) {
      std::string& content = contents[path];
      content += (content.empty() ? "" : ",") + joined(section);
    }
  }
  return contents;
}

}  // namespace test
