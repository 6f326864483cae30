// GITFN_COMMIT_LOG, GITFN_COMMIT_GET and GITFN_COMMITFREE through the
// stand-in host and rvcfuncs.so, checked against `git rev-list`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/list_support.h"

namespace {

using test::kSentinel;
using test::Lines;

// The notice GET logs when it holds no list for the path it is given; the last GET in
// KeysMatchWithTrailingBlanksAndABuildReplacesTheList expects exactly this line.
const std::string kNoList =
    "E:Could not find any commit objects. Run GITFN_COMMIT_LOG on your repo prior to obtaining commit objects.";

// A commit as `git rev-list --parents` lists it.
struct RevListCommit {
  std::string id;
  // The words after the id, in the order rev-list prints them, so the first parent comes first;
  // empty for a root commit.
  Lines parents;
};

// Google Test builds a new fixture for each test, so each test gets its own scratch directory,
// repository and module host, and lists built by one test never reach another.
class CommitLog : public ::testing::Test {
 protected:
  // The repository made here holds one commit, which is why the tests expect a first log of it to
  // list 1.
  CommitLog() { test::make_repository(repository); }

  std::string git(const std::vector<std::string>& arguments) { return test::git_output(repository, arguments); }
  // The content is made from the file name and the message; the commit stages only that file.
  void commit(const std::string& file, const std::string& message = "change") {
    test::write_file(scratch / ("repository/" + file), file + " " + message + "\n");
    git({"add", file});
    git({"commit", "-q", "-m", message});
  }
  std::string id_of(const std::string& revision) { return test::rev_parse(repository, revision); }
  // A bare repository made from a fast-import stream whose commits go to
  // refs/heads/main, which HEAD names.
  std::string imported_repository(const std::string& stream) {
    const std::string imported = scratch / "imported";
    test::make_repository(imported, true);
    test::fast_import(imported, stream);
    // fast-import writes commits to refs/heads/main but leaves HEAD alone, so HEAD is pointed at
    // main for the log to walk them.
    test::git_output(imported, {"symbolic-ref", "HEAD", "refs/heads/main"});
    return imported;
  }

  // The result is the number of commits listed, or -1 when the log fails.
  vyn::CallOutcome log(const std::string& directory) { return rvcfuncs.call("GITFN_COMMIT_LOG", {directory}); }
  vyn::CallOutcome get(double index, const std::string& attribute, const std::string& directory,
                       int64_t capacity = 4096) {
    // GET writes the attribute into the variable, padded with blanks up to its capacity, and
    // leaves the call's result at kSentinel.
    return rvcfuncs.call("GITFN_COMMIT_GET", {index, directory, attribute, test::variable(capacity)});
  }
  std::string value(int index, const std::string& attribute) {
    const vyn::CallOutcome outcome = get(index, attribute, repository);
    EXPECT_EQ(outcome.return_code, 0);
    EXPECT_EQ(outcome.result, kSentinel) << "GET never writes its result";
    // The padding up to the 4096-character capacity is cut off here.
    return test::without_trailing_blanks(outcome.outputs.at(0));
  }
  Lines ids_of_list(int count) {
    Lines ids;
    // GET indexes are 1-based: entry 1 is the first commit of the list.
    for (int i = 1; i <= count; ++i) ids.push_back(value(i, "ID"));
    return ids;
  }

  std::vector<RevListCommit> rev_list(const Lines& tips) {
    Lines command = {"rev-list", "--parents"};
    command.insert(command.end(), tips.begin(), tips.end());
    std::vector<RevListCommit> commits;
    for (const std::string& line : test::lines_of(git(command))) {
      Lines words = test::split(line, ' ');
      // words[0] is the commit's id and the rest are its parents.
      commits.push_back({words[0], Lines(words.begin() + 1, words.end())});
    }
    return commits;
  }

