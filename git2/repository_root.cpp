#include "git2/repository_root.h"

#include <git2.h>

#include <memory>

namespace {

// libgit2 counts init and shutdown calls, so pairing them here is right
// whether or not the caller has initialised the library too.
class Libgit2Session {
 public:
  Libgit2Session() : initialised_(git_libgit2_init() >= 0) {}
  ~Libgit2Session() {
    if (initialised_) git_libgit2_shutdown();
  }
  Libgit2Session(const Libgit2Session&) = delete;
  Libgit2Session& operator=(const Libgit2Session&) = delete;

  bool initialised() const { return initialised_; }

 private:
  bool initialised_;
};

}  // namespace

std::string libgit2_repository_root(const char* path) {
  const Libgit2Session session;
  if (!session.initialised()) return {};

  git_repository* opened = nullptr;
  const int found = git_repository_open_ext(&opened, path, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  // What libgit2 met on the way (no repository there, no global
  // configuration) is an answer here, not an error of the caller's: its last
  // error stays clear for the deletion's own.
  git_error_clear();
  if (found != 0) return {};
  const std::unique_ptr<git_repository, decltype(&git_repository_free)> repo(opened, git_repository_free);
  const char* root =
      git_repository_is_bare(repo.get()) ? git_repository_path(repo.get()) : git_repository_workdir(repo.get());
  return root != nullptr ? std::string(root) : std::string();
}
