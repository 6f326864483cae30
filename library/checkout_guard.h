// What every checkout of the library runs under, so that none writes outside
// the work tree or loses what another git process is doing.
//
// libgit2 follows a symbolic link wherever it meets one on a path it writes
// or removes: a tracked directory replaced by a link to a directory
// elsewhere has that directory's files overwritten or deleted, and a file
// replaced by a link has its target overwritten. The guard takes the
// checkout's notifications, which libgit2 sends while it works out what to
// do and before it writes anything:
// - every leading directory of a path the checkout names must be a real
//   directory (or not exist): a link there refuses the whole checkout. Only
//   a link that HEAD tracks, unchanged in the work tree, is the checkout's
//   own to replace, as git replaces it where the target has a directory;
// - a link where the checkout writes a file is replaced by the file, as
//   `git reset --hard` replaces it.
// A link to replace is removed once the analysis is over and nothing was
// refused, just before the first write: nothing is written through it.
// libgit2 deletes the files of a directory that the target no longer has
// without a notification; a forced checkout that may do so checks that
// directory first with directories_are_real().
#pragma once

#include <git2.h>

#include <cstddef>

#include "frame/platform.h"
#include "interface/records.h"
#include "library/binding.h"

// The longest path, work tree included, that the guard checks; a longer one
// refuses the checkout (libgit2 cannot write it either).
inline constexpr size_t kLongestCheckedPath = 4096;

class CheckoutGuard {
 public:
  // Guards checkouts into the work tree of `repository`.
  CheckoutGuard(Libgit2Binding& git, git_repository* repository);
  CheckoutGuard(const CheckoutGuard&) = delete;
  CheckoutGuard& operator=(const CheckoutGuard&) = delete;
  ~CheckoutGuard();

  // Puts the checkouts made with `options` under the guard: its
  // notification and progress callbacks, and the file-open flags. The guard
  // must outlive every checkout made with them.
  void watch(git_checkout_options& options);

  // False, with "Unable to <action>: ..." written, when a directory of
  // `tree` is a link in the work tree: a forced checkout from `tree` (HEAD's)
  // to one without that directory would delete the files the link points
  // to. True for no tree (an unborn HEAD).
  bool directories_are_real(const git_tree* tree, const char* action);

  // Why the guard refused a checkout, as libgit2's error said it; null when
  // it refused none. libgit2 may clear its error while it cleans up after
  // the refusal.
  const char* refusal() const { return refusal_[0] != '\0' ? refusal_ : nullptr; }

 private:
  struct ScheduledLink;

  static int on_notify(git_checkout_notify_t why, const char* path, const git_diff_file* baseline,
                       const git_diff_file* target, const git_diff_file* workdir, void* payload);
  static void on_progress(const char* path, size_t completed_steps, size_t total_steps, void* payload);
  static int on_tree_entry(const char* root, const git_tree_entry* entry, void* payload);

  int check(git_checkout_notify_t why, const char* path, const git_diff_file* target);
  // The kind of the first leading directory of `path` that is no real
  // directory, with its length in `length`; kDirectory when there is none.
  PathKind first_unreal_directory(const char* path, size_t* length);
  // `relative` below the work tree, in `full_path_`; false when too long.
  bool set_full_path(const char* relative, size_t length);
  // Whether the link at the first `length` characters of `path`, a leading
  // directory of it, is one the checkout replaces (see above); it is then
  // scheduled for removal.
  bool is_replaced_link(const char* path, size_t length);
  bool is_scheduled(const char* path) const;
  bool schedule_replacement(const char* path);
  void replace_scheduled_links();
  // Sets libgit2's error to the refusal and gives the checkout's result.
  int refuse(const char* path, size_t directory_length, PathKind kind);

  Libgit2Binding& git_;
  git_repository* repository_;
  const char* work_tree_ = nullptr;  // with a trailing '/', owned by the repository
  size_t work_tree_length_ = 0;
  char full_path_[kLongestCheckedPath];
  // The leading part of the last path checked whose directories are real.
  char checked_[kLongestCheckedPath];
  size_t checked_length_ = 0;
  HostPool* pool_ = nullptr;  // made for the first link to replace
  ScheduledLink* scheduled_ = nullptr;
  // What directories_are_real() found while walking a tree.
  PathKind tree_directory_kind_ = PathKind::kDirectory;
  char refusal_[2 * kLongestCheckedPath] = "";
};

using ObjectHandle = GitHandle<decltype(&git_object_free)>;

// HEAD's tree, which libgit2's checkouts start from, into `tree`; left empty
// when HEAD is unborn or cannot be read (a checkout then starts from an empty
// tree).
void look_up_head_tree(Libgit2Binding& git, git_repository* repository, ObjectHandle& tree);

// What is at `relative` below the work tree of `repository`, the last
// component not followed when it is a link; kUncheckable without a work
// tree.
PathKind work_tree_path_kind(Libgit2Binding& git, git_repository* repository, const char* relative);