  // Checks the list against rev-list over the same tips: the same commits,
  // each before its parents, with its parents in order and its children in
  // list order.
  void expect_list_matches_rev_list(const Lines& tips) {
    const std::vector<RevListCommit> expected = rev_list(tips);
    const vyn::CallOutcome built = log(repository);
    // The log's result is its count, which must equal the number of commits rev-list prints.
    ASSERT_EQ(built.result, static_cast<double>(expected.size()));
    const Lines ids = ids_of_list(static_cast<int>(expected.size()));
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < ids.size(); ++i) position[ids[i]] = i;
    // A repeated id would map twice to one key, leaving the map smaller than the list.
    ASSERT_EQ(position.size(), ids.size()) << "every commit once";

    std::map<std::string, Lines> children;
    for (const RevListCommit& commit : expected) {
      ASSERT_TRUE(position.count(commit.id)) << commit.id;
      // Children are derived from rev-list's parent links: a commit with two parents is added as a
      // child of both.
      for (const std::string& parent : commit.parents) children[parent].push_back(commit.id);
    }
    for (const RevListCommit& commit : expected) {
      SCOPED_TRACE(commit.id);
      const int index = static_cast<int>(position[commit.id]) + 1;
      // Every commit must come before each of its parents in the list.
      for (const std::string& parent : commit.parents) EXPECT_LT(position[commit.id], position[parent]);
      // A root commit's PARENT_IDS is empty, which the test compares as one empty word, Lines{""};
      // a merge lists its parents comma-separated in rev-list's order.
      EXPECT_EQ(test::split(value(index, "PARENT_IDS"), ','), commit.parents.empty() ? Lines{""} : commit.parents);
      Lines walked_children = children[commit.id];
      // CHILDREN_IDS must name the children in the order the list holds them, not the order
      // rev-list found them.
      std::sort(walked_children.begin(), walked_children.end(),
                [&](const std::string& a, const std::string& b) { return position[a] < position[b]; });
      EXPECT_EQ(test::split(value(index, "CHILDREN_IDS"), ','), walked_children.empty() ? Lines{""} : walked_children);
    }
  }

  test::ScratchDir scratch;
  std::string repository = scratch / "repository";
  test::ModuleHost rvcfuncs;
};

TEST_F(CommitLog, MatchesRevListOverMergesATagARemoteBranchAndTheLatestStash) {
  // The name of the branch make_repository left checked out, so the test does not depend on the
  // default branch name.
  const std::string main_branch = test::lines_of(git({"symbolic-ref", "--short", "HEAD"})).at(0);
  const std::string root = id_of("HEAD");
  commit("b");
  git({"checkout", "-q", "-b", "feature"});
  commit("d");
  git({"checkout", "-q", main_branch});
  commit("c");
  // A merge with two parents, so parent order and children of a fork are both checked.
  git({"merge", "-q", "--no-ff", "-m", "merge feature", "feature"});
  commit("e");
  // A commit only a tag reaches, and one only a remote-tracking branch reaches.
  git({"checkout", "-q", "--detach", root});
  commit("t");
  git({"tag", "only-tagged"});
  // main~1 is the merge commit, so r is a second child of it.
  git({"checkout", "-q", "--detach", id_of(main_branch + "~1")});
  commit("r");
  git({"update-ref", "refs/remotes/origin/other", "HEAD"});
  git({"checkout", "-q", main_branch});
  // Two stashes: only the latest is walked.
  test::write_file(scratch / "repository/e", "stashed once\n");
  git({"stash", "-q"});
  // After the second stash, refs/stash moves on and this first entry is reachable only through the
  // stash reflog.
  const std::string older_stash = id_of("refs/stash");
  test::write_file(scratch / "repository/e", "stashed twice\n");
  git({"stash", "-q"});

  // The tips the log is expected to walk: HEAD, every remote-tracking branch, branch and tag, and
  // the current stash.
  const Lines tips = {"HEAD", "--remotes", "--branches", "--tags", "refs/stash"};
  expect_list_matches_rev_list(tips);

  const std::vector<RevListCommit> listed = rev_list(tips);
  const std::string stash = id_of("refs/stash");
  std::set<std::string> in_head;
  for (const RevListCommit& commit : rev_list({"HEAD"})) in_head.insert(commit.id);
  const Lines ids = ids_of_list(static_cast<int>(listed.size()));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), older_stash), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    // STASH is TRUE only for the commit refs/stash names; IN_CURRENT_BRANCH is TRUE for each
    // commit reachable from HEAD.
    EXPECT_EQ(value(static_cast<int>(i) + 1, "STASH"), ids[i] == stash ? "TRUE" : "FALSE");
    EXPECT_EQ(value(static_cast<int>(i) + 1, "IN_CURRENT_BRANCH"), in_head.count(ids[i]) ? "TRUE" : "FALSE");
  }
}

