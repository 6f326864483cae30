// GITFN_DIFF, GITFN_DIFF_GET, GITFN_DIFF_FREE and GITFN_DIFF_IDX_F through
// the stand-in host and rvcfuncs.so, checked against `git diff`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/list_support.h"

namespace {

using test::kSentinel;
using test::Lines;

// The exact log line GET writes when no list exists under any key; it is compared whole, so its
// wording must stay byte for byte.
const std::string kNoList =
    "E:Could not find any diff objects. Run GITFN_DIFF between two commits prior to obtaining diff objects.";
// Capacity of GET's output variable, above the 5,000,000 mark, so that any cut seen in
// DIFF_CONTENT comes from the module and not from the variable.
constexpr int64_t kWholeContent = 6'000'000;

// Each test gets a fresh scratch directory, a repository made inside it and its own module host,
// so no list built by GITFN_DIFF survives into another test.
class DiffFixture : public ::testing::Test {
 protected:
  DiffFixture() { test::make_repository(repository); }

  std::string git(const std::vector<std::string>& arguments) { return test::git_output(repository, arguments); }
  // Joins the same "repository" directory that the repository member names, so the files written
  // land in the work tree.
  std::string path(const std::string& file) { return scratch / ("repository/" + file); }
  // Stages every change, deletions included, and returns the new HEAD id so that tests can name
  // both commits by id.
  std::string commit_all(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
    return test::rev_parse(repository, "HEAD");
  }

  // The call is keyed by repository, commit1 and commit2, and returns the number of entries in the
  // list it built, as a double.
  vyn::CallOutcome diff(const std::string& commit1, const std::string& commit2) {
    return rvcfuncs.call("GITFN_DIFF", {repository, commit1, commit2});
  }
  // The index is a double because the tests pass fractional and negative values; capacity sets the
  // size of the output variable that GET fills.
  vyn::CallOutcome get(double index, const std::string& commit1, const std::string& commit2,
                       const std::string& attribute, int64_t capacity = kWholeContent) {
    return rvcfuncs.call("GITFN_DIFF_GET", {index, repository, commit1, commit2, attribute, test::variable(capacity)});
  }
  // For a GET that succeeds: return code 0, the result left at the sentinel, and the output with
  // the blank padding up to capacity stripped.
  std::string value(int index, const std::string& commit1, const std::string& commit2, const std::string& attribute) {
    const vyn::CallOutcome outcome = get(index, commit1, commit2, attribute);
    EXPECT_EQ(outcome.return_code, 0);
    EXPECT_EQ(outcome.result, kSentinel) << "GET never writes its result";
    return test::without_trailing_blanks(outcome.outputs.at(0));
  }
  void expect_entries_as_git_lists(const std::string& before, const std::string& after);

  // The declaration order is needed: scratch is built before repository, whose initializer reads
  // it.
  test::ScratchDir scratch;
  std::string repository = scratch / "repository";
  test::ModuleHost rvcfuncs;
};

// git's patch as libgit2 prints it: git ends the "---" and "+++" lines of a
// path with a blank in it with a tab, libgit2 does not. The files of the
// tests hold no tab.
std::string without_tabs_at_line_ends(std::string patch) {
  // Each pass searches from the start again and drops the tab of one "\t\n", so "a b\t\nx\t\n"
  // becomes "a b\nx\n" after two passes.
  for (size_t at; (at = patch.find("\t\n")) != std::string::npos;) patch.erase(at, 1);
  return patch;
}

// Two commits whose diff holds every kind of printed line.
class DiffList : public DiffFixture {
 protected:
  // In path order the five changed files are added.txt, gone.txt, image.bin, newline.txt and
  // quotes.txt, so they are entries 1 to 5; the tests below rely on this.
  DiffList() {
    test::write_file(path("quotes.txt"), "say \"hi\"\nkeep\nold \\ line\n");
    test::write_file(path("newline.txt"), "a\nb\n");
    test::write_file(path("gone.txt"), "going\n");
    first = commit_all("first");
    test::write_file(path("quotes.txt"), "say \"hi\"\nkeep\nnew \\ line\n");
    test::write_file(path("newline.txt"), "a\nb");
    std::filesystem::remove(path("gone.txt"));
    // The length 8 is needed because the bytes hold NULs; built from the literal alone, the string
    // would stop at the first one.
    test::write_file(path("image.bin"), std::string("\x89PNG\0\0\x01\x02", 8));
    test::write_file(path("added.txt"), "one\ntwo\n");
    second = commit_all("second");
  }

