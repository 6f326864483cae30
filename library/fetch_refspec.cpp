/*
 * Works out, for one fetch refspec, which advertised references it reads and which local reference
 * it writes. It asks libgit2's refspec accessors, then completes short names the same way libgit2
 * completes them during a fetch. Each public function looks up its libgit2 entries through the
 * binding and gives nullopt, or an empty block, when one is missing. refspec_writes_into,
 * refspec_source_advertised and refspec_is_pattern look them up with GIT_NEEDED_ENTRY.
 * refspec_takes and refspec_destination_of use GIT_ENTRY.
 */
#include "library/fetch_refspec.h"

#include <cstring>
#include <string_view>

#include "library/reference_names.h"

namespace {

constexpr std::string_view kRefsPrefix = "refs/";
constexpr std::string_view kTagsPrefix = "refs/tags/";
constexpr std::string_view kRemotesShortPrefix = "remotes/";

bool starts_with(const char* text, std::string_view prefix) { return std::string_view(text).starts_with(prefix); }

// The part of the reference `name` that a destination written as is must
// match. libgit2 completes a destination that does not start with "refs/":
// one starting with "remotes/" under "refs/", any other under
// "refs/heads/". Null when the completed destination cannot name it.
const char* name_as_destination_writes_it(const char* destination, const char* name) {
  if (starts_with(destination, kRefsPrefix)) return name;
  if (starts_with(destination, kRemotesShortPrefix)) {
    return starts_with(name, kRefsPrefix) ? name + kRefsPrefix.size() : nullptr;
  }
  // Example: destination "main" and name "refs/heads/main" give "main". A name outside the local
  // branches gives null.
  return starts_with(name, kLocalBranchPrefix) ? name + kLocalBranchPrefix.size() : nullptr;
}

// Whether the reference `name` is what libgit2 finds for a short source:
// "refs/<source>", "refs/tags/<source>" or "refs/heads/<source>".
bool completes_short_source(const char* source, const char* name) {
  // A source that already starts with "refs/" is a full name, so only libgit2's own match decides
  // for it.
  if (starts_with(source, kRefsPrefix)) return false;
  for (const std::string_view prefix : {kRefsPrefix, kTagsPrefix, kLocalBranchPrefix}) {
    // The comparison is exact, with no wildcards: source "v1" takes "refs/tags/v1", and source
    // "main" takes "refs/heads/main".
    if (starts_with(name, prefix) && strcmp(name + prefix.size(), source) == 0) return true;
  }
  return false;
}

bool is_pattern(const char* source) { return strchr(source, '*') != nullptr; }

bool source_takes(const git_refspec* refspec, const char* source, decltype(&::git_refspec_src_matches) source_matches,
                  const char* name) {
  // A name is taken when either libgit2's own source match or the short-name completion accepts
  // it.
  return source_matches(refspec, name) != 0 || completes_short_source(source, name);
}

// The prefix libgit2 puts before a destination: none before "refs/...",
// "refs/" before "remotes/...", "refs/heads/" before any other.
std::string_view completion_of(const char* destination) {
  if (starts_with(destination, kRefsPrefix)) return {};
  if (starts_with(destination, kRemotesShortPrefix)) return kRefsPrefix;
  return kLocalBranchPrefix;
}

PoolBlock completed_destination(HostPool* pool, const char* destination) {
  const std::string_view prefix = completion_of(destination);
  const size_t length = strlen(destination);
  PoolBlock block;
  // The extra byte is for the NUL, which the memcpy below copies with the destination. Example:
  // "main" becomes "refs/heads/main" in 11 + 4 + 1 = 16 bytes.
  char* text = block.allocate(pool, prefix.size() + length + 1);
  prefix.copy(text, prefix.size());
  memcpy(text + prefix.size(), destination, length + 1);
  return block;
}

}  // namespace

std::optional<bool> refspec_writes_into(Libgit2Binding& git, const git_refspec* refspec, const char* name) {
  auto destination_of = GIT_NEEDED_ENTRY(git, git_refspec_dst);
  // The match entry is looked up only when the destination entry was found.
  auto destination_matches = destination_of != nullptr ? GIT_NEEDED_ENTRY(git, git_refspec_dst_matches) : nullptr;
  if (destination_matches == nullptr) return std::nullopt;
  const char* destination = destination_of(refspec);
  // A refspec with no destination writes no reference, so it matches no name. That is a definite
  // false, not nullopt.
  if (destination == nullptr || *destination == '\0') return false;  // nothing is written
  const char* matched = name_as_destination_writes_it(destination, name);
  return matched != nullptr && destination_matches(refspec, matched) != 0;
}

std::optional<bool> refspec_source_advertised(Libgit2Binding& git, const git_refspec* refspec,
                                              const git_remote_head* const* heads, size_t count) {
  auto source_of = GIT_NEEDED_ENTRY(git, git_refspec_src);
  auto source_matches = source_of != nullptr ? GIT_NEEDED_ENTRY(git, git_refspec_src_matches) : nullptr;
  if (source_matches == nullptr) return std::nullopt;
  const char* source = source_of(refspec);
  if (source == nullptr) return false;
  for (size_t i = 0; i < count; ++i) {
    // Stops at the first advertised head the refspec takes; with a count of zero the answer is
    // false.
    if (source_takes(refspec, source, source_matches, heads[i]->name)) return true;
  }
  return false;
}

std::optional<bool> refspec_is_pattern(Libgit2Binding& git, const git_refspec* refspec) {
  auto source_of = GIT_NEEDED_ENTRY(git, git_refspec_src);
  if (source_of == nullptr) return std::nullopt;
  const char* source = source_of(refspec);
  return source != nullptr && is_pattern(source);
}

std::optional<bool> refspec_takes(Libgit2Binding& git, const git_refspec* refspec, const char* name) {
  auto source_of = GIT_ENTRY(git, git_refspec_src);
  auto source_matches = GIT_ENTRY(git, git_refspec_src_matches);
  if (source_of == nullptr || source_matches == nullptr) return std::nullopt;
  const char* source = source_of(refspec);
  return source != nullptr && source_takes(refspec, source, source_matches, name);
}

// libgit2 transforms the name only through a pattern; a refspec naming one
// reference writes its destination as it stands.
PoolBlock refspec_destination_of(Libgit2Binding& git, HostPool* pool, const git_refspec* refspec, const char* name) {
  auto source_of = GIT_ENTRY(git, git_refspec_src);
  auto destination_of = GIT_ENTRY(git, git_refspec_dst);
  if (source_of == nullptr || destination_of == nullptr) return PoolBlock();
  const char* source = source_of(refspec);
  const char* destination = destination_of(refspec);
  if (source == nullptr || destination == nullptr || *destination == '\0') return PoolBlock();
  // Without a pattern the advertised name plays no part; only the completed destination counts.
  if (!is_pattern(source)) return completed_destination(pool, destination);
  auto transform = GIT_ENTRY(git, git_refspec_transform);
  auto dispose = GIT_ENTRY(git, git_buf_dispose);
  if (transform == nullptr || dispose == nullptr) return PoolBlock();
  git_buf transformed = GIT_BUF_INIT;
  PoolBlock block;
  // The result is copied into the pool before the buffer is disposed. A failed transform leaves
  // the block empty.
  if (transform(&transformed, refspec, name) == 0) block = completed_destination(pool, transformed.ptr);
  // The buffer is disposed whether the transform succeeded or failed.
  dispose(&transformed);
  return block;
}