TEST_F(CommitLog, ALinearHistoryIsListedNewestFirstWithItsTexts) {
  test::write_file(scratch / "repository/file", "text\n");
  git({"add", "file"});
  // An author different from the committer and a message with quotes and a body, to check the
  // texts GET returns.
  git({"commit", "-q", "--author=Ann Author <ann@example.invalid>", "-m", "Subject \"quoted\"\n\nBody line\n"});
  commit("second");
  ASSERT_EQ(log(repository).result, 3);
  EXPECT_TRUE(rvcfuncs.take_log().empty()) << "a successful log writes nothing";

  const Lines expected = test::lines_of(git({"rev-list", "HEAD"}));
  EXPECT_EQ(ids_of_list(3), expected);
  // Entry 1 is the newest commit, whose only parent is the second; entry 3 is the root, with no
  // parent.
  EXPECT_EQ(value(1, "PARENT_IDS"), expected[1]);
  EXPECT_EQ(value(1, "CHILDREN_IDS"), "");
  EXPECT_EQ(value(3, "PARENT_IDS"), "");
  EXPECT_EQ(value(3, "CHILDREN_IDS"), expected[1]);

  const Lines shown = test::split(git({"show", "-s", "--format=%an|%ae|%cn|%ce|%ct", expected[1]}), '|');
  EXPECT_EQ(value(2, "author"), "Ann Author");
  // "Email " reads EMAIL: attribute names match in any case and with trailing blanks.
  EXPECT_EQ(value(2, "Email "), "ann@example.invalid");
  EXPECT_EQ(value(2, "COMMITTER"), shown[2]);
  EXPECT_EQ(value(2, "committer_email"), shown[3]);
  const std::string raw = git({"cat-file", "commit", expected[1]});
  // MESSAGE is the raw message after the header's blank line, body and final newline included.
  EXPECT_EQ(value(2, "MESSAGE"), raw.substr(raw.find("\n\n") + 2));
  // The time field is the last one git printed and still carries its newline.
  const std::string time = test::lines_of(shown[4])[0];
  // With capacity 24, the time is right-aligned in 20 characters and 4 blanks pad it to the
  // capacity: a 10-digit time gets 10 blanks, the digits, then 4 blanks.
  EXPECT_EQ(get(2, "TIME", repository, 24).outputs.at(0), std::string(20 - time.size(), ' ') + time + "    ");
}

