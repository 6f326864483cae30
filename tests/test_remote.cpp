// Clone, fetch and push against real servers on 127.0.0.1: a bare repository
// by path and by file://, smart HTTP and HTTPS through nginx and
// `git http-backend` with Basic authentication, and sshd with key pairs.
// Outcomes are checked against the served repositories with the git command
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "library/url_server.h"
#include "tests/fake_git2_handle.h"
#include "tests/log_matchers.h"
#include "tests/remote_support.h"

namespace {

using test::Access;
using test::kSentinel;
using test::Lines;
using test::RemoteHost;
using test::RemoteWorld;
using ::testing::StartsWith;

const std::string kAuthenticationFailed = "E:Failed to authenticate with the remote repository.";
const std::string kCredentialsRequired = "E:Credentials Required.";
const std::string kFetchSuccessful = "N:Fetch successful!";
const std::string kPushSuccessful = "N:Push successful!";
const std::string kFastForwarded = "N:Head has successfully been fastforwarded.";

// No secret of the test ever reaches the log.
void expect_no_secret(const Lines& log) {
  for (const std::string& line : log) {
    EXPECT_EQ(line.find(RemoteWorld::kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(test::SshServer::kPassphrase), std::string::npos) << line;
  }
}

// Each remote function once with the same credential arguments, a clone of
// `url` into `clone` and a fetch (also with a refspec), pull and push in
// `local`, each ending with `result` and `log`.
void expect_every_transfer(RemoteHost& rvcfuncs, const std::string& url, const std::string& clone,
                           const std::string& local, const Access& access, double result, const Lines& log) {
  const struct {
    const char* name;
    std::function<vyn::CallOutcome()> call;
  } transfers[] = {
      {"clone", [&] { return rvcfuncs.clone(url, clone, access); }},
      {"fetch", [&] { return rvcfuncs.fetch(local, access); }},
      {"fetch with a refspec",
       [&] { return rvcfuncs.fetch(local, access, std::string("refs/heads/main:refs/remotes/origin/main")); }},
      {"pull", [&] { return rvcfuncs.pull(local, access); }},
      {"push", [&] { return rvcfuncs.push(local, access); }},
  };
  for (const auto& transfer : transfers) {
    SCOPED_TRACE(transfer.name);
    EXPECT_EQ(transfer.call().result, result);
    EXPECT_EQ(rvcfuncs.log(), log);
  }
}

// After transfers that all failed: no clone was made, the local repository
// (its own commit `local_main` on top) fetched nothing and the served one
// (at `served_main`) took nothing.
void expect_nothing_moved(const std::string& clone, const std::string& local, const std::string& local_main,
                          const std::string& served, const std::string& served_main) {
  EXPECT_EQ(test::rev_parse(clone, "HEAD"), "");
  EXPECT_EQ(test::rev_parse(local, "HEAD"), local_main);
  EXPECT_EQ(test::rev_parse(local, "origin/main"), served_main);
  EXPECT_NE(test::rev_parse(served, "main"), local_main);
}

// ---------------------------------------------------------------------------
// Every transport, every transfer, with the right credentials, wrong ones
// and none.

enum class Transport { kPath, kFile, kHttp, kHttps, kSsh };
enum class Credential { kRight, kWrong, kNone };
enum class Transfer { kClone, kFetch, kPull, kPush };

std::string name_of(Credential credential) {
  return credential == Credential::kRight ? "right" : credential == Credential::kWrong ? "wrong" : "none";
}
std::string name_of(Transfer transfer) {
  const char* names[] = {"clone", "fetch", "pull", "push"};
  return names[static_cast<int>(transfer)];
}

// How a transport reaches the served repository NAME.
struct Endpoint {
  std::string url;
  Access right;
  Access wrong;
  std::optional<std::string> certificate;
  bool asks_credentials = false;
};

Endpoint endpoint(RemoteWorld& world, Transport transport, const std::string& name) {
  switch (transport) {
    case Transport::kPath:
      return {world.served(name), {}, {}, {}, false};
    case Transport::kFile:
      return {"file://" + world.served(name), {}, {}, {}, false};
    case Transport::kHttp:
    case Transport::kHttps: {
      const bool https = transport == Transport::kHttps;
      test::GitHttpServer& http = world.http();
      return {https ? http.https_url(name) : http.http_url(name),
              {RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}},
              {RemoteWorld::kUser, "not-the-password", {}, {}},
              https ? std::optional<std::string>(http.ca_file()) : std::nullopt,
              true};
    }
    case Transport::kSsh: {
      test::SshServer& ssh = world.ssh();
      return {ssh.url(world.served(name)),
              {ssh.user(), {}, ssh.plain_key.public_key, ssh.plain_key.private_key},
              {ssh.user(), {}, ssh.unknown_key.public_key, ssh.unknown_key.private_key},
              {},
              true};
    }
  }
  return {};
}

struct Expected {
  double result;
  Lines log;
};

Expected expected_outcome(const Endpoint& endpoint, Transfer transfer, Credential credential) {
  const Lines successes[] = {{}, {kFetchSuccessful}, {kFastForwarded}, {kPushSuccessful}};
  const Lines& success = successes[static_cast<int>(transfer)];
  if (!endpoint.asks_credentials || credential == Credential::kRight) return {0, success};
  if (credential == Credential::kWrong) return {-3, {kAuthenticationFailed}};
  // With a certificate argument the credential arguments before it are
  // passed as empty texts: fetch, pull and push send the empty user name and
  // password, which the server refuses; clone leaves an empty user name
  // unset and has no credential to offer.
  if (endpoint.certificate && transfer != Transfer::kClone) return {-3, {kAuthenticationFailed}};
  return {-1, {kCredentialsRequired}};
}

class EveryTransport : public ::testing::TestWithParam<Transport> {};

TEST_P(EveryTransport, TransfersWithTheRightCredentialsOnly) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  int case_number = 0;
  for (Transfer transfer : {Transfer::kClone, Transfer::kFetch, Transfer::kPull, Transfer::kPush}) {
    for (Credential credential : {Credential::kRight, Credential::kWrong, Credential::kNone}) {
      const std::string label = name_of(transfer) + "-" + name_of(credential);
      SCOPED_TRACE(label);
      const std::string served_name = label + std::to_string(++case_number) + ".git";
      const std::string served = world.make_served_repository(served_name);
      const Endpoint where = endpoint(world, GetParam(), served_name);
      const Access access = credential == Credential::kRight   ? where.right
                            : credential == Credential::kWrong ? where.wrong
                                                               : Access{};
      const Expected expected = expected_outcome(where, transfer, credential);
      const bool succeeds = expected.result == 0;
      const std::string served_main = test::rev_parse(served, "main");

      vyn::CallOutcome outcome;
      if (transfer == Transfer::kClone) {
        const std::string directory = world.path("clone-" + label);
        outcome = rvcfuncs.clone(where.url, directory, access, where.certificate);
        EXPECT_EQ(test::rev_parse(directory, "HEAD"), succeeds ? served_main : "");
      } else if (transfer == Transfer::kFetch) {
        const std::string local = world.make_local_clone(served_name, "local-" + label, where.url);
        const std::string server_change = world.commit_on_server(served_name, "b.txt", "from the server\n");
        outcome = rvcfuncs.fetch(local, access, {}, where.certificate);
        EXPECT_EQ(test::rev_parse(local, "refs/remotes/origin/main") == server_change, succeeds);
        EXPECT_EQ(test::rev_parse(local, "main"), served_main) << "a fetch moves no local branch";
      } else if (transfer == Transfer::kPull) {
        const std::string local = world.make_local_clone(served_name, "local-" + label, where.url);
        const std::string server_change = world.commit_on_server(served_name, "b.txt", "from the server\n");
        outcome = rvcfuncs.pull(local, access, where.certificate);
        EXPECT_EQ(test::rev_parse(local, "HEAD"), succeeds ? server_change : served_main);
        EXPECT_EQ(test::git(local, {"status", "--porcelain"}), "");
      } else {
        const std::string local = world.make_local_clone(served_name, "local-" + label, where.url);
        const std::string local_change = test::commit_file(local, "c.txt", "local\n", "local change");
        outcome = rvcfuncs.push(local, access, where.certificate);
        EXPECT_EQ(test::rev_parse(served, "main"), succeeds ? local_change : served_main);
      }
      EXPECT_EQ(outcome.result, expected.result);
      EXPECT_EQ(rvcfuncs.log(), expected.log);
      expect_no_secret(rvcfuncs.log());
      EXPECT_EQ(rvcfuncs.host.live_git_modules(), 0u);
      EXPECT_EQ(rvcfuncs.host.pool_counts().blocks, 0u) << "every copy is freed";
    }
  }
}

