// What the tests of the object lists share: the text helpers, the GET calls
// of a table of cases, and the diff content that the git command line's
// patch stands for. With it come the git command line, the module host and
// the log matchers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/git_repo.h"
#include "tests/log_matchers.h"
#include "tests/module_host.h"
#include "tests/support.h"

namespace test {

std::vector<std::string> lines_of(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);
std::string without_trailing_blanks(std::string text);

// An output variable of this capacity, filled with 'x' before the call.
vyn::OutputVariable variable(int64_t capacity = 256);
// The call left its only output variable as the host passed it.
bool output_untouched(const vyn::CallOutcome& outcome);
// A GET call of a table of cases: an entry, an attribute and the capacity of
// the variable, then what the call leaves: the variable's text at full
// capacity (empty: the variable untouched) and the result (kSentinel: not
// written).
struct GetCase {
  double index;
  std::string attribute;
  int64_t capacity;
  std::string output;
  double result = kSentinel;
};
// Runs every case through `get`; each returns 0 to the host.
void expect_get_cases(
    const std::vector<GetCase>& cases,
    const std::function<vyn::CallOutcome(double index, const std::string& attribute, int64_t capacity)>& get);

// The diff content the list holds for each file of a `git diff` patch, by
// the new-side path: the printed lines as fragments, with the end-of-file
// notes as libgit2 prints them; the two sections of a file whose kind
// changed one after the other.
std::map<std::string, std::string> expected_diff_contents(const std::string& patch);

}  // namespace test
