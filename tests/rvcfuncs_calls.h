// A stand-in host with rvcfuncs loaded and the real "git2" module where the
// loader looks first, so that a call's log holds only its own texts.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/git_repo.h"
#include "tests/support.h"

namespace test {

using Lines = std::vector<std::string>;
using Args = std::vector<vyn::Value>;

class RvcfuncsCalls {
 public:
  // `hidden`: entry points the "git2" module pretends not to offer.
  explicit RvcfuncsCalls(std::set<std::string, std::less<>> hidden = {});

  // Calls a function by name with a fresh log; the result starts at
  // kSentinel.
  vyn::CallOutcome call(std::string_view name, const std::vector<vyn::Value>& arguments);
  // Calls a callback that rvcfuncs does not register (the module code is linked
  // into the test), every argument a character or numeric value.
  vyn::CallOutcome call_callback(HostCallback callback, const std::vector<vyn::Value>& arguments);

  // The log of the last call, as log_lines gives it.
  std::vector<std::string> log() const { return log_lines(host_); }
  vyn::Host& host() { return host_; }

 private:
  vyn::Host host_;
};

// A fixture: a fresh repository and a host to call the functions on it.
class RepositoryTest : public ::testing::Test {
 protected:
  RepositoryTest() : repo(scratch / "repo") {}
  // Calls the function with the repository's directory as argument 1.
  vyn::CallOutcome call_on_repository(std::string_view function, std::vector<vyn::Value> arguments) {
    arguments.insert(arguments.begin(), repo.path());
    return calls.call(function, arguments);
  }
  ScratchDir scratch;
  GitRepo repo;
  RvcfuncsCalls calls;
};

// A character argument written as a literal.
inline std::string text(const char* value) { return value; }

// Whether a log text is libgit2's error as the module reports it.
bool is_git_error(const std::string& line);
// Whether the log holds libgit2's error and nothing else.
::testing::AssertionResult only_a_git_error(const std::vector<std::string>& log);

// Settings with the real "git2" module at the system location.
vyn::HostSettings settings_with_git2_in_system_location();

}  // namespace test