std::string transport_name(const ::testing::TestParamInfo<Transport>& parameter) {
  static const char* const kNames[] = {"Path", "File", "Http", "Https", "Ssh"};
  return kNames[static_cast<int>(parameter.param)];
}

INSTANTIATE_TEST_SUITE_P(Transports, EveryTransport,
                         ::testing::Values(Transport::kPath, Transport::kFile, Transport::kHttp, Transport::kHttps,
                                           Transport::kSsh),
                         transport_name);

}  // namespace

namespace {

// A clone over HTTPS with the right user name and password.
struct HttpsClone {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  std::string served = world.make_served_repository("repo.git");
  std::string url = world.http().https_url("repo.git");
  Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};

  vyn::CallOutcome clone(const std::string& directory, std::optional<std::string> certificate) {
    return rvcfuncs.clone(url, world.path(directory), access, std::move(certificate));
  }
  bool cloned(const std::string& directory) {
    return test::rev_parse(world.path(directory), "HEAD") == test::rev_parse(served, "main");
  }
};

const std::string kUntrustedCertificate = "E:Return code from GIT is (16). the SSL certificate is invalid";

TEST(Certificates, OnlyTheTestCaLetsTheCloneThrough) {
  HttpsClone https;
  const struct {
    const char* name;
    std::optional<std::string> certificate;
    bool cloned;
  } cases[] = {
      {"test CA", https.world.http().ca_file(), true},
      // The location set by the call before does not outlive it.
      {"absent", std::nullopt, false},
      {"empty", std::string(), false},
      {"blanks", std::string("    "), false},
      {"test CA again", https.world.http().ca_file(), true},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = "clone" + std::to_string(++number);
    const vyn::CallOutcome outcome = https.clone(directory, c.certificate);
    EXPECT_EQ(https.cloned(directory), c.cloned);
    if (c.cloned) {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(https.rvcfuncs.log(), Lines{});
    } else {
      EXPECT_EQ(outcome.result, 16) << "libgit2's class for TLS errors";
      ASSERT_EQ(https.rvcfuncs.log().size(), 1u);
      EXPECT_THAT(https.rvcfuncs.log()[0], StartsWith(kUntrustedCertificate));
    }
  }
}

TEST(Certificates, AFileLibgit2RefusesIsReportedAndTheCallGoesOn) {
  HttpsClone https;
  const vyn::CallOutcome outcome = https.clone("clone", https.world.path("no-such-ca.crt"));
  const Lines log = https.rvcfuncs.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], test::is_git_error());
  EXPECT_THAT(log[1], StartsWith(kUntrustedCertificate));
  EXPECT_EQ(outcome.result, 16);
}

// ---------------------------------------------------------------------------
// Credentials over HTTP and SSH.

struct CloneCase {
  const char* name;
  std::string url;
  Access access;
  double result;
  Lines log;
};

// Clones with each case's URL and credentials into a directory of its own.
void expect_clones(RemoteWorld& world, RemoteHost& rvcfuncs, const std::vector<CloneCase>& cases) {
  int number = 0;
  for (const CloneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = world.path("clone" + std::to_string(++number));
    const vyn::CallOutcome outcome = rvcfuncs.clone(c.url, directory, c.access);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(rvcfuncs.log(), c.log);
    expect_no_secret(rvcfuncs.log());
    EXPECT_EQ(test::rev_parse(directory, "HEAD").empty(), c.result != 0);
  }
}

TEST(HttpCredentials, WhatTheCallOffersAndWhatTheServerSays) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  const std::string url = world.http().http_url("repo.git");
  const std::string url_with_user = "http://" + std::string(RemoteWorld::kUser) + "@" + url.substr(7);
  const std::string password = RemoteWorld::kPassword;
  // clang-format off
  expect_clones(world, rvcfuncs, {
      {"encoded password", url, {RemoteWorld::kUser, vyn::encode_password(password), {}, {}}, 0, {}},
      {"a password not in the encoded form goes as it is", url, {RemoteWorld::kUser, password, {}, {}}, 0, {}},
      {"a public key file of blanks selects the password", url, {RemoteWorld::kUser, password, "   ", {}}, 0, {}},
      {"a key pair the server does not allow is not offered, nor its passphrase as a password", url,
       {RemoteWorld::kUser, password, "/keys/id.pub", "/keys/id"}, -1, {kCredentialsRequired}},
      {"the user name of the URL", url_with_user, {"", password, {}, {}}, 0, {}},
      {"clone leaves an empty user name unset", url, {"", password, {}, {}}, -1, {kCredentialsRequired}},
      {"a password without a user name", url, {{}, password, {}, {}}, -1, {kCredentialsRequired}},
      {"an encoded wrong password", url, {RemoteWorld::kUser, vyn::encode_password("wrong"), {}, {}}, -3,
       {kAuthenticationFailed}},
  });
  // clang-format on
}

TEST(HttpCredentials, FetchAndPushSendAnEmptyUserName) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  const std::string local = world.make_local_clone("repo.git", "local", world.http().http_url("repo.git"));
  const Access empty_user{"", RemoteWorld::kPassword, {}, {}};
  // The server is asked with the empty user name and refuses it.
  EXPECT_EQ(rvcfuncs.fetch(local, empty_user).result, -3);
  EXPECT_EQ(rvcfuncs.log(), Lines{kAuthenticationFailed});
  EXPECT_EQ(rvcfuncs.push(local, empty_user).result, -3);
  EXPECT_EQ(rvcfuncs.log(), Lines{kAuthenticationFailed});
}

