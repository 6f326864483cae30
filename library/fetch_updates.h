// The references a fetch may only fast-forward, and those it left behind.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>

#include "frame/pool_block.h"
#include "interface/records.h"
#include "library/binding.h"

// What origin advertises over the connection the fetch then uses; not
// known when the module cannot ask.
struct AdvertisedHeads {
  bool known = false;
  const git_remote_head** heads = nullptr;
  size_t count = 0;
};

// Each existing reference that a refspec without "+" would move to another
// commit, with the id it held before the fetch. libgit2 leaves such a
// reference where it was, without a word, when origin's commit is not a
// fast-forward of it; and when a fetch refspec of origin maps a reference
// fetched by another refspec to it, libgit2 moves it even then. git rejects
// both and fails the fetch.
class FastForwardUpdates {
 public:
  FastForwardUpdates(Libgit2Binding& git, HostPool* pool, git_repository* repository, git_remote* origin)
      : git_(git), pool_(pool), repository_(repository), origin_(origin) {}

  // Before the fetch: the updates the refspec argument makes (null: those
  // of origin's fetch refspecs), and those that origin's fetch refspecs make
  // of what the argument fetches.
  void record(const git_refspec* argument, const AdvertisedHeads& advertised);
  // After the fetch: writes one error for each reference left behind, puts
  // back one that libgit2 moved anyway, and gives whether any was left
  // behind.
  bool report_left_behind();

 private:
  struct Update;

  void record_configured(const git_remote_head* head);
  void record_update(const git_refspec* refspec, const git_remote_head* head);
  // The update recorded at `offset`, which is moved on to the next one.
  Update update_at(uint64_t& offset) const;
  bool recorded(const char* destination) const;
  void append(const git_oid& before, const git_oid& advertised, const char* source, const char* destination);
  bool left_behind(const Update& update);
  void put_back(const Update& update);

  Libgit2Binding& git_;
  HostPool* pool_;
  git_repository* repository_;
  git_remote* origin_;
  // The updates one after another: the two ids, then the source's and the
  // destination's names, each ending in NUL.
  PoolBlock updates_;
  uint64_t used_ = 0;
};
