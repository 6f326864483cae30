#include "library/checkout_guard.h"

#include <cstddef>
#include <cstring>

#include "frame/host_objects.h"
#include "frame/services.h"

// The fields the guard sets lie where every release the host's "git2"
// module may be (1.2 to 1.9) reads them.
static_assert(offsetof(git_checkout_options, file_open_flags) == 20);
static_assert(offsetof(git_checkout_options, notify_flags) == 24);
static_assert(offsetof(git_checkout_options, notify_cb) == 32);
static_assert(offsetof(git_checkout_options, notify_payload) == 40);
static_assert(offsetof(git_checkout_options, progress_cb) == 48);
static_assert(offsetof(git_checkout_options, progress_payload) == 56);

namespace {

// The checkout's result after a refusal.
constexpr int kRefused = -1;

// The text of a refusal, for libgit2 to report as the checkout's error,
// written into `text`; a text too long for it is cut.
template <size_t N>
class RefusalText {
 public:
  explicit RefusalText(char (&text)[N]) : text_(text) { text_[0] = '\0'; }
  RefusalText& add(const char* text) { return add(text, strlen(text)); }
  RefusalText& add(const char* text, size_t length) {
    const size_t room = N - 1 - length_;
    const size_t taken = length < room ? length : room;
    memcpy(text_ + length_, text, taken);
    length_ += taken;
    text_[length_] = '\0';
    return *this;
  }
  const char* get() const { return text_; }

 private:
  char (&text_)[N];
  size_t length_ = 0;
};

// `directory` (ending in '/') followed by `name`, in `path`; false when it
// does not fit.
bool join_path(char (&path)[kLongestCheckedPath], const char* directory, const char* name) {
  const size_t directory_length = strlen(directory);
  const size_t name_length = strlen(name);
  if (directory_length + name_length >= sizeof path) return false;
  memcpy(path, directory, directory_length);
  memcpy(path + directory_length, name, name_length + 1);
  return true;
}

// libgit2 writes these kinds of entry as a file; a link or a submodule it
// makes in its own way, removing what is in the way first.
bool written_as_file(const git_diff_file* target) {
  return target != nullptr && target->mode != GIT_FILEMODE_LINK && target->mode != GIT_FILEMODE_COMMIT &&
         target->mode != GIT_FILEMODE_TREE;
}

}  // namespace

// A link to replace, in a block of the guard's pool that holds its path
// below the work tree right after it.
struct CheckoutGuard::ScheduledLink {
  ScheduledLink* next;
  char* path() { return reinterpret_cast<char*>(this + 1); }
  const char* path() const { return reinterpret_cast<const char*>(this + 1); }
};

CheckoutGuard::CheckoutGuard(Libgit2Binding& git, git_repository* repository) : git_(git), repository_(repository) {
  auto work_tree = GIT_ENTRY(git, git_repository_workdir);
  const char* root = work_tree != nullptr ? work_tree(repository) : nullptr;
  if (root == nullptr || strlen(root) >= kLongestCheckedPath) return;
  work_tree_ = root;
  work_tree_length_ = strlen(root);
  memcpy(full_path_, root, work_tree_length_ + 1);
}

CheckoutGuard::~CheckoutGuard() {
  if (pool_ != nullptr) host_pool_delete(pool_);
}

void CheckoutGuard::watch(git_checkout_options& options) {
  options.notify_flags = GIT_CHECKOUT_NOTIFY_ALL;
  options.notify_cb = on_notify;
  options.notify_payload = this;
  options.progress_cb = on_progress;
  options.progress_payload = this;
  options.file_open_flags = checkout_file_open_flags();
}

int CheckoutGuard::on_notify(git_checkout_notify_t why, const char* path, const git_diff_file* /*baseline*/,
                             const git_diff_file* target, const git_diff_file* /*workdir*/, void* payload) {
  return static_cast<CheckoutGuard*>(payload)->check(why, path, target);
}

// libgit2 reports progress once with no path and nothing done when the
// analysis is over and nothing refused the checkout, then after every
// write.
void CheckoutGuard::on_progress(const char* path, size_t completed_steps, size_t /*total_steps*/, void* payload) {
  if (path != nullptr || completed_steps != 0) return;
  auto* guard = static_cast<CheckoutGuard*>(payload);
  guard->replace_scheduled_links();
  // From here on the work tree changes: what was found of it no longer holds.
  guard->checked_length_ = 0;
}