TEST(SshCredentials, KeyPairsPassphrasesAndUserNames) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  test::SshServer& ssh = world.ssh();
  const std::string path = world.served("repo.git");
  const auto& plain = ssh.plain_key;
  const auto& locked = ssh.locked_key;
  // clang-format off
  expect_clones(world, rvcfuncs, {
      {"plain key", ssh.url(path), {ssh.user(), {}, plain.public_key, plain.private_key}, 0, {}},
      {"key with its passphrase", ssh.url(path),
       {ssh.user(), test::SshServer::kPassphrase, locked.public_key, locked.private_key}, 0, {}},
      {"key with an encoded passphrase", ssh.url(path),
       {ssh.user(), vyn::encode_password(test::SshServer::kPassphrase), locked.public_key, locked.private_key}, 0,
       {}},
      {"the key selects SSH over a user name and password", ssh.url(path),
       {ssh.user(), {}, plain.public_key, plain.private_key}, 0, {}},
      {"user name asked for when the URL has none", ssh.url(path, false),
       {ssh.user(), {}, plain.public_key, plain.private_key}, 0, {}},
      {"user name of the URL", ssh.url(path), {"", {}, plain.public_key, plain.private_key}, 0, {}},
      {"key with a wrong passphrase", ssh.url(path), {ssh.user(), "wrong", locked.public_key, locked.private_key},
       -3, {kAuthenticationFailed}},
      {"key the server does not know", ssh.url(path),
       {ssh.user(), {}, ssh.unknown_key.public_key, ssh.unknown_key.private_key}, -3, {kAuthenticationFailed}},
      {"no user name anywhere", ssh.url(path, false), {"", {}, plain.public_key, plain.private_key}, -1,
       {kCredentialsRequired}},
      {"a password the server does not allow", ssh.url(path), {ssh.user(), RemoteWorld::kPassword, {}, {}}, -1,
       {kCredentialsRequired}},
  });
  // clang-format on
}

// With a key pair named, the password argument is the key's passphrase. Here
// it is also the server's password, so a server that takes no key would let
// the call in if it were ever sent as one.
TEST(KeyPassphrase, NeverGoesToAnHttpServerAsAPassword) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  test::GitHttpServer& http = world.http();
  const std::string url = http.http_url("repo.git");
  const Access key_pair{RemoteWorld::kUser, RemoteWorld::kPassword, "/keys/id.pub", "/keys/id"};
  const std::string local = world.make_local_clone("repo.git", "local", url);
  const std::string local_main = test::commit_file(local, "c.txt", "local\n", "local change");
  const std::string served_main = test::rev_parse(served, "main");
  world.commit_on_server("repo.git", "b.txt", "from the server\n");
  const std::string clone = world.path("clone");

  expect_every_transfer(rvcfuncs, url, clone, local, key_pair, -1, {kCredentialsRequired});
  const std::string requests = http.access_log();
  EXPECT_NE(requests.find("\" 401 "), std::string::npos) << "the server was asked\n" << requests;
  EXPECT_EQ(requests.find(" - " + std::string(RemoteWorld::kUser) + " ["), std::string::npos)
      << "no request carried a user name and password\n"
      << requests;
  expect_nothing_moved(clone, local, local_main, served, served_main);
}

TEST(KeyPassphrase, NeverGoesToAPasswordOnlySshServer) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  const std::string directory = world.path("ssh-passwords");
  std::filesystem::create_directories(directory);
  test::SshServer ssh(directory, world.home(), test::SshServer::Login::kPasswordsOnly);
  const auto& locked = ssh.locked_key;
  const Access key_pair{ssh.user(), test::SshServer::kPassphrase, locked.public_key, locked.private_key};
  const std::string clone = world.path("clone");

  const vyn::CallOutcome outcome = rvcfuncs.clone(ssh.url(world.served("repo.git")), clone, key_pair);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(rvcfuncs.log(), Lines{kCredentialsRequired});
  const std::string log = ssh.log();
  EXPECT_NE(log.find("Connection from 127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
  EXPECT_EQ(test::rev_parse(clone, "HEAD"), "");
}

TEST(SshCredentials, AnUnknownHostKeyIsRefused) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  test::SshServer& ssh = world.ssh();
  const Access access{ssh.user(), {}, ssh.plain_key.public_key, ssh.plain_key.private_key};
  const std::string known_hosts = world.home() + "/.ssh/known_hosts";
  // The server's port listed with a key that is not the server's.
  std::string listed;
  {
    std::ifstream in(known_hosts);
    std::getline(in, listed);
  }
  std::ifstream other_key_file(ssh.unknown_key.public_key);
  std::string type, other_key;
  other_key_file >> type >> other_key;
  const std::string host = listed.substr(0, listed.find(' '));
  for (const std::string& contents : {host + " " + type + " " + other_key + "\n", std::string()}) {
    SCOPED_TRACE(contents.empty() ? "no known hosts" : "another key");
    std::ofstream(known_hosts, std::ios::trunc) << contents;
    const std::string directory = world.path(contents.empty() ? "unknown" : "other");
    const vyn::CallOutcome outcome = rvcfuncs.clone(ssh.url(world.served("repo.git")), directory, access);
    EXPECT_EQ(outcome.result, 23) << "libgit2's class for SSH errors";
    EXPECT_EQ(rvcfuncs.log(), Lines{"E:Return code from GIT is (23). invalid or unknown remote ssh hostkey\n"});
    EXPECT_EQ(test::rev_parse(directory, "HEAD"), "");
  }
}

}  // namespace