  std::string first;
  std::string second;
};

TEST_F(DiffList, ContentsMatchGitDiffByteForByte) {
  const std::map<std::string, std::string> expected =
      test::expected_diff_contents(git({"diff", "--no-color", first, second}));
  // Maps the status letter of --name-status to the type word that GET returns.
  const std::map<char, std::string> types = {{'A', "ADDED"}, {'D', "DELETED"}, {'M', "MODIFIED"}};
  const Lines name_status = test::lines_of(git({"diff", "--name-status", first, second}));
  // With the setup above git lists 5 files, and the result must be exactly 5.0.
  ASSERT_EQ(diff(first, second).result, static_cast<double>(name_status.size()));
  // A DIFF that succeeds logs nothing.
  EXPECT_TRUE(rvcfuncs.take_log().empty());

  for (size_t i = 0; i < name_status.size(); ++i) {
    // Drops the status letter and the tab, so "M\tquotes.txt" gives "quotes.txt".
    const std::string file = name_status[i].substr(2);
    SCOPED_TRACE(file);
    const int index = static_cast<int>(i) + 1;
    EXPECT_EQ(value(index, first, second, "FILE"), file) << "in the order of the patch";
    EXPECT_EQ(value(index, first, second, "DIFF_TYPE"), types.at(name_status[i][0]));
    EXPECT_EQ(value(index, first, second, "DIFF_CONTENT"), expected.at(file));
  }

  // The fragments as they stand, raw, with no escaping.
  const std::string quotes = value(5, first, second, "DIFF_CONTENT");
  // quotes.txt is entry 5. Its quotes and backslashes appear unescaped inside "value", and each
  // line's own newline stays before the closing quote.
  EXPECT_NE(quotes.find(R"(,{"type":"context", "value":"say "hi")"
                        "\n\"}"),
            std::string::npos);
  // A changed line gives a deletion record and then an addition record, each value keeping its '-'
  // or '+' prefix.
  EXPECT_NE(quotes.find(R"(,{"type":"deletion", "value":"-old \ line)"
                        "\n\"}"
                        R"(,{"type":"addition", "value":"+new \ line)"
                        "\n\"}"),
            std::string::npos);
  EXPECT_TRUE(quotes.ends_with("\n\"}"));
  // newline.txt is entry 4. Its last addition has no newline, and a separate record carries git's
  // "No newline at end of file" marker.
  const std::string newline = value(4, first, second, "DIFF_CONTENT");
  EXPECT_TRUE(newline.ends_with(R"(,{"type":"addition", "value":"+b"})"
                                R"(,{"type":"old_file_has_lf_at_end_new_doesnt", "value":")"
                                "\n\\ No newline at end of file\n\"}"));
  // image.bin is entry 3. It has a header record and a binary record, but no line records.
  const std::string image = value(3, first, second, "DIFF_CONTENT");
  EXPECT_TRUE(image.starts_with(R"({"type":"file_header", "value":"diff --git a/image.bin b/image.bin)"
                                "\n"));
  EXPECT_TRUE(image.ends_with(R"(,{"type":"binary", "value":"Binary files /dev/null and b/image.bin differ)"
                              "\n\"}"));
}