int CheckoutGuard::check(git_checkout_notify_t why, const char* path, const git_diff_file* target) {
  if (work_tree_ == nullptr) return refuse(path, 0, PathKind::kUncheckable);
  size_t directory_length = 0;
  PathKind directory = first_unreal_directory(path, &directory_length);
  // Nothing stays below a link that is removed before the first write.
  if (directory == PathKind::kLink && is_replaced_link(path, directory_length)) directory = PathKind::kMissing;
  if (directory == PathKind::kLink || directory == PathKind::kUncheckable) {
    return refuse(path, directory_length, directory);
  }
  // A missing directory leaves nothing below it to follow.
  if (why != GIT_CHECKOUT_NOTIFY_UPDATED || !written_as_file(target) || directory != PathKind::kDirectory) return 0;
  const size_t length = strlen(path);
  if (!set_full_path(path, length)) return refuse(path, length, PathKind::kUncheckable);
  switch (path_kind(full_path_)) {
    case PathKind::kLink:
      return schedule_replacement(path) ? 0 : refuse(path, length, PathKind::kUncheckable);
    case PathKind::kUncheckable:
      return refuse(path, length, PathKind::kUncheckable);
    default:
      return 0;
  }
}

bool CheckoutGuard::set_full_path(const char* relative, size_t length) {
  if (work_tree_length_ + length >= kLongestCheckedPath) return false;
  memcpy(full_path_ + work_tree_length_, relative, length + 1);
  return true;
}