namespace {

const std::string kKerberos = "E:Kerberos integration with Vyn git is currently not supported on Windows.";

// A served repository and a clone of it by path, for the paths that do not
// depend on the transport.
struct LocalWorld {
  explicit LocalWorld(vyn::HostSettings settings = test::settings_with_git2()) : rvcfuncs(std::move(settings)) {}
  RemoteWorld world;
  RemoteHost rvcfuncs;
  std::string served = world.make_served_repository("repo.git");
  std::string local = world.make_local_clone("repo.git", "local", served);
};

TEST(Kerberos, AFlagOfOneEndsTheCallBeforeAnyTransfer) {
  LocalWorld w;
  const struct {
    double flag;
    bool refused;
  } flags[] = {{1, true}, {1.9, true}, {0.9, false}, {2, false}, {-1, false}, {0, false}};
  int number = 0;
  for (const auto& f : flags) {
    SCOPED_TRACE(f.flag);
    const std::string directory = w.world.path("clone" + std::to_string(++number));
    vyn::CallOutcome outcome = w.rvcfuncs.clone(w.served, directory, {}, std::string(), f.flag);
    EXPECT_EQ(outcome.result, f.refused ? -1 : 0);
    EXPECT_EQ(w.rvcfuncs.log(), f.refused ? Lines{kKerberos} : Lines{});
    EXPECT_EQ(test::rev_parse(directory, "HEAD").empty(), f.refused);

    const std::string server_change = w.world.commit_on_server("repo.git", "k.txt", std::to_string(number));
    outcome = w.rvcfuncs.fetch(w.local, {}, {}, {}, f.flag);
    EXPECT_EQ(outcome.result, f.refused ? -1 : 0);
    EXPECT_EQ(w.rvcfuncs.log(), f.refused ? Lines{kKerberos} : Lines{kFetchSuccessful});
    EXPECT_EQ(test::rev_parse(w.local, "origin/main") == server_change, !f.refused);

    outcome = w.rvcfuncs.pull(w.local, {}, {}, f.flag);
    EXPECT_EQ(outcome.result, f.refused ? -1 : 0);
    EXPECT_EQ(w.rvcfuncs.log(), f.refused ? Lines{kKerberos} : Lines{kFastForwarded});
    EXPECT_EQ(test::rev_parse(w.local, "HEAD") == server_change, !f.refused);
    test::git(w.local, {"pull", "-q", "--ff-only", "origin", "main"});

    const std::string local_change = test::commit_file(w.local, "l.txt", std::to_string(number), "local");
    outcome = w.rvcfuncs.push(w.local, {}, {}, f.flag);
    EXPECT_EQ(outcome.result, f.refused ? -1 : 0);
    EXPECT_EQ(w.rvcfuncs.log(), f.refused ? Lines{kKerberos} : Lines{kPushSuccessful});
    EXPECT_EQ(test::rev_parse(w.served, "main") == local_change, !f.refused);
    test::git(w.local, {"push", "-q", "origin", "HEAD:main"});
  }
}

TEST(Kerberos, CloneReportsARefusedCertificateFileFirst) {
  LocalWorld w;
  const vyn::CallOutcome outcome =
      w.rvcfuncs.clone(w.served, w.world.path("clone"), {}, w.world.path("no-such-ca.crt"), 1);
  const Lines log = w.rvcfuncs.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], test::is_git_error());
  EXPECT_EQ(log[1], kKerberos);
  EXPECT_EQ(outcome.result, -1);
}

// ---------------------------------------------------------------------------
// The libgit2 release.

TEST(Release, OnlyReleasesWhoseOptionRecordsTheModuleBuildsAreUsed) {
  const struct {
    const char* directory;
    const char* release;
  } fakes[] = {{FAKE_GIT2_V1_1_DIR, "1.1.0"}, {FAKE_GIT2_V1_8_DIR, "1.8.0"}};
  for (const auto& fake_release : fakes) {
    SCOPED_TRACE(fake_release.release);
    test::FakeGit2 fake(fake_release.directory);
    vyn::HostSettings settings = fake.settings_at_install_path();
    settings.system_dir = fake_release.directory;
    LocalWorld w(settings);
    const Lines refused = {"E:The git2 module provides libgit2 " + std::string(fake_release.release) +
                           "; clone, fetch, pull and push need a release from 1.2.0 up to, not including, 1.8.0."};
    const vyn::CallOutcome outcomes[] = {
        w.rvcfuncs.clone(w.served, w.world.path("clone")),
        w.rvcfuncs.fetch(w.local),
        w.rvcfuncs.pull(w.local),
        w.rvcfuncs.push(w.local),
    };
    for (const vyn::CallOutcome& outcome : outcomes) EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(w.rvcfuncs.log(), refused);
    EXPECT_EQ(fake.state().init_calls, 4);
    EXPECT_EQ(fake.state().shutdown_calls, 4);
    EXPECT_EQ(w.rvcfuncs.host.live_git_modules(), 0u);
  }
}

TEST(Release, TheRealOneIsSupported) {
  LocalWorld w;
  EXPECT_EQ(w.rvcfuncs.clone(w.served, w.world.path("clone")).result, 0);
}

// ---------------------------------------------------------------------------
// A "git2" module without an entry point the call needs: a clear failure,
// never a null handle passed on, never success for work not done.

TEST(MissingEntryPoints, TheCallFailsAndSaysWhichOne) {
  enum Call { kClone, kCloneOverHttp, kFetch, kFetchWithRefspec, kPull, kPush };
  const struct {
    const char* hidden;
    Call call;
    Lines log;
  } cases[] = {
      {"git_libgit2_version", kClone, {"E:The git2 module does not offer git_libgit2_version."}},
      {"git_libgit2_version", kFetch, {"E:The git2 module does not offer git_libgit2_version."}},
      {"git_clone", kClone, {"E:The git2 module does not offer git_clone."}},
      {"git_remote_lookup", kFetch, {"E:The git2 module does not offer git_remote_lookup."}},
      {"git_remote_lookup", kPush, {"E:The git2 module does not offer git_remote_lookup."}},
      {"git_repository_head", kFetch, {"E:The git2 module does not offer git_repository_head."}},
      {"git_repository_head", kPush, {"E:The git2 module does not offer git_repository_head."}},
      {"git_reference_name", kPush, {"E:The git2 module does not offer git_reference_name."}},
      {"git_reference_name", kFetchWithRefspec, {"E:The git2 module does not offer git_reference_name."}},
      {"git_refspec_parse", kFetchWithRefspec, {"E:The git2 module does not offer git_refspec_parse."}},
      {"git_remote_fetch", kFetch, {"E:The git2 module does not offer git_remote_fetch."}},
      {"git_remote_fetch", kPull, {"E:The git2 module does not offer git_remote_fetch."}},
      {"git_remote_lookup", kPull, {"E:The git2 module does not offer git_remote_lookup."}},
      {"git_repository_head", kPull, {"E:The git2 module does not offer git_repository_head."}},
      {"git_reference_name", kPull, {"E:The git2 module does not offer git_reference_name."}},
      {"git_repository_fetchhead_foreach",
       kPull,
       {"E:The git2 module does not offer git_repository_fetchhead_foreach."}},
      {"git_merge_analysis", kPull, {"E:The git2 module does not offer git_merge_analysis."}},
      {"git_annotated_commit_from_fetchhead",
       kPull,
       {"E:The git2 module does not offer git_annotated_commit_from_fetchhead."}},
      {"git_merge", kPull, {"E:The git2 module does not offer git_merge."}},
      {"git_remote_push", kPush, {"E:The git2 module does not offer git_remote_push."}},
      {"git_credential_userpass_plaintext_new",
       kCloneOverHttp,
       {"E:The git2 module does not offer git_credential_userpass_plaintext_new."}},
  };
  // Every case fails, so they share one world that none of them changes.
  RemoteWorld world;
  world.make_served_repository("repo.git");
  const std::string served = world.served("repo.git");
  const std::string local = world.make_local_clone("repo.git", "local", served);
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "b\n");
  const std::string local_change = test::commit_file(local, "c.txt", "c\n", "local");
  const std::string clone = world.path("clone");
  const Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hidden);
    RemoteHost rvcfuncs(test::settings_with_git2({c.hidden}));
    vyn::CallOutcome outcome;
    switch (c.call) {
      case kClone:
        outcome = rvcfuncs.clone(served, clone);
        break;
      case kCloneOverHttp:
        outcome = rvcfuncs.clone(world.http().http_url("repo.git"), clone, access);
        break;
      case kFetch:
        outcome = rvcfuncs.fetch(local);
        break;
      case kFetchWithRefspec:
        outcome = rvcfuncs.fetch(local, {}, std::string("refs/heads/main:refs/remotes/origin/main"));
        break;
      case kPull:
        outcome = rvcfuncs.pull(local);
        break;
      case kPush:
        outcome = rvcfuncs.push(local);
        break;
    }
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(rvcfuncs.log(), c.log);
    EXPECT_EQ(test::rev_parse(clone, "HEAD"), "");
    EXPECT_EQ(test::rev_parse(local, "HEAD"), local_change);
    EXPECT_NE(test::rev_parse(served, "main"), local_change);
    EXPECT_EQ(rvcfuncs.host.live_git_modules(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Push.

TEST(Push, AReferenceTheServerRefusesFailsThePush) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  const std::string local = world.make_local_clone("repo.git", "local", world.http().http_url("repo.git"));
  const Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};
  const std::string before = test::rev_parse(served, "main");

  const std::string hook = served + "/hooks/pre-receive";
  std::ofstream(hook) << "#!/bin/sh\necho 'no pushes today' >&2\nexit 1\n";
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  test::commit_file(local, "c.txt", "local\n", "local change");
  EXPECT_EQ(rvcfuncs.push(local, access).result, -1);
  EXPECT_EQ(rvcfuncs.log(),
            Lines{"E:The remote repository refused to update 'refs/heads/main': pre-receive hook declined"});
  EXPECT_EQ(test::rev_parse(served, "main"), before);

  std::filesystem::remove(hook);
  EXPECT_EQ(rvcfuncs.push(local, access).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{kPushSuccessful});
  EXPECT_EQ(test::rev_parse(served, "main"), test::rev_parse(local, "HEAD"));
}

