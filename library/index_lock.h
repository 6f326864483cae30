// A change of a repository's index made as git makes it: under the index's
// lock file, index.lock, taken before the index is read and held until the
// changed index replaces the old one. Of two processes changing the index at
// once, one finds the lock held and fails, and neither writes back an index
// read before the other's change.
//
// libgit2 reads the index without the lock and takes the lock itself only to
// write, so a call that holds the lock cannot let it write the index file.
// It works instead on a copy: the lock file is made with the content of the
// index, and the repository is given that copy as its index for the rest of
// the call. libgit2 writes a changed copy back into the lock file (through a
// lock of its own, index.lock.lock), and the lock file then replaces the
// index, which also releases the lock.
//
//   IndexLock lock(git, pool, repository);
//   if (lock.take("stage") != 0) return call.fail();
//   ... git_repository_index, change it (or a libgit2 function that reads
//   ... and writes the repository's index, such as git_reset_default) ...
//   if (lock.write_index() != 0) return call.fail();
//
// A call that ends without write_index() leaves the index as it was.
#pragma once

#include <git2.h>

#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/binding.h"

class IndexLock {
 public:
  IndexLock(Libgit2Binding& git, HostPool* pool, git_repository* repository);
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  // Releases a lock still held: the index stays as it was. The repository
  // reads its own index file again.
  ~IndexLock();

  // Takes the lock and gives the repository, as its index, the index as it
  // stands under the lock. 0, or kStepFailed with the reason written:
  // "Unable to <action>: the index is locked ('<lock file>' exists); another
  // git process may be at work in the repository." when another process
  // holds it.
  int take(const char* action);

  // Writes the repository's index into the lock file, which then replaces
  // the index file. 0, or kStepFailed with the reason written; the lock is
  // released either way, and the index file changes only on 0.
  int write_index();

  // Whether this call holds the lock: taken, and not yet written or
  // released.
  bool held() const { return held_; }

 private:
  int use_locked_copy();
  void release();

  Libgit2Binding& git_;
  HostPool* pool_;
  git_repository* repository_;
  const char* action_ = "";
  PoolBlock index_path_;
  PoolBlock lock_path_;
  bool held_ = false;         // the lock file is this call's
  bool copy_in_use_ = false;  // the repository's index is the lock file
};