TEST_F(CommitLog, EveryEntryHasItsOwnSignatureTextsWhereCommitsShareThem) {
  // Commits that share all four of their signature texts, some or none.
  const struct {
    const char* author;
    const char* committer;
  } signatures[] = {
      {"Ann <ann@example.invalid>", "Ann <ann@example.invalid>"},
      {"Bob <bob@example.invalid>", "Ann <ann@example.invalid>"},
      {"Ann <ann@example.invalid>", "Ann <ann@example.invalid>"},
      {"Ann <bob@example.invalid>", "Bob <ann@example.invalid>"},
      {"Ann <>", "Bob <bob@example.invalid>"},
  };
  std::string stream;
  // Each commit gets the next second, so git log and the list both order them newest first.
  long time = 1'600'000'000;
  for (const auto& signature : signatures) {
    const std::string when = " " + std::to_string(++time) + " +0000\n";
    stream += std::string("commit refs/heads/main\nauthor ") + signature.author + when + "committer " +
              signature.committer + when + "data 2\nm\n\n";
  }
  const std::string imported = imported_repository(stream);
  ASSERT_EQ(log(imported).result, 5);

  const Lines shown = test::lines_of(test::git_output(imported, {"log", "--format=%an|%ae|%cn|%ce"}));
  ASSERT_EQ(shown.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(shown[i]);
    Lines listed;
    for (const char* attribute : {"AUTHOR", "EMAIL", "COMMITTER", "COMMITTER_EMAIL"}) {
      // Each attribute is read with the default capacity and its padding removed.
      listed.push_back(test::without_trailing_blanks(get(i + 1, attribute, imported).outputs.at(0)));
    }
    EXPECT_EQ(listed, test::split(shown[i], '|'));
  }
}

TEST_F(CommitLog, GetChoosesAttributesInAnyCaseAndLeavesItsVariableOnABadIndex) {
  ASSERT_EQ(log(repository).result, 1);
  const std::string id = id_of("HEAD");
  // Rows are index, attribute, capacity and expected output: 1.9 reads entry 1, IDS and
  // GRAPH_COLUMN give only blanks, and indexes 0, -2 and 2 fall outside the one-entry list.
  test::expect_get_cases(
      {
          {1, "id", 40, id},
          {1.9, "Id   ", 44, id + "    "},
          {1, "ID", 8, id.substr(0, 8)},  // cut at the capacity
          {1, "IDS", 4, "    "},
          {1, "GRAPH_COLUMN", 4, "    "},
          {1, "stash", 6, "FALSE "},
          {1, "in_current_branch", 4, "TRUE"},
          {0, "ID", 40, ""},
          {-2, "ID", 40, ""},
          {2, "ID", 40, ""},
      },
      [this](double index, const std::string& attribute, int64_t capacity) {
        // Every row goes through get on the fixture's repository.
        return get(index, attribute, repository, capacity);
      });
}

TEST_F(CommitLog, TimesAreGitsCommitTimesRightAlignedInTwentyCharacters) {
  // Past 2^31 (2038-01-19) and 2^32, the last second of the year 9999, and
  // the largest time a commit can hold.
  const Lines times = {"1000000000", "2147484648", "4294967296", "253402300799", "9223372036854775807"};
  std::string stream;
  for (const std::string& time : times) {
    // Only a committer line is given, so each commit's time comes from that line.
    stream += "commit refs/heads/main\ncommitter T <t@example.invalid> " + time + " +0000\ndata 2\nt\n\n";
  }
  const std::string imported = imported_repository(stream);
  ASSERT_EQ(log(imported).result, static_cast<double>(times.size()));
  const Lines shown = test::lines_of(test::git_output(imported, {"log", "--format=%ct"}));
  // The times rise in stream order, so git's newest-first log is the list reversed.
  ASSERT_EQ(shown, Lines(times.rbegin(), times.rend())) << "newest first";
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]);
    // With capacity exactly 20 nothing pads after the time: the 19-digit largest time gets one
    // leading blank.
    EXPECT_EQ(get(static_cast<double>(i) + 1, "TIME", imported, 20).outputs.at(0),
              std::string(20 - shown[i].size(), ' ') + shown[i]);
  }
}