TEST(Push, ANonFastForwardIsNotPushed) {
  LocalWorld w;
  const std::string server_change = w.world.commit_on_server("repo.git", "b.txt", "server\n");
  test::commit_file(w.local, "c.txt", "local\n", "local change");
  // libgit2 refuses it itself, before anything is sent.
  EXPECT_EQ(w.rvcfuncs.push(w.local).result, 4) << "libgit2's class for reference errors";
  EXPECT_EQ(w.rvcfuncs.log(), Lines{"E:Return code from GIT is (4). cannot push because a reference that you are "
                                    "trying to update on the remote contains commits that are not present locally.\n"});
  EXPECT_EQ(test::rev_parse(w.served, "main"), server_change);
}

// ---------------------------------------------------------------------------
// Fetch refspecs.

TEST(Fetch, RefspecsAndTheCheckedOutBranch) {
  LocalWorld w;
  const struct {
    const char* name;
    std::optional<std::string> refspec;
    const char* updated;  // the reference that receives the server's commit; null: refused
  } cases[] = {
      {"absent", std::nullopt, "refs/remotes/origin/main"},
      {"empty", std::string(), "refs/remotes/origin/main"},
      {"blanks", std::string("   "), "refs/remotes/origin/main"},
      {"to origin/main", std::string("refs/heads/main:refs/remotes/origin/main"), "refs/remotes/origin/main"},
      {"to another branch", std::string("refs/heads/main:refs/heads/other"), "refs/heads/other"},
      {"to the checked-out branch", std::string("+refs/heads/main:refs/heads/main"), nullptr},
      {"every branch onto the local ones", std::string("+refs/heads/*:refs/heads/*"), nullptr},
      // libgit2 completes a short destination under "refs/heads/", or under
      // "refs/" when it starts with "remotes/".
      {"short names", std::string("main:main"), nullptr},
      {"short names, forced", std::string("+main:main"), nullptr},
      {"to the short name of the checked-out branch", std::string("refs/heads/main:main"), nullptr},
      {"every branch onto the short names", std::string("+refs/heads/*:*"), nullptr},
      {"to the short name of another branch", std::string("main:other"), "refs/heads/other"},
      {"to a short remote-tracking name", std::string("main:remotes/origin/main"), "refs/remotes/origin/main"},
  };
  std::vector<std::string> locals;
  for (size_t i = 0; i < std::size(cases); ++i) {
    locals.push_back(w.world.make_local_clone("repo.git", "fetch" + std::to_string(i), w.served));
  }
  const std::string server_change = w.world.commit_on_server("repo.git", "b.txt", "b\n");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string before = test::rev_parse(locals[i], "main");
    const vyn::CallOutcome outcome = w.rvcfuncs.fetch(locals[i], {}, c.refspec);
    if (c.updated != nullptr) {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(w.rvcfuncs.log(), Lines{kFetchSuccessful});
      EXPECT_EQ(test::rev_parse(locals[i], c.updated), server_change);
    } else {
      EXPECT_EQ(outcome.result, -1);
      EXPECT_EQ(w.rvcfuncs.log(), Lines{"E:The refspec '" + *c.refspec +
                                        "' would fetch into the checked-out branch 'refs/heads/main'; nothing was "
                                        "fetched."});
      EXPECT_NE(test::rev_parse(locals[i], "origin/main"), server_change);
    }
    EXPECT_EQ(test::rev_parse(locals[i], "main"), before) << "the checked-out branch never moves";
  }
}

// libgit2 also applies the fetch refspecs of origin, with a refspec argument
// too (to update what they map the fetched branch to), and pull fetches with
// them: none of the three may move the checked-out branch. A bare repository
// has no work tree to leave behind.
TEST(Fetch, OriginsOwnRefspecsSpareTheCheckedOutBranchToo) {
  LocalWorld w;
  const std::string served_main = test::rev_parse(w.served, "main");
  const std::string configurations[] = {"+refs/heads/*:refs/heads/*", "+main:main"};
  std::vector<std::string> locals;
  for (const std::string& configured : configurations) {
    locals.push_back(w.world.make_local_clone("repo.git", "local" + std::to_string(locals.size()), w.served));
    test::git(locals.back(), {"config", "--replace-all", "remote.origin.fetch", configured});
  }
  const std::string mirror = w.world.path("mirror.git");
  test::git(w.world.path(""), {"clone", "-q", "--mirror", w.served, mirror});
  const std::string server_change = w.world.commit_on_server("repo.git", "b.txt", "b\n");

  for (size_t i = 0; i < locals.size(); ++i) {
    SCOPED_TRACE(configurations[i]);
    const std::string& local = locals[i];
    const Lines refused = {"E:The fetch refspec '" + configurations[i] +
                           "' of origin would fetch into the checked-out branch 'refs/heads/main'; nothing was "
                           "fetched."};
    const std::function<vyn::CallOutcome()> calls[] = {
        [&] { return w.rvcfuncs.fetch(local); },
        [&] { return w.rvcfuncs.fetch(local, {}, std::string("refs/heads/main:refs/remotes/origin/main")); },
        [&] { return w.rvcfuncs.pull(local); },
    };
    for (const auto& call : calls) {
      EXPECT_EQ(call().result, -1);
      EXPECT_EQ(w.rvcfuncs.log(), refused);
      EXPECT_EQ(test::rev_parse(local, "main"), served_main) << "the checked-out branch never moves";
      EXPECT_EQ(test::rev_parse(local, "origin/main"), served_main);
      EXPECT_FALSE(test::exists(local + "/.git/FETCH_HEAD")) << "nothing was fetched";
    }
  }

  EXPECT_EQ(w.rvcfuncs.fetch(mirror).result, 0);
  EXPECT_EQ(w.rvcfuncs.log(), Lines{kFetchSuccessful});
  EXPECT_EQ(test::rev_parse(mirror, "main"), server_change);
}

