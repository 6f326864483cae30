// The diff output to a file (GIT_DIFF_TO_FILE), which only a category
// module registers: its callback linked into the test and called against a
// stand-in host, on diff lists the same linked code builds.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/gitfn.h"
#include "tests/list_support.h"

extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace {

using Lines = std::vector<std::string>;
using test::kSentinel;

// Type words as a descriptor gives them: c character, n numeric, o output.
uint32_t type_word(const std::string& letters) {
  uint32_t word = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    const uint32_t code = letters[i] == 'n' ? ARG_NUMERIC : letters[i] == 'o' ? ARG_CHAR_OUT : ARG_CHAR;
    word |= code << (3 * i);
  }
  return word;
}

class DiffToFile : public ::testing::Test {
 protected:
  DiffToFile() : host(test::RvcfuncsHost::settings()) {
    {
      auto active = host.activate();
      pmx_main(host.context(), 0);
    }
    test::make_repository(repository);
    first = test::rev_parse(repository, "HEAD");
    test::write_file(scratch / "repository/a.txt", "a \"quoted\" line\n");
    test::write_file(scratch / "repository/b.txt", "b\n");
    test::git(repository, {"add", "."});
    test::git(repository, {"commit", "-q", "-m", "two files"});
    second = test::rev_parse(repository, "HEAD");
  }
  // The lists live in the linked code, beyond this host: the test leaves
  // none behind.
  ~DiffToFile() override { call(gitDiffFree, "ccc", {repository, first, second}); }

  vyn::CallOutcome call(HostCallback callback, const std::string& letters, const std::vector<vyn::Value>& values) {
    vyn::CallOutcome outcome = host.call_callback(callback, type_word(letters), values);
    if (!outcome.dispatched) throw std::runtime_error(outcome.error);
    return outcome;
  }
  vyn::CallOutcome to_file(double index, const std::string& commit1, const std::string& path) {
    return call(gitDiffToFile, "ncccc", {index, repository, commit1, second, path});
  }
  std::string content(double index) {
    const vyn::CallOutcome got =
        call(gitDiffGet, "ncccco", {index, repository, first, second, std::string("DIFF_CONTENT"), test::variable()});
    return test::without_trailing_blanks(got.outputs.at(0));
  }

  test::ScratchDir scratch;
  std::string repository = scratch / "repository";
  std::string written = scratch / "diff.out";
  std::string first;
  std::string second;
  vyn::Host host;
};

TEST_F(DiffToFile, WritesTheEntryAsOneRecord) {
  ASSERT_EQ(call(gitDiff, "ccc", {repository, first, second}).result, 2);
  for (double index : {1.0, 2.0}) {
    const vyn::CallOutcome outcome = to_file(index, first, written);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.return_code, 0);
    EXPECT_EQ(test::read_file(written), content(index));
  }
  EXPECT_EQ(host.file_calls(), (Lines{"assign", "open", "write", "close", "assign", "open", "write", "close"}));
  EXPECT_TRUE(test::log_lines(host).empty());
}

TEST_F(DiffToFile, FindsTheListWhateverTheCaseOfTheIds) {
  ASSERT_EQ(call(gitDiff, "ccc", {repository, first, second}).result, 2);
  std::string upper = first;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(to_file(2, upper + "  ", written).result, 0);
  EXPECT_EQ(test::read_file(written), content(2));
}

TEST_F(DiffToFile, WithoutAListFailsNamingGitDiff) {
  const vyn::CallOutcome outcome = to_file(1, first, written);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.return_code, 0);
  EXPECT_EQ(test::log_lines(host), Lines{"E:Could not find any diff objects. Run GIT_DIFF between two commits prior "
                                         "to obtaining data from diff objects."});
  EXPECT_TRUE(host.file_calls().empty());
}

TEST_F(DiffToFile, AnIndexThatNamesNoEntryFailsWithoutWriting) {
  ASSERT_EQ(call(gitDiff, "ccc", {repository, first, second}).result, 2);
  for (double index : {0.0, -1.0, 3.0}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(to_file(index, first, written).result, -1);
  }
  EXPECT_TRUE(host.file_calls().empty());
  EXPECT_FALSE(test::exists(written));
}

TEST_F(DiffToFile, AFailedStepOfTheFileSequenceFailsTheCall) {
  ASSERT_EQ(call(gitDiff, "ccc", {repository, first, second}).result, 2);
  constexpr int32_t kFailure = -77;
  const struct {
    const char* step;
    vyn::FileServiceCodes codes;
    Lines calls;
  } cases[] = {
      {"assign", {.assign = kFailure}, {"assign"}},
      {"open", {.open = kFailure}, {"assign", "open"}},
      // A file that was opened is closed after a failed write too.
      {"write", {.write = kFailure}, {"assign", "open", "write", "close"}},
      {"close", {.close = kFailure}, {"assign", "open", "write", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    vyn::Host failing(test::RvcfuncsHost::settings());
    {
      auto active = failing.activate();
      pmx_main(failing.context(), 0);
    }
    failing.inject_file_codes(c.codes);
    const vyn::CallOutcome outcome =
        failing.call_callback(gitDiffToFile, type_word("ncccc"), {1.0, repository, first, second, written});
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(failing.file_calls(), c.calls);
    EXPECT_EQ(failing.reported_codes(), std::vector<int32_t>{kFailure});
  }
  auto active = host.activate();
  pmx_main(host.context(), 0);
}

TEST_F(DiffToFile, RefusesAPathWithANulByteAndNeedsATask) {
  ASSERT_EQ(call(gitDiff, "ccc", {repository, first, second}).result, 2);
  EXPECT_EQ(to_file(1, first, written + std::string(1, '\0') + ".txt").result, -1);
  EXPECT_EQ(test::log_lines(host), Lines{"E:The output file path contains a NUL byte."});
  host.set_no_task(true);
  EXPECT_EQ(to_file(1, first, written).result, -1);
  EXPECT_TRUE(host.file_calls().empty());
  EXPECT_FALSE(test::exists(written));
}

}  // namespace