TEST_F(CommitLog, AFrontierOfMoreThan1500WaitingCommitsKeepsOneEntryPerCommit) {
  // 1,600 branches of two commits each; every tip is newer than every base,
  // so the walk meets all the tips before any base.
  constexpr int kBranches = 1600;
  std::string stream;
  // The bases take marks 1 to 1600 so that each tip below can name its own base with from.
  for (int i = 0; i < kBranches; ++i) {
    const std::string branch = "refs/heads/b" + std::to_string(i);
    stream += "commit " + branch + "\nmark :" + std::to_string(i + 1) + "\ncommitter T <t@example.invalid> " +
              std::to_string(1000000000 + i) + " +0000\ndata 4\nbase\n";
  }
  for (int i = 0; i < kBranches; ++i) {
    const std::string branch = "refs/heads/b" + std::to_string(i);
    // Tip i is one commit on top of base i, at a time later than every base.
    stream += "commit " + branch + "\ncommitter T <t@example.invalid> " + std::to_string(1100000000 + i) +
              " +0000\ndata 3\ntip\nfrom :" + std::to_string(i + 1) + "\n";
  }
  test::fast_import(repository, stream);
  // HEAD names an imported branch; the fixture's own first commit is still walked through
  // --branches.
  git({"symbolic-ref", "HEAD", "refs/heads/b0"});
  expect_list_matches_rev_list({"HEAD", "--branches"});
}

TEST_F(CommitLog, AMissingObjectFailsTheLogWithItsErrorAndLeavesAnEmptyList) {
  commit("second");
  commit("third");
  ASSERT_EQ(log(repository).result, 3);
  const std::string root = id_of("HEAD~2");
  // Deletes the root's loose object, stored under a directory named by the first two hex digits of
  // the id.
  std::filesystem::remove(scratch / ("repository/.git/objects/" + root.substr(0, 2) + "/" + root.substr(2)));

  EXPECT_EQ(log(repository).result, -1);
  const Lines errors = rvcfuncs.take_log();
  ASSERT_FALSE(errors.empty());
  EXPECT_THAT(errors.back(), test::is_git_error());
  // libgit2 reads the whole history before it gives the first commit: the
  // failed walk listed none, and its empty list took the earlier one's place.
  const vyn::CallOutcome got = get(1, "ID", repository);
  EXPECT_EQ(got.return_code, 0) << "a list is found";
  // The empty list has no entry 1, so the variable stays as it was and, as the next line checks,
  // nothing is logged.
  EXPECT_TRUE(test::output_untouched(got));
  EXPECT_EQ(rvcfuncs.take_log(), Lines{});
}

TEST_F(CommitLog, FailuresBeforeTheWalkLeaveTheEarlierList) {
  ASSERT_EQ(log(repository).result, 1);
  const std::string id = id_of("HEAD");
  // Clears the log so each failure's message can be checked alone.
  rvcfuncs.take_log();

  // No repository there any more.
  std::filesystem::rename(scratch / "repository/.git", scratch / "git-away");
  EXPECT_EQ(log(repository).result, -1);
  EXPECT_EQ(rvcfuncs.take_log(), Lines{"E:An error occurred while opening local repository '" + repository + "'."});
  EXPECT_EQ(value(1, "ID"), id);

  // A repository without commits: its unborn HEAD cannot be walked.
  std::filesystem::rename(scratch / "git-away", scratch / "repository/.git");
  const std::string empty = scratch / "empty";
  test::make_repository(empty, true);
  EXPECT_EQ(log(empty).result, -1);
  const Lines errors = rvcfuncs.take_log();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], test::is_git_error());
  // A failed build of an empty repository keeps no list for its path, so GET returns 1 there.
  EXPECT_EQ(get(1, "ID", empty).return_code, 1) << "no list is built";
  // The earlier list for the first repository is still there.
  EXPECT_EQ(value(1, "ID"), id);
}