// A refspec naming one reference that origin does not advertise fails before
// anything is written, FETCH_HEAD included; a short source is completed as
// libgit2 completes it (under "refs/", "refs/tags/" or "refs/heads/").
TEST(Fetch, ARefspecWhoseSourceOriginLacksFails) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  const std::string local = world.make_local_clone("repo.git", "local", world.http().http_url("repo.git"));
  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "b\n");
  test::git(local, {"fetch", "-q", served, "main"});
  const std::string fetch_head = test::read_file(local + "/.git/FETCH_HEAD");
  ASSERT_NE(fetch_head, "");
  const Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};
  const struct {
    const char* name;
    std::string refspec;
    const char* updated;  // the reference that receives the server's commit; null: the fetch fails
  } cases[] = {
      {"a branch origin lacks", "refs/heads/relase:refs/remotes/origin/relase", nullptr},
      {"a short name origin lacks", "relase:refs/remotes/origin/relase", nullptr},
      {"a short branch name", "main:refs/remotes/origin/short", "refs/remotes/origin/short"},
      {"a name short of refs/", "heads/main:refs/remotes/origin/long", "refs/remotes/origin/long"},
      {"a pattern", "refs/heads/*:refs/remotes/mirror/*", "refs/remotes/mirror/main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string references = test::git(local, {"for-each-ref"});
    const vyn::CallOutcome outcome = rvcfuncs.fetch(local, access, c.refspec);
    if (c.updated != nullptr) {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(rvcfuncs.log(), Lines{kFetchSuccessful});
      EXPECT_EQ(test::rev_parse(local, c.updated), server_change);
      continue;
    }
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(rvcfuncs.log(),
              Lines{"E:The refspec '" + c.refspec + "' matches nothing on origin; nothing was fetched."});
    EXPECT_EQ(test::git(local, {"for-each-ref"}), references);
    EXPECT_EQ(test::read_file(local + "/.git/FETCH_HEAD"), fetch_head);
  }
}

// How the fetch tests reach the served repository NAME: by path, or over
// HTTP with the credentials the server asks for.
struct Reach {
  const char* name;
  std::function<std::string(RemoteWorld&, const std::string&)> url;
  Access access;
};

const Reach kPathAndHttp[] = {
    {"path", [](RemoteWorld& world, const std::string& name) { return world.served(name); }, {}},
    {"http",
     [](RemoteWorld& world, const std::string& name) { return world.http().http_url(name); },
     {RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}}},
};

// A pattern may match nothing, as git lets it: the fetch succeeds and
// changes no reference, as git's own fetch of the same refspec in a twin of
// the repository does. A refspec naming one reference still fails when
// origin lacks it, as git's fetch does.
TEST(Fetch, APatternMayMatchNothingAReferenceNamedMustBeThere) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  test::git(world.path(""), {"init", "-q", "--bare", world.served("empty.git")});
  const struct {
    const char* name;
    const char* served;
    std::string refspec;
    bool found;
  } cases[] = {
      {"tags of an origin without tags", "repo.git", "refs/tags/*:refs/tags/*", true},
      {"branches of an origin without branches", "empty.git", "+refs/heads/*:refs/remotes/origin/*", true},
      {"branches under a name origin lacks", "repo.git", "refs/heads/rel/*:refs/remotes/origin/rel/*", true},
      {"one branch of an origin without branches", "empty.git", "refs/heads/main:refs/remotes/origin/main", false},
  };
  for (const Reach& reach : kPathAndHttp) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reach.name) + ": " + c.name);
      const std::string label = std::string(reach.name) + "-" + std::to_string(&c - cases);
      const std::string local = world.make_local_clone("repo.git", label, reach.url(world, c.served));
      const std::string twin = world.make_local_clone("repo.git", label + "-twin", world.served(c.served));
      const std::string references = test::git(local, {"for-each-ref"});

      const vyn::CallOutcome outcome = rvcfuncs.fetch(local, reach.access, c.refspec);
      EXPECT_EQ(outcome.result, c.found ? 0 : -1);
      EXPECT_EQ(rvcfuncs.log(),
                c.found ? Lines{kFetchSuccessful}
                        : Lines{"E:The refspec '" + c.refspec + "' matches nothing on origin; nothing was fetched."});
      EXPECT_EQ(test::git(local, {"for-each-ref"}), references);
      EXPECT_EQ(test::try_git(twin, {"fetch", "-q", "origin", c.refspec}).status == 0, c.found);
      EXPECT_EQ(test::git(twin, {"for-each-ref"}), references);
    }
  }
}

// A refspec without "+" only fast-forwards. libgit2 leaves a reference it
// cannot fast-forward where it was without a word, and moves one that a
// fetch refspec of origin maps a fetched branch to even then; git rejects
// both and exits 1, keeping what it fetched. Each case is held against git's
// own fetch in a twin of the repository: the same success or failure, the
// same references afterwards.
TEST(Fetch, AnUpdateThatIsNotAFastForwardFailsNamingTheReference) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  world.commit_on_server("repo.git", "d.txt", "dev\n", "dev");
  const std::string forced = "+refs/heads/*:refs/remotes/origin/*";
  const std::string fast_forward_only = "refs/heads/*:refs/remotes/origin/*";
  const std::string feature_behind =
      "E:The reference 'refs/heads/feature' was left behind: 'refs/heads/dev' of origin is not a fast-forward of it.";
  const std::string origin_dev_behind =
      "E:The reference 'refs/remotes/origin/dev' was left behind: 'refs/heads/dev' of origin is not a fast-forward "
      "of it.";
  const struct {
    const char* name;
    std::string configured;  // origin's fetch refspec
    std::optional<std::string> refspec;
    Lines left_behind;  // empty: the fetch succeeds
  } cases[] = {
      {"into a branch dev is not ahead of", forced, "refs/heads/dev:refs/heads/feature", {feature_behind}},
      {"the same with short names", forced, "dev:feature", {feature_behind}},
      {"the same forced", forced, "+refs/heads/dev:refs/heads/feature", {}},
      {"origin's own refspec", fast_forward_only, std::nullopt, {origin_dev_behind}},
      {"origin's own refspec forced", forced, std::nullopt, {}},
      {"where origin's refspec maps a fetched branch", fast_forward_only, "refs/heads/dev", {origin_dev_behind}},
      {"both", fast_forward_only, "refs/heads/dev:refs/heads/feature", {feature_behind, origin_dev_behind}},
  };
  struct Pair {
    std::string local;
    std::string twin;
  };
  std::vector<Pair> pairs;
  for (const Reach& reach : kPathAndHttp) {
    for (const auto& c : cases) {
      const std::string label = std::string(reach.name) + "-" + std::to_string(&c - cases);
      Pair pair{world.make_local_clone("repo.git", label, reach.url(world, "repo.git")),
                world.make_local_clone("repo.git", label + "-twin", world.served("repo.git"))};
      for (const std::string& repository : {pair.local, pair.twin}) {
        test::git(repository, {"config", "--replace-all", "remote.origin.fetch", c.configured});
        test::git(repository, {"branch", "feature", "origin/dev"});
      }
      pairs.push_back(pair);
    }
  }
  const std::string rewritten_dev = world.rewrite_on_server("repo.git", "dev", "d.txt", "dev rewritten\n");
  world.commit_on_server("repo.git", "b.txt", "b\n");

  auto pair = pairs.begin();
  for (const Reach& reach : kPathAndHttp) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reach.name) + ": " + c.name);
      const vyn::CallOutcome outcome = rvcfuncs.fetch(pair->local, reach.access, c.refspec);
      EXPECT_EQ(outcome.result, c.left_behind.empty() ? 0 : -1);
      EXPECT_EQ(rvcfuncs.log(), c.left_behind.empty() ? Lines{kFetchSuccessful} : c.left_behind);
      EXPECT_NE(test::read_file(pair->local + "/.git/FETCH_HEAD").find(rewritten_dev), std::string::npos)
          << "what was fetched stays";

      std::vector<std::string> git_fetch = {"fetch", "-q", "origin"};
      if (c.refspec) git_fetch.push_back(*c.refspec);
      EXPECT_EQ(test::try_git(pair->twin, git_fetch).status, c.left_behind.empty() ? 0 : 1);
      EXPECT_EQ(test::git(pair->local, {"for-each-ref"}), test::git(pair->twin, {"for-each-ref"}));
      ++pair;
    }
  }
}