PathKind CheckoutGuard::first_unreal_directory(const char* path, size_t* length) {
  const size_t path_length = strlen(path);
  if (!set_full_path(path, path_length)) {
    *length = path_length;
    return PathKind::kUncheckable;
  }
  // libgit2 names paths in order, so most share their directories with the
  // path before: those are not looked at again.
  size_t real = 0;
  PathKind found = PathKind::kDirectory;
  for (const char* slash = strchr(path, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
    const size_t prefix = static_cast<size_t>(slash - path);
    const bool checked_before = prefix <= checked_length_ && (prefix == checked_length_ || checked_[prefix] == '/') &&
                                memcmp(checked_, path, prefix) == 0;
    if (!checked_before) {
      char* const end = full_path_ + work_tree_length_ + prefix;
      *end = '\0';
      found = path_kind(full_path_);
      *end = '/';
      if (found != PathKind::kDirectory) {
        *length = prefix;
        break;
      }
    }
    real = prefix;
  }
  memcpy(checked_, path, real);
  checked_length_ = real;
  return found;
}

bool CheckoutGuard::is_replaced_link(const char* path, size_t length) {
  if (!set_full_path(path, length)) return false;
  char* const relative = full_path_ + work_tree_length_;
  relative[length] = '\0';
  if (is_scheduled(relative)) return true;
  // Current: HEAD, the index and the work tree have the same link there.
  unsigned int status = GIT_STATUS_WT_MODIFIED;
  auto status_of = GIT_ENTRY(git_, git_status_file);
  return status_of != nullptr && status_of(&status, repository_, relative) == 0 && status == GIT_STATUS_CURRENT &&
         schedule_replacement(relative);
}

bool CheckoutGuard::is_scheduled(const char* path) const {
  for (const ScheduledLink* link = scheduled_; link != nullptr; link = link->next) {
    if (strcmp(link->path(), path) == 0) return true;
  }
  return false;
}

bool CheckoutGuard::schedule_replacement(const char* path) {
  if (pool_ == nullptr) pool_ = host_pool_create("checkout_guard");
  if (pool_ == nullptr) return false;
  const size_t length = strlen(path);
  auto* link = static_cast<ScheduledLink*>(host_pool_alloc(pool_, sizeof(ScheduledLink) + length + 1));
  if (link == nullptr) return false;
  memcpy(link->path(), path, length + 1);
  link->next = scheduled_;
  scheduled_ = link;
  return true;
}

// A link that cannot be removed stays; the file-open flags then keep
// libgit2 from writing through it, where the platform allows.
void CheckoutGuard::replace_scheduled_links() {
  while (scheduled_ != nullptr) {
    ScheduledLink* const link = scheduled_;
    scheduled_ = link->next;
    if (set_full_path(link->path(), strlen(link->path()))) remove_link(full_path_);
    host_pool_free(pool_, link);
  }
}

int CheckoutGuard::refuse(const char* path, size_t directory_length, PathKind kind) {
  RefusalText text(refusal_);
  if (work_tree_ == nullptr) {
    text.add("The work tree cannot be found: the checkout does not write '").add(path).add("'.");
  } else {
    text.add("'").add(path, directory_length);
    text.add(kind == PathKind::kLink ? "' is a symbolic link: the checkout does not write '"
                                     : "' cannot be checked for a symbolic link: the checkout does not write '");
    text.add(path).add(kind == PathKind::kLink ? "' through it." : "'.");
  }
  if (auto set_error = GIT_ENTRY(git_, git_error_set_str)) set_error(GIT_ERROR_CHECKOUT, text.get());
  return kRefused;
}

// What directories_are_real() walks with.
struct TreeWalk {
  CheckoutGuard* guard;
  decltype(&git_tree_entry_type) entry_type;
  decltype(&git_tree_entry_name) entry_name;
};

bool CheckoutGuard::directories_are_real(const git_tree* tree, const char* action) {
  if (tree == nullptr) return true;
  if (work_tree_ == nullptr) {
    HOST_ERROR("Unable to %s: the work tree cannot be found.", action);
    return false;
  }
  auto walk = GIT_NEEDED_ENTRY(git_, git_tree_walk);
  TreeWalk state{this, GIT_NEEDED_ENTRY(git_, git_tree_entry_type), GIT_NEEDED_ENTRY(git_, git_tree_entry_name)};
  if (walk == nullptr || state.entry_type == nullptr || state.entry_name == nullptr) return false;
  tree_directory_kind_ = PathKind::kDirectory;
  if (walk(tree, GIT_TREEWALK_PRE, on_tree_entry, &state) == 0) return true;
  const char* directory = full_path_ + work_tree_length_;
  if (tree_directory_kind_ == PathKind::kLink) {
    HOST_ERROR(
        "Unable to %s: '%s' is a symbolic link where HEAD has a directory, and a checkout does not write "
        "through it.",
        action, directory);
  } else if (tree_directory_kind_ == PathKind::kUncheckable) {
    HOST_ERROR("Unable to %s: '%s' cannot be checked for a symbolic link.", action, directory);
  } else {
    git_.report_error();
  }
  return false;
}

int CheckoutGuard::on_tree_entry(const char* root, const git_tree_entry* entry, void* payload) {
  const auto& walk = *static_cast<TreeWalk*>(payload);
  if (walk.entry_type(entry) != GIT_OBJECT_TREE) return 0;
  CheckoutGuard& guard = *walk.guard;
  const size_t root_length = strlen(root);
  const char* name = walk.entry_name(entry);
  const size_t name_length = strlen(name);
  if (guard.work_tree_length_ + root_length + name_length >= kLongestCheckedPath) {
    guard.tree_directory_kind_ = PathKind::kUncheckable;
    return -1;
  }
  char* const relative = guard.full_path_ + guard.work_tree_length_;
  memcpy(relative, root, root_length);
  memcpy(relative + root_length, name, name_length + 1);
  switch (path_kind(guard.full_path_)) {
    case PathKind::kDirectory:
      return 0;
    case PathKind::kLink:
      guard.tree_directory_kind_ = PathKind::kLink;
      return -1;
    case PathKind::kUncheckable:
      guard.tree_directory_kind_ = PathKind::kUncheckable;
      return -1;
    default:
      return 1;  // nothing there, so nothing below it to delete
  }
}

void look_up_head_tree(Libgit2Binding& git, git_repository* repository, ObjectHandle& tree) {
  if (GIT_CALL_OR_SKIP(git, git_revparse_single, tree.out(), repository, "HEAD^{tree}") != 0) tree.reset();
}

PathKind work_tree_path_kind(Libgit2Binding& git, git_repository* repository, const char* relative) {
  auto work_tree = GIT_ENTRY(git, git_repository_workdir);
  const char* root = work_tree != nullptr ? work_tree(repository) : nullptr;
  char path[kLongestCheckedPath];
  return root != nullptr && join_path(path, root, relative) ? path_kind(path) : PathKind::kUncheckable;
}
