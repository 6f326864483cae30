// GoogleMock matchers for the log as log_lines gives it.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "tests/support.h"

namespace test {

// The start of libgit2's error as the modules report it.
inline constexpr char kGitErrorStart[] = "E:Return code from GIT is (";

// A line that reports libgit2's error.
inline ::testing::Matcher<const std::string&> is_git_error() { return ::testing::StartsWith(kGitErrorStart); }
// A line that reports libgit2's error, with `text` in its message.
inline ::testing::Matcher<const std::string&> is_git_error(const std::string& text) {
  return ::testing::AllOf(is_git_error(), ::testing::HasSubstr(text));
}

// A log of libgit2's error and nothing else.
inline ::testing::Matcher<const Lines&> only_a_git_error() { return ::testing::ElementsAre(is_git_error()); }
inline ::testing::Matcher<const Lines&> only_a_git_error(const std::string& text) {
  return ::testing::ElementsAre(is_git_error(text));
}

}  // namespace test