// ---------------------------------------------------------------------------
// The local repository.

TEST(LocalRepository, WhatTheCallsNeedOfIt) {
  LocalWorld w;
  const std::string missing = w.world.path("missing");
  const std::string no_origin = w.world.path("no-origin");
  test::make_repository(no_origin);
  const std::string unborn = w.world.path("unborn");
  test::git(w.world.path(""), {"init", "-q", "-b", "main", unborn});
  test::git(unborn, {"remote", "add", "origin", w.served});

  const struct {
    const char* name;
    std::string directory;
    std::string log_start;
  } cases[] = {
      {"missing", missing, "E:An error occurred while opening local repository '" + missing + "'."},
      {"no origin", no_origin, "E:Return code from GIT is (7). remote 'origin' does not exist"},
      {"unborn HEAD", unborn, "E:Return code from GIT is (4). reference 'refs/heads/main' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vyn::CallOutcome outcomes[] = {
        w.rvcfuncs.fetch(c.directory),
        w.rvcfuncs.fetch(c.directory, {}, std::string("refs/heads/main:refs/remotes/origin/main")),
        w.rvcfuncs.pull(c.directory),
        w.rvcfuncs.push(c.directory),
    };
    for (const vyn::CallOutcome& outcome : outcomes) EXPECT_EQ(outcome.result, -1);
    ASSERT_EQ(w.rvcfuncs.log().size(), 1u);
    EXPECT_THAT(w.rvcfuncs.log()[0], StartsWith(c.log_start));
    EXPECT_FALSE(test::exists(c.directory + "/.git/FETCH_HEAD")) << "nothing was fetched";
  }
}

// ---------------------------------------------------------------------------
// Redirects.

// Where a credential may go after libgit2 followed a redirect.
TEST(Redirects, OnlyTheNamedServerIsGivenTheCredential) {
  const struct {
    const char* named;
    const char* talked;
    bool reaches;
  } cases[] = {
      {"http://127.0.0.1:8080/r.git", "http://127.0.0.1:8080/r.git", true},
      {"http://127.0.0.1:8080/r.git", "http://127.0.0.1:8080/moved/r.git?x=1", true},
      {"http://alice:pw@127.0.0.1:8080/r.git", "http://127.0.0.1:8080/r.git", true},
      {"https://ann@example.com:pw@Host.Example/r.git", "https://host.example:443/s.git", true},
      {"http://host.example/r.git", "https://host.example/r.git", true},
      {"http://host.example:80/r.git", "HTTPS://host.example/r.git", true},
      {"http://host.example:8080/r.git", "https://host.example:8080/r.git", true},
      {"http://127.0.0.1:8080/r.git", "http://127.0.0.2:8080/r.git", false},
      {"http://127.0.0.1:8080/r.git", "http://127.0.0.1:8081/r.git", false},
      {"http://host.example/r.git", "https://host.example:8443/r.git", false},
      {"https://host.example/r.git", "http://host.example/r.git", false},
      {"https://host.example/r.git", "https://host.example.test/r.git", false},
      {"https://host.example/r.git", "https://other.test/host.example/r.git", false},
      {"https://host.example/r.git", "https://host.example@other.test/r.git", false},
      {"https://host.example/r.git", "ftp://host.example/r.git", false},
      {"ssh://git@[::1]:2222/r.git", "ssh://git@[::1]:2222/r.git", true},
      {"ssh://git@[::1]:2222/r.git", "ssh://[::1]/r.git", false},
      {"ssh://git@host.example/r.git", "ssh://host.example:22/r.git", true},
      {"git@host.example:team/r.git", "ssh://git@host.example/team/r.git", true},
      {"git@host.example:team/r.git", "git@other.test:team/r.git", false},
      {"/srv/git/r.git", "http://127.0.0.1/r.git", false},
      {"", "http://127.0.0.1/r.git", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reaches_named_server(c.named, c.talked), c.reaches) << c.named << " -> " << c.talked;
  }
}

// A web server on `address` that logs what each request carried, serving the
// world's repositories with its user name and password.
std::unique_ptr<test::GitHttpServer> http_server_on(RemoteWorld& world, const std::string& address) {
  const std::string directory = world.path("http-" + address);
  std::filesystem::create_directories(directory);
  return std::make_unique<test::GitHttpServer>(directory, world.served(""), RemoteWorld::kUser, RemoteWorld::kPassword,
                                               address);
}

// Every request the server logged carried no Authorization header.
void expect_no_authorization(const std::string& access_log) {
  std::istringstream lines(access_log);
  for (std::string line; std::getline(lines, line);) EXPECT_THAT(line, ::testing::EndsWith(" \"-\"")) << line;
}

// Origin on 127.0.0.1 moved to another host, 127.0.0.2 (302), which asks for
// the same user name and password and would take them. As git, no remote
// function gives that host the call's credential: each needs one there and
// has none to give. The other host's log shows what it received.
TEST(Redirects, NoCredentialGoesToTheHostOriginRedirectsTo) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  const std::unique_ptr<test::GitHttpServer> other_host = http_server_on(world, "127.0.0.2");
  std::string other_host_root = other_host->http_url("");
  other_host_root.pop_back();  // the redirect adds the path with its '/'
  const std::string redirect_directory = world.path("redirect");
  std::filesystem::create_directories(redirect_directory);
  const test::RedirectServer origin(redirect_directory, other_host_root);

  const std::string url = origin.url("repo.git");
  const std::string local = world.make_local_clone("repo.git", "local", url);
  const std::string local_main = test::commit_file(local, "c.txt", "local\n", "local change");
  const std::string served_main = test::rev_parse(served, "main");
  world.commit_on_server("repo.git", "b.txt", "from the server\n");
  const std::string clone = world.path("clone");
  const Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};
  expect_every_transfer(rvcfuncs, url, clone, local, access, -1, {kCredentialsRequired});
  const std::string requests = other_host->access_log();
  EXPECT_NE(requests.find("\" 401 "), std::string::npos) << "the other host was reached and asked\n" << requests;
  expect_no_authorization(requests);
  expect_nothing_moved(clone, local, local_main, served, served_main);
}