// Both "" and "HEAD~1" are expected to give every file of second as ADDED, so "HEAD~1" is not
// resolved to the first commit here.
TEST_F(DiffList, ACommitOneThatIsNoIdDiffsFromTheEmptyTree) {
  // ls-tree -r lists every file of second in path order, which is the order the entries are
  // expected in.
  const Lines files = test::lines_of(git({"ls-tree", "-r", "--name-only", second}));
  for (const std::string& commit1 : {std::string(""), std::string("HEAD~1")}) {
    SCOPED_TRACE("commit 1 \"" + commit1 + "\"");
    ASSERT_EQ(diff(commit1, second).result, static_cast<double>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      EXPECT_EQ(value(index, commit1, second, "FILE"), files[i]);
      EXPECT_EQ(value(index, commit1, second, "DIFF_TYPE"), "ADDED");
      EXPECT_TRUE(value(index, commit1, second, "DIFF_CONTENT").starts_with(R"({"type":"file_header", "value":")"));
    }
  }
}

TEST_F(DiffList, IdsWithTrailingBlanksAndInAnyCaseNameTheSameList) {
  std::string upper_first = first;
  // Only the hex letters a to f change; the digits stay as they are.
  std::transform(upper_first.begin(), upper_first.end(), upper_first.begin(), ::toupper);
  // Ids read back through a GET are blank-padded: they still parse.
  ASSERT_EQ(diff(first + "   ", second + " ").result, 5);
  EXPECT_TRUE(rvcfuncs.take_log().empty());
  // The list built from padded ids is found with plain ids, and with an upper-cased id too, so all
  // of them reduce to one key.
  EXPECT_EQ(value(1, first, second, "FILE"), "added.txt");
  EXPECT_EQ(value(1, upper_first, second + "  ", "FILE"), "added.txt");

  // A second DIFF under the same key replaces the list. One FREE then leaves nothing, so GET fails
  // with code 1.
  ASSERT_EQ(diff(upper_first, second).result, 5) << "the same key: the list is replaced";
  EXPECT_EQ(rvcfuncs.call("GITFN_DIFF_FREE", {repository, first, second}).result, 0);
  EXPECT_EQ(get(1, first, second, "FILE").return_code, 1) << "one list for the key";
}

TEST_F(DiffList, FailuresBeforeTheListIsMadeLeaveTheEarlierOne) {
  ASSERT_EQ(diff(first, second).result, 5);

  // An id of the right length that names no commit.
  const std::string unknown(40, '1');
  // Forty '1's has the length of an id but names no object: the result is 0 and one git error is
  // logged.
  EXPECT_EQ(diff(unknown, second).result, 0);
  const Lines errors = rvcfuncs.take_log();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], test::is_git_error());
  EXPECT_EQ(get(1, unknown, second, "FILE").return_code, 1) << "no list for that key";
  // Clears the message that the failed GET logged, so the next check of the log starts empty.
  rvcfuncs.take_log();

  // The same key, upper-cased, names a directory that does not exist: the
  // open fails in silence and the list of the key stays.
  std::string upper_repository = repository;
  std::transform(upper_repository.begin(), upper_repository.end(), upper_repository.begin(), ::toupper);
  // The open of the upper-cased path fails without logging, and the list built earlier under the
  // original key stays readable.
  EXPECT_EQ(rvcfuncs.call("GITFN_DIFF", {upper_repository, first, second}).result, 0);
  EXPECT_TRUE(rvcfuncs.take_log().empty());
  EXPECT_EQ(value(1, first, second, "FILE"), "added.txt");
}

TEST_F(DiffList, GetKeepsItsVariableOnABadIndexAndBlanksItForAnUnknownName) {
  ASSERT_EQ(diff(first, second).result, 5);
  // Each case is index, attribute, capacity and expected output. Attribute names match in any case
  // and with trailing blanks, and 1.5 reads as entry 1. PATH is unknown and blanks all 4
  // characters. Indexes 0, -1 and 6 fall outside the 5 entries and leave the variable as it was.
  test::expect_get_cases(
      {
          {1, "file", 12, "added.txt   "},
          {1.5, "Diff_Type  ", 8, "ADDED   "},
          {1, "diff_content", 9, R"({"type":")"},  // cut at the capacity
          {1, "DIFF_CONTENT   ", 9, R"({"type":")"},
          {1, "PATH", 4, "    "},
          {0, "FILE", 12, ""},
          {-1, "FILE", 12, ""},
          {6, "FILE", 12, ""},
      },
      [this](double index, const std::string& attribute, int64_t capacity) {
        return get(index, first, second, attribute, capacity);
      });
  EXPECT_TRUE(rvcfuncs.take_log().empty());
}

