/*
 * Records, before a fetch, each existing reference that a refspec without "+" would move to
 * another advertised commit. After the fetch it reports and restores every such reference that did
 * not fast-forward. record walks the advertised heads; record_update resolves each destination
 * through the fetch_refspec functions and packs the pre-fetch id into one growing pool block,
 * skipping destinations already held. report_left_behind then reads the records back with
 * update_at, checks each for descent, and has put_back restore the old id. record must run before
 * the fetch and report_left_behind after it, on the same repository.
 */
#include "library/fetch_updates.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "frame/services.h"
#include "library/fetch_refspec.h"

struct FastForwardUpdates::Update {
  git_oid before;
  git_oid advertised;
  const char* source;
  const char* destination;
};

namespace {

constexpr uint64_t kIdsSize = 2 * sizeof(git_oid);
// The first allocation is at least this many bytes; after that the block at least doubles.
constexpr uint64_t kFirstSize = 256;

bool same_id(const git_oid& a, const git_oid& b) { return memcmp(a.id, b.id, GIT_OID_RAWSZ) == 0; }

// "refs/tags/v1^{}", the object an annotated tag points at, names no
// reference.
bool names_reference(const char* name) { return !std::string_view(name).ends_with("^{}"); }

}  // namespace

void FastForwardUpdates::record(const git_refspec* argument, const AdvertisedHeads& advertised) {
  if (!advertised.known) return;  // the fetch goes on unchecked
  for (size_t i = 0; i < advertised.count; ++i) {
    const git_remote_head* head = advertised.heads[i];
    if (!names_reference(head->name)) continue;
    // With an argument, a head it does not take is skipped entirely, so origin's refspecs are only
    // asked about what the argument fetches. With a null argument, every advertised head goes to
    // origin's refspecs.
    if (argument != nullptr) {
      // A nullopt answer counts as not taken.
      if (refspec_takes(git_, argument, head->name) != true) continue;  // not fetched
      record_update(argument, head);
    }
    record_configured(head);
  }
}

void FastForwardUpdates::record_configured(const git_remote_head* head) {
  auto refspec_count = GIT_ENTRY(git_, git_remote_refspec_count);
  auto get_refspec = GIT_ENTRY(git_, git_remote_get_refspec);
  auto direction_of = GIT_ENTRY(git_, git_refspec_direction);
  if (refspec_count == nullptr || get_refspec == nullptr || direction_of == nullptr) return;
  for (size_t i = 0, count = refspec_count(origin_); i < count; ++i) {
    const git_refspec* configured = get_refspec(origin_, i);
    if (configured == nullptr || direction_of(configured) != GIT_DIRECTION_FETCH) continue;
    if (refspec_takes(git_, configured, head->name) == true) record_update(configured, head);
  }
}

void FastForwardUpdates::record_update(const git_refspec* refspec, const git_remote_head* head) {
  auto forced = GIT_ENTRY(git_, git_refspec_force);
  auto name_to_id = GIT_ENTRY(git_, git_reference_name_to_id);
  // A forced refspec may move the reference anywhere, so there is nothing to check. A missing
  // entry records nothing.
  if (forced == nullptr || name_to_id == nullptr || forced(refspec) != 0) return;
  const PoolBlock destination = refspec_destination_of(git_, pool_, refspec, head->name);
  // The first record for a destination wins. For each head the argument's refspec is asked before
  // origin's, so it takes precedence.
  if (!destination || recorded(destination.data())) return;
  git_oid before;
  // A reference that does not exist yet may be created with any commit.
  if (name_to_id(&before, repository_, destination.data()) != 0 || same_id(before, head->oid)) return;
  append(before, head->oid, head->name, destination.data());
}

FastForwardUpdates::Update FastForwardUpdates::update_at(uint64_t& offset) const {
  Update update;
  const char* record = updates_.data() + offset;
  // The record has no alignment, so the ids are copied out byte by byte.
  memcpy(&update.before, record, sizeof(git_oid));
  memcpy(&update.advertised, record + sizeof(git_oid), sizeof(git_oid));
  update.source = record + kIdsSize;
  update.destination = update.source + strlen(update.source) + 1;
  // Moves past both names and their NULs. Source "refs/heads/main" and destination
  // "refs/remotes/origin/main" take kIdsSize + 16 + 25 bytes.
  offset += static_cast<uint64_t>(update.destination + strlen(update.destination) + 1 - record);
  return update;
}

bool FastForwardUpdates::recorded(const char* destination) const {
  // Linear scan of every record.
  for (uint64_t offset = 0; offset < used_;) {
    if (strcmp(update_at(offset).destination, destination) == 0) return true;
  }
  return false;
}

void FastForwardUpdates::append(const git_oid& before, const git_oid& advertised, const char* source,
                                const char* destination) {
  const uint64_t source_size = strlen(source) + 1;
  const uint64_t destination_size = strlen(destination) + 1;
  const uint64_t needed = used_ + kIdsSize + source_size + destination_size;
  if (needed > updates_.size()) {
    PoolBlock larger;
    // Example: the first append into an empty block needing 81 bytes allocates 256.
    larger.allocate(pool_, std::max({needed, 2 * updates_.size(), kFirstSize}));
    if (used_ > 0) memcpy(larger.data(), updates_.data(), used_);
    updates_ = std::move(larger);
  }
  char* record = updates_.data() + used_;
  memcpy(record, &before, sizeof(git_oid));
  memcpy(record + sizeof(git_oid), &advertised, sizeof(git_oid));
  memcpy(record + kIdsSize, source, source_size);
  memcpy(record + kIdsSize + source_size, destination, destination_size);
  used_ = needed;
}

bool FastForwardUpdates::report_left_behind() {
  bool any = false;
  for (uint64_t offset = 0; offset < used_;) {
    const Update update = update_at(offset);
    // update_at has already moved the offset on, so continuing is enough.
    if (!left_behind(update)) continue;
    HOST_ERROR("The reference '%s' was left behind: '%s' of origin is not a fast-forward of it.", update.destination,
               update.source);
    put_back(update);
    any = true;
  }
  return any;
}

// Not a fast-forward when origin's commit does not descend from the one the
// reference held; when the module cannot tell (an annotated tag is no
// commit), the update stands as libgit2 made it.
bool FastForwardUpdates::left_behind(const Update& update) {
  auto descendant_of = GIT_ENTRY(git_, git_graph_descendant_of);
  // git_graph_descendant_of gives 1 for a descendant, 0 for none, and a negative value on error.
  // Only 0 counts as left behind; a missing entry does not count.
  return descendant_of != nullptr && descendant_of(repository_, &update.advertised, &update.before) == 0;
}

// Only a reference that libgit2 moved to origin's commit, and still there.
void FastForwardUpdates::put_back(const Update& update) {
  auto name_to_id = GIT_ENTRY(git_, git_reference_name_to_id);
  auto create_matching = GIT_ENTRY(git_, git_reference_create_matching);
  git_oid now;
  // When the reference has since moved elsewhere, or no longer exists, it is left as it is.
  if (name_to_id == nullptr || create_matching == nullptr || name_to_id(&now, repository_, update.destination) != 0 ||
      !same_id(now, update.advertised)) {
    return;
  }
  auto reference = GIT_HANDLE(git_, git_reference_free);
  // With force set and the advertised id as the expected current value, the old id is written back
  // only while the reference still holds origin's commit.
  if (create_matching(reference.out(), repository_, update.destination, &update.before, 1, &update.advertised,
                      "fetch: not a fast-forward, put back") != 0) {
    // A failed put-back is reported, but the reference still counts as left behind.
    git_.report_error();
  }
}
