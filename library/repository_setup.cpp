// GIT_SET_URL and GIT_INIT_REPO: the remote "origin" of an existing
// repository, and new repositories (with "origin" when a URL is given).
#include <optional>

#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "library/call.h"
#include "library/local_repository.h"
#include "library/reference_names.h"
#include "library/url_text.h"

// libgit2 reads the initialisation options with this layout in every release
// the host's "git2" module may be (1.2 to 1.9).
static_assert(sizeof(git_repository_init_options) == 56);

namespace {

constexpr char kOriginName[] = "origin";
// The fetch refspec the pull, fetch and push functions expect of "origin".
constexpr char kOriginFetchspec[] = "+refs/heads/*:refs/remotes/origin/*";

using RemoteHandle = GitHandle<decltype(&::git_remote_free)>;

// Creates "origin" with `url` and its fetch refspec; a step skipped when the
// module does not offer git_remote_create_with_fetchspec. libgit2 refuses an
// "origin" that exists already, so an existing URL is never changed.
// kStepFailed, reported, on a failure.
int create_origin(Libgit2Binding& git, RemoteHandle& remote, git_repository* repository, const char* url) {
  auto create = GIT_ENTRY(git, git_remote_create_with_fetchspec);
  if (create == nullptr || create(remote.out(), repository, kOriginName, url, kOriginFetchspec) == 0) return 0;
  return report_failure(git);
}

// HEAD must name a valid reference under "refs/heads/": a repository whose
// HEAD names an invalid one fails every later call. Without
// git_reference_name_is_valid the name cannot be judged: the call fails.
bool is_valid_branch(Libgit2Binding& git, CharArgument branch, const PoolBlock& initial_head, const char* directory) {
  const std::optional<bool> valid = is_valid_branch_name(git, branch, initial_head);
  if (!valid) return false;  // said in the log
  if (*valid) return true;
  HOST_ERROR("Unable to initialize %s: the branch name is not a valid branch name.", directory);
  return false;
}

// A repository already at the directory, of any kind (a work tree holding
// .git, a linked work tree whose .git is a file, a bare repository), is
// opened and left as it is: initialising it anew would rewrite its
// configuration, and over a bare repository would make a second repository
// inside it. Nothing is searched above the directory.
bool open_existing_repository(Libgit2Binding& git, RepositoryHandle& repository, const char* directory) {
  auto open_ext = GIT_ENTRY(git, git_repository_open_ext);
  return open_ext != nullptr && open_ext(repository.out(), directory, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0;
}

}  // namespace

int gitSetUrl(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument url = char_argument(arguments, 2);
  RepositoryCall call(ENTRY_OF(gitSetUrl), result);
  if (!call.bind() || !call.open(directory)) return 0;
  Libgit2Binding& git = call.git();

  RemoteHandle remote = GIT_HANDLE(git, git_remote_free);  // freed before its repository
  const PoolBlock url_copy = copy_text(call.pool(), url);
  if (create_origin(git, remote, call.repository(), url_copy.data()) != 0) return call.fail();
  const PoolBlock shown_url = url_for_log(call.pool(), url_copy.data());
  HOST_NOTE("Remote URL: %s successfully set for repository: %s.", shown_url.data(), call.directory());
  return call.succeed();
}

int gitInitRepo(HostArgList* arguments, double* result) {
  const CharArgument directory = char_argument(arguments, 1);
  const CharArgument branch = char_argument(arguments, 2);
  const std::optional<CharArgument> url = optional_char_argument(arguments, 3);
  // The repository is made here, or found already made: a Call, not a
  // RepositoryCall, whose repository must exist.
  Call call(ENTRY_OF(gitInitRepo), result);
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();

  RepositoryHandle repository = GIT_HANDLE(git, git_repository_free);
  RemoteHandle remote = GIT_HANDLE(git, git_remote_free);
  auto init = GIT_ENTRY(git, git_repository_init_ext);
  const PoolBlock directory_copy = copy_path(call.pool(), directory);
  if (!directory_copy) return call.fail();
  const PoolBlock libgit2_directory = copy_libgit2_path(call.pool(), directory);
  const PoolBlock branch_copy = copy_text(call.pool(), branch);
  // HEAD names the branch as passed, not trimmed.
  const PoolBlock initial_head = join_reference_name(call.pool(), kLocalBranchPrefix, branch_copy);
  if (!is_valid_branch(git, branch, initial_head, directory_copy.data())) return call.fail();
  const PoolBlock url_copy = url ? copy_text(call.pool(), *url) : PoolBlock();

  git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  options.flags = GIT_REPOSITORY_INIT_MKPATH;
  options.mode = GIT_REPOSITORY_INIT_SHARED_UMASK;
  // No work-tree path: libgit2 takes the directory itself. A relative path
  // named here would be taken relative to the new .git directory.
  options.initial_head = initial_head.data();
  if (!open_existing_repository(git, repository, libgit2_directory.data()) && init != nullptr &&
      init(repository.out(), libgit2_directory.data(), &options) != 0) {
    return call.report_and_fail();
  }
  // Without git_repository_init_ext no repository is made, and there is none
  // to add "origin" to: that step is skipped as well.
  if (url_copy && repository && create_origin(git, remote, repository.get(), url_copy.data()) != 0) {
    return call.fail();
  }
  HOST_NOTE("%s repository successfully initialized.", directory_copy.data());
  return call.succeed();
}