TEST_F(DiffList, ListsCoexistAndFreeAlwaysSaysItFreed) {
  // GET before any DIFF: code 1, the result and the output untouched, and kNoList logged.
  const vyn::CallOutcome before = get(1, first, second, "FILE");
  EXPECT_EQ(before.return_code, 1) << "no diff built yet";
  EXPECT_EQ(before.result, kSentinel);
  EXPECT_TRUE(test::output_untouched(before));
  EXPECT_EQ(rvcfuncs.take_log(), Lines{kNoList});

  ASSERT_EQ(diff(first, second).result, 5);
  // The reversed pair is a separate key, so its list is held beside the first one.
  ASSERT_EQ(diff(second, first).result, 5);
  // Identical commits still create a list, with no entries.
  ASSERT_EQ(diff(second, second).result, 0) << "identical commits: an empty list";
  EXPECT_EQ(value(1, first, second, "DIFF_TYPE"), "ADDED") << "found through the chain";
  EXPECT_EQ(value(1, second, first, "DIFF_TYPE"), "DELETED");
  // The empty list is found, so the code is 0, but no entry exists to write into the output.
  const vyn::CallOutcome empty = get(1, second, second, "FILE");
  EXPECT_EQ(empty.return_code, 0) << "the empty list exists";
  EXPECT_TRUE(test::output_untouched(empty));
  rvcfuncs.take_log();

  // Freeing a key twice still returns 0 and logs the same notice both times.
  for (int round = 0; round < 2; ++round) {
    const vyn::CallOutcome freed = rvcfuncs.call("GITFN_DIFF_FREE", {repository, first, second});
    EXPECT_EQ(freed.result, 0);
    EXPECT_EQ(rvcfuncs.take_log(), Lines{"N:Diff objects freed successfully."});
  }
  EXPECT_EQ(get(1, first, second, "FILE").return_code, 1);
  // Freeing first→second leaves second→first, where added.txt is entry 1 as a deletion.
  EXPECT_EQ(value(1, second, first, "FILE"), "added.txt");
}

TEST_F(DiffList, ADirectoryThatIsNoRepositoryBuildsNothingInSilence) {
  // The scratch directory holds the repository but is not one itself: the result is 0 and nothing
  // is logged.
  EXPECT_EQ(rvcfuncs.call("GITFN_DIFF", {scratch.path(), first, second}).result, 0);
  EXPECT_TRUE(rvcfuncs.take_log().empty());
}

TEST_F(DiffList, WithoutThePrintingTheListIsEmpty) {
  // A host built from settings naming git_diff_print: per the test's expectations, DIFF returns 0,
  // and GET finds an existing list that has no entries.
  test::ModuleHost hidden(test::settings_with_git2({"git_diff_print"}));
  EXPECT_EQ(hidden.call("GITFN_DIFF", {repository, first, second}).result, 0);
  const vyn::CallOutcome got =
      hidden.call("GITFN_DIFF_GET", {1.0, repository, first, second, std::string("FILE"), test::variable()});
  EXPECT_EQ(got.return_code, 0) << "the list exists";
  EXPECT_TRUE(test::output_untouched(got));
  hidden.call("GITFN_DIFF_FREE", {repository, first, second});
}

