// What the remote functions' tests share: a scratch world with a HOME of its
// own and a directory of bare repositories that the servers serve, and a
// module host that calls clone, pull and push through rvcfuncs.so and fetch
// through the module code linked into the test program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/git_repo.h"
#include "tests/module_host.h"
#include "tests/servers.h"
#include "tests/support.h"

namespace test {

// A world for one test: its own HOME (with the known_hosts of the SSH
// server), a directory of bare repositories, and servers started on first
// use. HOME is set for the test process while the world lives.
class RemoteWorld {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s3cret-Pa55";

  RemoteWorld();
  ~RemoteWorld();
  RemoteWorld(const RemoteWorld&) = delete;
  RemoteWorld& operator=(const RemoteWorld&) = delete;

  std::string path(const std::string& name) const { return scratch_ / name; }
  const std::string& home() const { return home_; }
  // Where the bare repositories lie; they are served by name.
  std::string served(const std::string& name) const { return root_ + "/" + name; }

  // A new bare repository NAME (with main checked out as HEAD) holding one
  // commit with the file "a.txt"; returns its path.
  std::string make_served_repository(const std::string& name);
  // A clone of the served repository made by the git command line, its
  // "origin" then set to `origin_url`.
  std::string make_local_clone(const std::string& served_name, const std::string& directory,
                               const std::string& origin_url);
  // Adds a commit to the served repository's `branch` (through a scratch
  // clone), which starts at main when the server lacks it.
  std::string commit_on_server(const std::string& served_name, const std::string& file, const std::string& content,
                               const std::string& branch = "main");
  // Rewrites the history of the served repository's `branch`: its last
  // commit replaced by another on the same parent, pushed with force.
  std::string rewrite_on_server(const std::string& served_name, const std::string& branch, const std::string& file,
                                const std::string& content);

  GitHttpServer& http();
  SshServer& ssh();

 private:
  ScratchDir scratch_;
  std::string home_;
  std::string root_;
  std::optional<std::string> saved_home_;
  std::unique_ptr<GitHttpServer> http_;
  std::unique_ptr<SshServer> ssh_;
  int scratch_clones_ = 0;
};

// The credential arguments of a call.
struct Access {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> public_key;
  std::optional<std::string> private_key;
};

// rvcfuncs.so loaded and the module code of the test program started against
// the host; "git2" is the real one, found at once.
class RemoteHost : public ModuleHost {
 public:
  explicit RemoteHost(vyn::HostSettings settings = settings_with_git2());

  // Through rvcfuncs.so. The argument lists are written out in full up to
  // the last one given.
  vyn::CallOutcome clone(const std::string& url, const std::string& directory, const Access& access = {},
                         std::optional<std::string> certificate = {}, std::optional<double> kerberos = {});
  vyn::CallOutcome pull(const std::string& directory, const Access& access = {},
                        std::optional<std::string> certificate = {}, std::optional<double> kerberos = {});
  vyn::CallOutcome push(const std::string& directory, const Access& access = {},
                        std::optional<std::string> certificate = {}, std::optional<double> kerberos = {});
  // gitFetch, linked into the test.
  vyn::CallOutcome fetch(const std::string& directory, const Access& access = {},
                         std::optional<std::string> refspec = {}, std::optional<std::string> certificate = {},
                         std::optional<double> kerberos = {});

 private:
  // Pull and push: the repository, then the credentials.
  vyn::CallOutcome call_on_repository(const std::string& name, const std::string& directory, const Access& access,
                                      std::optional<std::string> certificate, std::optional<double> kerberos);
};

}  // namespace test
