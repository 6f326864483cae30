// Calls of rvcfuncs on a repository the test makes: a fixture with the
// repository and a module host in which the real "git2" module is found at
// once, so that a call's log holds only its own texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/git_repo.h"
#include "tests/log_matchers.h"
#include "tests/module_host.h"
#include "tests/support.h"

namespace test {

using Args = std::vector<vyn::Value>;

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
  ModuleHost calls;
};

// A character argument written as a literal.
inline std::string text(const char* value) { return value; }

}  // namespace test