// A redirect within the server the call named ("moved/NAME" to "NAME")
// keeps the credential.
TEST(Redirects, WithinTheNamedServerTheCredentialGoesOn) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  const std::string url = world.http().http_url("moved/repo.git");
  const Access access{RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}};

  const std::string clone = world.path("clone");
  EXPECT_EQ(rvcfuncs.clone(url, clone, access).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{});
  EXPECT_EQ(test::rev_parse(clone, "HEAD"), test::rev_parse(served, "main"));

  const std::string server_change = world.commit_on_server("repo.git", "b.txt", "from the server\n");
  EXPECT_EQ(rvcfuncs.fetch(clone, access).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{kFetchSuccessful});
  EXPECT_EQ(test::rev_parse(clone, "origin/main"), server_change);
  EXPECT_EQ(rvcfuncs.pull(clone, access).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{kFastForwarded});
  EXPECT_EQ(test::rev_parse(clone, "HEAD"), server_change);

  const std::string local_change = test::commit_file(clone, "c.txt", "local\n", "local change");
  EXPECT_EQ(rvcfuncs.push(clone, access).result, 0);
  EXPECT_EQ(rvcfuncs.log(), Lines{kPushSuccessful});
  EXPECT_EQ(test::rev_parse(served, "main"), local_change);
  EXPECT_NE(world.http().access_log().find("GET /moved/repo.git/"), std::string::npos) << "the server redirected";
}

// ---------------------------------------------------------------------------
// Failed transfers.

// A password runs from after "user:" to the last '@', whatever it holds;
// libgit2 quotes such URLs whole in its errors.
TEST(FailedTransfer, ReportsLibgit2sErrorWithoutThePasswordOfTheUrl) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string secret = RemoteWorld::kPassword;
  const struct {
    std::string url;
    std::string message;  // libgit2's, of class 12 (network and URL errors)
  } cases[] = {
      {"htp://alice:" + secret + "@127.0.0.1/x.git", "unknown scheme for URL 'htp://alice:***@127.0.0.1/x.git'"},
      {"https://alice:two words@127.0.0.1:9/x.git", "malformed URL 'https://alice:***@127.0.0.1:9/x.git'"},
      {"https://alice:pw#x@127.0.0.1:9/x.git", "malformed URL 'https://alice:***@127.0.0.1:9/x.git'"},
      {"https://alice:p?w@127.0.0.1:9/x.git", "malformed URL 'https://alice:***@127.0.0.1:9/x.git'"},
      {"https://alice:pw/x@127.0.0.1:9/x.git", "malformed URL 'https://alice:***@127.0.0.1:9/x.git'"},
      {"htp://alice:it's \"q\" @ x@127.0.0.1/x.git", "malformed URL 'htp://alice:***@127.0.0.1/x.git'"},
      {world.path("no-such-repository"), "unsupported URL protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(rvcfuncs.clone(c.url, world.path("clone")).result, 12);
    EXPECT_EQ(rvcfuncs.log(), Lines{"E:Return code from GIT is (12). " + c.message + "\n"});
  }
}

// A user name may hold '@' (an e-mail address): the password still runs from
// its first ':' on, in the error of each remote function.
TEST(FailedTransfer, AUserNameHoldingAnAtShowsNoPassword) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  world.make_served_repository("repo.git");
  const std::string url = "https://ann@example.com:" + std::string(RemoteWorld::kPassword) + "@127.0.0.1:9/x.git";
  const std::string local = world.make_local_clone("repo.git", "local", url);
  expect_every_transfer(
      rvcfuncs, url, world.path("clone"), local, {}, 12,
      {"E:Return code from GIT is (12). malformed URL 'https://ann@example.com:***@127.0.0.1:9/x.git'\n"});
}

// libgit2 fails with -3 (not found) for what is not there, such as an object
// the repository lacks: its error, not a refused credential, whether the
// server asked for a credential or not.
TEST(FailedTransfer, WhatIsNotThereIsNoRefusedCredential) {
  RemoteWorld world;
  RemoteHost rvcfuncs;
  const std::string served = world.make_served_repository("repo.git");
  const std::string served_main = test::rev_parse(served, "main");
  const struct {
    const char* name;
    std::string url;
    Access access;
  } cases[] = {
      {"by path", served, {}},
      {"over HTTP, the credential taken",
       world.http().http_url("repo.git"),
       {RemoteWorld::kUser, RemoteWorld::kPassword, {}, {}}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = world.make_local_clone("repo.git", "local" + std::to_string(++number), c.url);
    test::commit_file(local, "c.txt", "lost\n", "a commit whose file is lost");
    const std::string blob = test::git(local, {"rev-parse", "HEAD:c.txt"});
    std::filesystem::remove(local + "/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));

    const vyn::CallOutcome outcome = rvcfuncs.push(local, c.access);
    EXPECT_EQ(outcome.result, 9) << "libgit2's class for object database errors";
    ASSERT_EQ(rvcfuncs.log().size(), 1u);
    EXPECT_THAT(rvcfuncs.log()[0], StartsWith("E:Return code from GIT is (9). "));
    EXPECT_NE(rvcfuncs.log()[0].find(blob), std::string::npos) << rvcfuncs.log()[0];
    EXPECT_EQ(test::rev_parse(served, "main"), served_main);
  }
}

}  // namespace

namespace {

// The same callbacks by their GIT_ names, through the category modules.
TEST(CategoryModules, CloneFetchPullAndPushByName) {
  RemoteWorld world;
  const std::string served = world.make_served_repository("repo.git");
  test::ModuleHost host(test::settings_with_git2(), {"rvccomit", "rvcfetch", "rvcsyncr"});
  auto call = [&host](const char* name, const std::vector<vyn::Value>& values) {
    return host.call(name, values).result;
  };
  const std::string first = world.path("first");
  const std::string second = world.path("second");
  EXPECT_EQ(call("GIT_CLONE", {served, first}), 0);
  EXPECT_EQ(call("GIT_CLONE", {served, second}), 0);
  const std::string change = test::commit_file(first, "b.txt", "b\n", "change");
  EXPECT_EQ(call("GIT_PUSH", {first}), 0);
  EXPECT_EQ(host.log(), Lines{kPushSuccessful});
  EXPECT_EQ(call("GIT_FETCH", {second}), 0);
  EXPECT_EQ(host.log(), Lines{kFetchSuccessful});
  EXPECT_EQ(test::rev_parse(second, "origin/main"), change);
  EXPECT_EQ(call("GIT_PULL", {second}), 0);
  EXPECT_EQ(host.log(), Lines{kFastForwarded});
  EXPECT_EQ(test::rev_parse(second, "HEAD"), change);
}

}  // namespace
