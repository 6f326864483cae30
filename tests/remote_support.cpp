/*
 * Builds the remote tests' scratch world and drives the functions under test through a module
 * host. RemoteWorld points HOME at a scratch directory while it lives, makes bare repositories
 * under the served root with the git command line, and changes them through throwaway clones. It
 * starts the HTTP and SSH servers only when first asked for them. RemoteHost turns a URL or
 * directory plus optional credentials into a positional argument list, trimmed by append_optional.
 * It passes clone, pull and push to the host by name, and fetch through the gitFetch callback.
 */
#include "tests/remote_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "library/gitfn.h"

// Declared with C linkage so that RemoteHost can hand the module code's entry point to start().
extern "C" const ImageInfo* pmx_main(HostContext* context, uint64_t unused);

namespace test {

RemoteWorld::RemoteWorld() : home_(scratch_ / "home"), root_(scratch_ / "served") {
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(root_);
  // An unset HOME is remembered as an empty optional, so the destructor can unset it again rather
  // than set it to some text.
  if (const char* home = std::getenv("HOME")) saved_home_ = home;
  // Git and ssh started by the tests now read their configuration and known_hosts from the world's
  // own home.
  setenv("HOME", home_.c_str(), 1);
}

RemoteWorld::~RemoteWorld() {
  // The servers stop before HOME goes back.
  ssh_.reset();
  http_.reset();
  if (saved_home_) {
    setenv("HOME", saved_home_->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

std::string RemoteWorld::make_served_repository(const std::string& name) {
  const std::string seed = path("seed-" + name);
  // The seed gets a branch named main, so the bare clone made from it has main as its HEAD.
  git(scratch_.path(), {"init", "-q", "-b", "main", seed});
  commit_file(seed, "a.txt", "first line\n", "first");
  const std::string bare = served(name);
  // The seed only exists to give the bare repository its first commit; it is removed once cloned.
  git(scratch_.path(), {"clone", "-q", "--bare", seed, bare});
  std::filesystem::remove_all(seed);
  return bare;
}

std::string RemoteWorld::make_local_clone(const std::string& served_name, const std::string& directory,
                                          const std::string& origin_url) {
  const std::string local = path(directory);
  git(scratch_.path(), {"clone", "-q", served(served_name), local});
  // The clone is made from the served path, then origin is pointed at a server URL so that later
  // pull and push go over the network.
  git(local, {"remote", "set-url", "origin", origin_url});
  return local;
}

std::string RemoteWorld::commit_on_server(const std::string& served_name, const std::string& file,
                                          const std::string& content, const std::string& branch) {
  // The counter gives every scratch clone a directory name not used before in this world.
  const std::string work = path("server-work-" + std::to_string(++scratch_clones_));
  git(scratch_.path(), {"clone", "-q", served(served_name), work});
  // A branch the clone lacks is created from the clone's checked-out HEAD, which is main.
  if (try_git(work, {"checkout", "-q", branch}).status != 0) git(work, {"checkout", "-q", "-b", branch});
  const std::string id = commit_file(work, file, content, "server change to " + file);
  // Pushing to an explicit refs/heads name also creates the branch on the server when it is new
  // there.
  git(work, {"push", "-q", "origin", "HEAD:refs/heads/" + branch});
  std::filesystem::remove_all(work);
  return id;
}

std::string RemoteWorld::rewrite_on_server(const std::string& served_name, const std::string& branch,
                                           const std::string& file, const std::string& content) {
  const std::string work = path("server-work-" + std::to_string(++scratch_clones_));
  git(scratch_.path(), {"clone", "-q", "--branch", branch, served(served_name), work});
  // Dropping the tip needs the branch to have at least two commits; the new commit then shares the
  // old tip's parent.
  git(work, {"reset", "-q", "--hard", "HEAD~1"});
  const std::string id = commit_file(work, file, content, "rewritten change to " + file);
  // Force is needed because the new tip does not descend from the one the server holds.
  git(work, {"push", "-q", "--force", "origin", "HEAD:refs/heads/" + branch});
  std::filesystem::remove_all(work);
  return id;
}

GitHttpServer& RemoteWorld::http() {
  // The server is made on first use and reused after, so a test that never asks starts no nginx.
  if (!http_) {
    const std::string directory = path("http");
    std::filesystem::create_directories(directory);
    http_ = std::make_unique<GitHttpServer>(directory, root_, kUser, kPassword);
  }
  return *http_;
}

SshServer& RemoteWorld::ssh() {
  if (!ssh_) {
    const std::string directory = path("ssh");
    std::filesystem::create_directories(directory);
    // The SSH server is given the world's home, where its host key is written into known_hosts.
    ssh_ = std::make_unique<SshServer>(directory, home_);
  }
  return *ssh_;
}

// ---------------------------------------------------------------------------

namespace {

// Character values for the optional arguments, written out up to the last
// one given (gaps as empty texts), then the Kerberos flag when given (all
// gaps filled).
void append_optional(std::vector<vyn::Value>& values, const std::vector<std::optional<std::string>>& texts,
                     std::optional<double> kerberos) {
  // With a Kerberos flag every text slot must be written out so the number lands in its fixed
  // position. Example: five texts, only user set, no flag gives count 1 and one extra value; the
  // same with a flag gives count 5, four empty texts and then the number.
  size_t count = kerberos ? texts.size() : 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    // count ends at one past the last text given, unless the flag already made it the full length.
    if (texts[i]) count = std::max(count, i + 1);
  }
  for (size_t i = 0; i < count; ++i) values.emplace_back(texts[i].value_or(""));
  if (kerberos) values.emplace_back(*kerberos);
}

}  // namespace

// The module code is started against the host as soon as the host exists, before any call.
RemoteHost::RemoteHost(vyn::HostSettings settings) : ModuleHost(std::move(settings)) { start(pmx_main); }

vyn::CallOutcome RemoteHost::clone(const std::string& url, const std::string& directory, const Access& access,
                                   std::optional<std::string> certificate, std::optional<double> kerberos) {
  std::vector<vyn::Value> values = {url, directory};
  append_optional(values, {access.user, access.password, access.public_key, access.private_key, certificate}, kerberos);
  return call("GITFN_CLONE", values);
}

vyn::CallOutcome RemoteHost::pull(const std::string& directory, const Access& access,
                                  std::optional<std::string> certificate, std::optional<double> kerberos) {
  return call_on_repository("GITFN_PULL", directory, access, std::move(certificate), kerberos);
}

vyn::CallOutcome RemoteHost::push(const std::string& directory, const Access& access,
                                  std::optional<std::string> certificate, std::optional<double> kerberos) {
  return call_on_repository("GITFN_PUSH", directory, access, std::move(certificate), kerberos);
}

vyn::CallOutcome RemoteHost::call_on_repository(const std::string& name, const std::string& directory,
                                                const Access& access, std::optional<std::string> certificate,
                                                std::optional<double> kerberos) {
  std::vector<vyn::Value> values = {directory};
  append_optional(values, {access.user, access.password, access.public_key, access.private_key, certificate}, kerberos);
  return call(name, values);
}

vyn::CallOutcome RemoteHost::fetch(const std::string& directory, const Access& access,
                                   std::optional<std::string> refspec, std::optional<std::string> certificate,
                                   std::optional<double> kerberos) {
  std::vector<vyn::Value> values = {directory};
  append_optional(values, {access.user, access.password, access.public_key, access.private_key, refspec, certificate},
                  kerberos);
  // Fetch takes refspec between the private key and the certificate, so its argument list has one
  // slot more than pull's.
  return call_callback(gitFetch, values);
}

}  // namespace test