TEST_F(CommitLog, KeysMatchWithTrailingBlanksAndABuildReplacesTheList) {
  ASSERT_EQ(log(repository).result, 1);
  commit("second");
  ASSERT_EQ(log(repository).result, 2);
  EXPECT_EQ(value(1, "ID"), id_of("HEAD"));
  // A path with trailing blanks finds the same list.
  EXPECT_EQ(get(1, "ID", repository + "  ").outputs.at(0).substr(0, 40), id_of("HEAD"));
  EXPECT_EQ(rvcfuncs.call("GITFN_COMMITFREE", {repository}).result, 0);
  // One free leaves nothing for the path, so the second build replaced the first list rather than
  // adding another.
  EXPECT_EQ(get(1, "ID", repository).return_code, 1) << "the chain held one list for the path";
  rvcfuncs.take_log();

  std::string other_case = repository;
  // An upper-case path is not matched: paths compare in their case, only trailing blanks are
  // ignored.
  std::transform(other_case.begin(), other_case.end(), other_case.begin(), ::toupper);
  const vyn::CallOutcome outcome = get(1, "ID", other_case);
  EXPECT_EQ(outcome.return_code, 1);
  EXPECT_EQ(outcome.result, kSentinel);
  EXPECT_TRUE(test::output_untouched(outcome));
  EXPECT_EQ(rvcfuncs.take_log(), Lines{kNoList});
}

TEST_F(CommitLog, FreeRemovesOneListAndAlwaysSaysSo) {
  const std::string other = scratch / "other";
  test::make_repository(other);
  const std::string freed = "N:" + repository + " commit objects freed successfully.";
  // Freeing a path with no list still returns 0 and logs the notice.
  EXPECT_EQ(rvcfuncs.call("GITFN_COMMITFREE", {repository}).result, 0) << "no list yet";
  EXPECT_EQ(rvcfuncs.take_log(), Lines{freed});
  ASSERT_EQ(log(repository).result, 1);
  ASSERT_EQ(log(other).result, 1);

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(rvcfuncs.call("GITFN_COMMITFREE", {repository}).result, 0);
    EXPECT_EQ(rvcfuncs.take_log(), Lines{freed});
  }
  EXPECT_EQ(get(1, "ID", repository).return_code, 1);
  // Freeing one path leaves the other repository's list readable.
  EXPECT_EQ(test::without_trailing_blanks(get(1, "ID", other).outputs.at(0)), test::rev_parse(other, "HEAD"));
}

TEST_F(CommitLog, ASymbolicStashReferenceMarksNoCommit) {
  // refs/stash is made a symbolic reference to HEAD, so it resolves to the only commit without
  // naming it as a stash.
  git({"symbolic-ref", "refs/stash", "HEAD"});
  ASSERT_EQ(log(repository).result, 1);
  EXPECT_EQ(value(1, "STASH"), "FALSE");
  EXPECT_EQ(value(1, "IN_CURRENT_BRANCH"), "TRUE");
}

TEST_F(CommitLog, MissingEntryPointsNeverReachANullHandle) {
  const struct {
    std::string hidden;
    double result;
    Lines log;
    int get_return;  // of entry 1 afterwards: 1 when there is no list
  } cases[] = {
      {"git_revwalk_new", -1, {"E:The git2 module does not offer git_revwalk_new."}, 1},
      {"git_revwalk_sorting", -1, {"E:The git2 module does not offer git_revwalk_sorting."}, 1},
      {"git_commit_lookup", -1, {"E:The git2 module does not offer git_commit_lookup."}, 1},
      {"git_oid_fmt", -1, {"E:The git2 module does not offer git_oid_fmt."}, 1},
      {"git_revwalk_next", 0, {}, 0},  // an empty list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    // A new host per case, whose git2 module leaves out the one named function.
    test::ModuleHost hidden(test::settings_with_git2({c.hidden}));
    // With a lookup function missing the log fails with -1; without git_revwalk_next it lists
    // nothing and returns 0.
    EXPECT_EQ(hidden.call("GITFN_COMMIT_LOG", {repository}).result, c.result);
    EXPECT_EQ(hidden.take_log(), c.log);
    const vyn::CallOutcome got =
        hidden.call("GITFN_COMMIT_GET", {1.0, repository, std::string("ID"), test::variable()});
    // 1 means no list was kept for the path; 0 means an empty list was found.
    EXPECT_EQ(got.return_code, c.get_return);
    EXPECT_TRUE(test::output_untouched(got));
    // Frees whatever list the case built; its result and log are not checked.
    hidden.call("GITFN_COMMITFREE", {repository});
  }
}

}  // namespace