TEST_F(DiffFixture, AFileContentStopsAt4999999Characters) {
  const std::string before = test::rev_parse(repository, "HEAD");
  std::string big;
  // Each line is 95 letters, six digits (100000+i keeps six) and a newline, 102 bytes in all;
  // 60,000 lines make 6,120,000 bytes, well over the cut.
  for (int i = 0; i < 60'000; ++i) big += std::string(95, 'a' + i % 26) + std::to_string(100000 + i) + "\n";
  test::write_file(path("big.txt"), big);
  const std::string after = commit_all("big");
  const std::string expected = test::expected_diff_contents(git({"diff", "--no-color", before, after})).at("big.txt");
  ASSERT_GT(expected.size(), 5'000'000u);

  ASSERT_EQ(diff(before, after).result, 1);
  const std::string content = get(1, before, after, "DIFF_CONTENT").outputs.at(0);
  // The first 4,999,999 characters match git's patch; from there to the 6,000,000 capacity only
  // blanks remain.
  EXPECT_EQ(content.substr(0, 4'999'999), expected.substr(0, 4'999'999));
  EXPECT_EQ(content.find_first_not_of(' ', 4'999'999), std::string::npos) << "blanks after the cut";
}

// Every file that `git diff --name-status` lists between the two commits is
// one entry, in git's order, with its type and its patch as git prints it.
void DiffFixture::expect_entries_as_git_lists(const std::string& before, const std::string& after) {
  // "<status>\0<path>\0" for each file.
  Lines listed = test::split(git({"diff", "--name-status", "-z", before, after}), '\0');
  // The output ends in NUL, so the split leaves one empty piece at the end; dropping it leaves
  // status and path pairs.
  listed.pop_back();
  // "T" maps to an empty type word: a file whose kind changed is expected to get none.
  const std::map<std::string, std::string> types = {{"A", "ADDED"}, {"D", "DELETED"}, {"M", "MODIFIED"}, {"T", ""}};
  ASSERT_EQ(diff(before, after).result, static_cast<double>(listed.size() / 2));
  // The loop steps by two: listed[i] is the status, listed[i + 1] the path, and entry i/2 + 1 is
  // its index.
  for (size_t i = 0; i + 1 < listed.size(); i += 2) {
    const std::string& file = listed[i + 1];
    SCOPED_TRACE("\"" + file + "\"");
    const int index = static_cast<int>(i / 2) + 1;
    // Trailing blanks of a name are stripped on both sides, since they cannot be told apart from
    // the padding of the variable.
    EXPECT_EQ(value(index, before, after, "FILE"), test::without_trailing_blanks(file));
    EXPECT_EQ(value(index, before, after, "DIFF_TYPE"), types.at(listed[i]));
    // --literal-pathspecs and "--" make git take the name as a plain path, so a name with blanks
    // or pattern characters selects only that file.
    const std::string patch = git({"--literal-pathspecs", "diff", "--no-color", before, after, "--", file});
    const std::map<std::string, std::string> expected = test::expected_diff_contents(without_tabs_at_line_ends(patch));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(value(index, before, after, "DIFF_CONTENT"), expected.begin()->second);
  }
}

TEST_F(DiffFixture, NamesThatDifferInATrailingBlankOrATabAreFilesOfTheirOwn) {
  // git treats these three names as three files; each must become its own entry.
  const Lines names = {"x", "x\t", "x "};
  for (const std::string& name : names) test::write_file(path(name), "one\n");
  const std::string before = commit_all("one");
  // Each file gets a different second line, so that mixing up entries changes a patch.
  for (size_t i = 0; i < names.size(); ++i) test::write_file(path(names[i]), "one\nchange " + std::to_string(i) + "\n");
  expect_entries_as_git_lists(before, commit_all("two"));
}

// A file whose kind changed (T: a symbolic link that became a regular file,
// and the other way round) is in both commits: libgit2 gives it as a deletion
// and an addition, and its entry has both sections, as git prints them, and
// no type word.
TEST_F(DiffFixture, AFileWhoseKindChangedIsOneEntryWithoutATypeWord) {
  // file-to-link and link-to-file swap kinds between the commits, so both show as "T" in git.
  test::write_file(path("file-to-link"), "file\n");
  std::filesystem::create_symlink("file-to-link", path("link-to-file"));
  const std::string before = commit_all("one");
  std::filesystem::remove(path("link-to-file"));
  test::write_file(path("link-to-file"), "now a file\n");
  std::filesystem::remove(path("file-to-link"));
  std::filesystem::create_symlink("link-to-file", path("file-to-link"));
  expect_entries_as_git_lists(before, commit_all("two"));
}

// ---------------------------------------------------------------------------
// The single-file diff.

class DiffFileIndex : public DiffFixture {
 protected:
  // After setup, staged.txt differs from HEAD in the index, and the work tree matches the index.
  // worktree.txt differs from HEAD only in the work tree.
  DiffFileIndex() {
    test::write_file(path("staged.txt"), "one\ntwo\n");
    test::write_file(path("worktree.txt"), "three\nfour\n");
    commit_all("first");
    test::write_file(path("staged.txt"), "one\n2\n");
    git({"add", "staged.txt"});
    test::write_file(path("worktree.txt"), "three\n4\n");
  }

  // The arguments are repository, file and a 4096-character output variable, then the optional
  // mode and the optional output file path.
  vyn::CallOutcome diff_file(const std::vector<vyn::Value>& more_arguments, const std::string& file) {
    std::vector<vyn::Value> arguments = {repository, file, test::variable(4096)};
    arguments.insert(arguments.end(), more_arguments.begin(), more_arguments.end());
    return rvcfuncs.call("GITFN_DIFF_IDX_F", arguments);
  }
  // at(file) throws if git prints no patch for the file, so the call is used only for cases that
  // expect one.
  std::string expected_content(const Lines& git_diff, const std::string& file) {
    Lines command = {"diff", "--no-color"};
    command.insert(command.end(), git_diff.begin(), git_diff.end());
    command.insert(command.end(), {"--", file});
    return test::expected_diff_contents(git(command)).at(file);
  }
};

// No mode or mode 0 compares the work tree with HEAD; a nonzero mode, 1 or -1, compares the index
// with HEAD. A file absent from that diff gives -1 and one error line.
TEST_F(DiffFileIndex, TheModeChoosesTheWorkingTreeOrTheIndex) {
  const struct {
    std::vector<vyn::Value> mode;
    std::string file;
    Lines git_diff;  // empty: no entry for the file
  } cases[] = {
      {{}, "worktree.txt", {"HEAD"}},
      {{0.0}, "staged.txt", {"HEAD"}},
      {{1.0}, "staged.txt", {"--cached", "HEAD"}},
      {{-1.0}, "staged.txt", {"--cached", "HEAD"}},
      {{1.0}, "worktree.txt", {}},
      {{0.0}, "unchanged.txt", {}},
  };
  for (const auto& c : cases) {
    // std::get<double> reads the mode, which every case gives as a double.
    SCOPED_TRACE(c.file + " in mode " + (c.mode.empty() ? "none" : std::to_string(std::get<double>(c.mode[0]))));
    const vyn::CallOutcome outcome = diff_file(c.mode, c.file);
    if (c.git_diff.empty()) {
      EXPECT_EQ(outcome.result, -1);
      EXPECT_TRUE(test::output_untouched(outcome));
      EXPECT_EQ(rvcfuncs.take_log(), Lines{"E:Unable to diff file \"" + c.file +
                                           "\" because it's not currently in the index or it's a new file."});
    } else {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(test::without_trailing_blanks(outcome.outputs.at(0)), expected_content(c.git_diff, c.file));
      EXPECT_TRUE(rvcfuncs.take_log().empty());
    }
  }
  // Without a fifth argument, no host file call is made.
  EXPECT_TRUE(rvcfuncs.host.file_calls().empty()) << "no file without a fifth argument";
}

TEST_F(DiffFileIndex, AFileIsDiffedAloneSoADamagedFileElsewhereDoesNotMatter) {
  // damaged.txt changed in the working tree and in the index, and its blob
  // in HEAD is gone: a diff of the whole repository fails printing it.
  test::write_file(path("damaged.txt"), "old\n");
  git({"add", "damaged.txt"});
  // Committing with "-- damaged.txt" commits only that path, so staged.txt stays staged.
  git({"commit", "-q", "-m", "damaged", "--", "damaged.txt"});
  test::write_file(path("damaged.txt"), "new\n");
  git({"add", "damaged.txt"});
  // A loose object lives under its first two hex characters as a directory, with the rest as the
  // file name; removing it breaks any diff that reads damaged.txt in HEAD.
  const std::string blob = test::rev_parse(repository, "HEAD:damaged.txt");
  std::filesystem::remove(path(".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2)));

  const struct {
    std::vector<vyn::Value> mode;
    std::string file;
    Lines git_diff;
  } cases[] = {
      {{}, "worktree.txt", {"HEAD"}},
      {{1.0}, "staged.txt", {"--cached", "HEAD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const vyn::CallOutcome outcome = diff_file(c.mode, c.file);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(test::without_trailing_blanks(outcome.outputs.at(0)), expected_content(c.git_diff, c.file));
    EXPECT_TRUE(rvcfuncs.take_log().empty());
  }
  // The damaged file itself fails with one git error.
  EXPECT_EQ(diff_file({}, "damaged.txt").result, -1);
  const Lines errors = rvcfuncs.take_log();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], test::is_git_error());
}

TEST_F(DiffFileIndex, AFileNameIsAPathNeverAPattern) {
  // Names with blanks, '!', '#', '*', a backslash and a quote: each must be diffed as exactly that
  // path.
  const Lines names = {"dir/sub/c.txt", "sp ace/d e.txt", "!bang", "#hash", "st*r", "star", "back\\slash", "q\"uote"};
  for (const std::string& name : names) {
    // Creates the parent directories that the nested names need before the write.
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    test::write_file(path(name), name + "\n");
  }
  commit_all("names");
  for (const std::string& name : names) test::write_file(path(name), name + "\nchanged\n");

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const vyn::CallOutcome outcome = diff_file({}, name);
    EXPECT_EQ(outcome.result, 0);
    // The path as git quotes it keys the map; there is one file.
    const std::map<std::string, std::string> expected = test::expected_diff_contents(
        without_tabs_at_line_ends(git({"--literal-pathspecs", "diff", "--no-color", "HEAD", "--", name})));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(test::without_trailing_blanks(outcome.outputs.at(0)), expected.begin()->second);
  }
  // A directory, or a pattern that would match files, names no file.
  for (const std::string name : {"dir", "dir/sub/", "st?r", "*", "d*"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(diff_file({}, name).result, -1);
    EXPECT_EQ(rvcfuncs.take_log(), Lines{"E:Unable to diff file \"" + name +
                                         "\" because it's not currently in the index or it's a new file."});
  }
}

TEST_F(DiffFileIndex, TheFileMatchesWithTrailingBlanksButNotInAnotherCase) {
  // Trailing blanks of the file name are ignored, but the case must match.
  EXPECT_EQ(diff_file({}, "worktree.txt   ").result, 0);
  EXPECT_EQ(diff_file({}, "WORKTREE.TXT").result, -1);
}

TEST_F(DiffFileIndex, AFifthArgumentWritesTheContentToAFile) {
  const std::string written = scratch / "diff.out";
  const vyn::CallOutcome outcome = diff_file({0.0, written}, "worktree.txt");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(test::read_file(written), test::without_trailing_blanks(outcome.outputs.at(0)));
  // Writing to the file goes through the host in four calls, in this order.
  EXPECT_EQ(rvcfuncs.host.file_calls(), (Lines{"assign", "open", "write", "close"}));
}

// Both cases return -1, yet the output variable is still filled. A missing directory fails at open
// with code -22; a path holding a NUL fails before any host file call.
TEST_F(DiffFileIndex, AFileThatCannotBeWrittenFailsWithTheVariableWritten) {
  const struct {
    std::string path;
    Lines file_calls;
    std::vector<int32_t> reported;
    Lines log;
  } cases[] = {
      {scratch / "no/such/directory/diff.out",
       {"assign", "open"},
       {vyn::kRcOpenFailed},
       {"E:Host return code -22 (0xffffffea)."}},
      {scratch / "diff.out" + std::string(1, '\0') + "tail", {}, {}, {"E:The output file path contains a NUL byte."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh host per case, so its file calls, codes and log start empty.
    test::ModuleHost fresh;
    const vyn::CallOutcome outcome =
        fresh.call("GITFN_DIFF_IDX_F", {repository, std::string("worktree.txt"), test::variable(64), 0.0, c.path});
    EXPECT_EQ(outcome.result, -1);
    EXPECT_TRUE(outcome.outputs.at(0).starts_with(R"({"type":"file_header")"));
    EXPECT_EQ(fresh.host.file_calls(), c.file_calls);
    EXPECT_EQ(fresh.host.reported_codes(), c.reported);
    EXPECT_EQ(fresh.take_log(), c.log);
    // The NUL case does not create diff.out, so the path is not cut at the NUL and opened.
    EXPECT_FALSE(test::exists(scratch / "diff.out"));
  }
}

TEST_F(DiffFileIndex, NoHeadOrNoRepositoryFails) {
  const std::string empty = scratch / "empty";
  // The repository at empty has no commit on HEAD here: the call fails and logs one git error.
  test::make_repository(empty, true);
  const vyn::CallOutcome unborn = rvcfuncs.call("GITFN_DIFF_IDX_F", {empty, std::string("a"), test::variable()});
  EXPECT_EQ(unborn.result, -1);
  const Lines errors = rvcfuncs.take_log();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], test::is_git_error());

  const std::string nowhere = scratch / "nowhere";
  // A path that does not exist logs the open failure with the path as given.
  EXPECT_EQ(rvcfuncs.call("GITFN_DIFF_IDX_F", {nowhere, std::string("a"), test::variable()}).result, -1);
  EXPECT_EQ(rvcfuncs.take_log(), Lines{"E:Unable to open local repository '" + nowhere + "'."});
}

TEST_F(DiffFileIndex, ListsOfGitDiffStayAndNoTemporaryListRemains) {
  const std::string head = test::rev_parse(repository, "HEAD");
  // HEAD holds two files, so the list from the empty tree has 2 entries.
  ASSERT_EQ(diff("", head).result, 2);
  ASSERT_EQ(diff_file({}, "worktree.txt").result, 0);
  EXPECT_EQ(value(1, "", head, "FILE"), "staged.txt");
  // The single-file diff leaves its own work behind under no key, and the earlier list stays
  // readable.
  EXPECT_EQ(get(1, "INDEX", "WORKDIR", "FILE").return_code, 1);
}

}  // namespace
