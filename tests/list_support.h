// What the tests of the object lists share: repositories shaped with the git
// command line, rvcfuncs loaded into a host, and the diff content that the
// git command line's patch stands for.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

namespace test {

// Runs git in the repository with a fixed identity; throws when it fails.
// Returns what it printed.
std::string git(const std::string& repository, const std::vector<std::string>& arguments);
// Feeds a fast-import stream to git in the repository.
void fast_import(const std::string& repository, const std::string& stream);
// The output of `git rev-parse <revision>`, without the line end.
std::string rev_parse(const std::string& repository, const std::string& revision);

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);
std::string without_trailing_blanks(std::string text);

// A host with rvcfuncs loaded and the real "git2" in the system location (no
// loader notes), its results preset to kSentinel.
class RvcfuncsHost {
 public:
  static vyn::HostSettings settings();
  explicit RvcfuncsHost(vyn::HostSettings host_settings = settings());

  // Calls a function and throws when the host refuses the call.
  vyn::CallOutcome call(const std::string& name, const std::vector<vyn::Value>& arguments);
  // The log since the last call of take_log(), then cleared.
  std::vector<std::string> take_log();

  vyn::Host host;
};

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
// notes as libgit2 prints them.
std::map<std::string, std::string> expected_diff_contents(const std::string& patch);

}  // namespace test
