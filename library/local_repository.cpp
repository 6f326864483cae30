/*
 * Helpers shared by the local-repository functions: they convert path arguments to libgit2's form,
 * build full reference names in pool blocks, check branch names with libgit2 and for embedded NUL
 * bytes, compare upcased keywords, trim blank padding, and confirm that a made commit was
 * recorded. branch_name_holds_nul and commit_recorded write their refusals as errors.
 */
#include "library/local_repository.h"

#include <cstring>

#include "frame/platform.h"
#include "frame/services.h"
#include "frame/text.h"

PoolBlock copy_libgit2_path(HostPool* pool, CharArgument path) {
  PoolBlock copy = copy_path(pool, path);
  // The separator conversion runs only when copy_path gave a block; a refused path comes back
  // empty as it is.
  if (copy) to_libgit2_path(copy.data());
  return copy;
}

PoolBlock join_reference_name(HostPool* pool, std::string_view prefix, const PoolBlock& short_name) {
  const int32_t prefix_length = static_cast<int32_t>(prefix.size());
  // The size counts the terminating NUL: "refs/heads/" (11) and "feature" (7) give 19.
  const int32_t size = prefix_length + short_name.length() + 1;
  PoolBlock name;
  char* field = name.allocate(pool, static_cast<uint64_t>(size));
  join_into_field(field, -size, -1, {{prefix.data(), prefix_length}, {short_name.data(), short_name.length()}});
  return name;
}

std::optional<bool> is_valid_branch_name(Libgit2Binding& git, CharArgument name, const PoolBlock& reference) {
  int valid = 0;
  const int checked = GIT_CALL_NEEDED(git, git_reference_name_is_valid, &valid, reference.data());
  // Only a missing entry gives nullopt; a failing check counts as an invalid name.
  if (checked == kEntryMissing) return std::nullopt;
  return checked == 0 && valid != 0 && !holds_nul(name);
}

bool branch_name_holds_nul(CharArgument name) {
  if (!holds_nul(name)) return false;
  // The bytes up to the NUL are a terminated text: the name that would have
  // been used.
  HOST_ERROR("The branch name '%s' is followed by a NUL byte: a branch name may not hold one.", name.data);
  return true;
}

char* drop_trailing_blanks(PoolBlock& text) {
  char* data = text.data();
  size_t length = strlen(data);
  while (length > 0 && data[length - 1] == ' ') data[--length] = '\0';
  return data;
}

bool matches_keyword(const PoolBlock& upcased, std::string_view keyword) {
  const char* text = upcased.data();
  return compare_blank_padded(text, static_cast<int64_t>(strlen(text)), keyword.data(),
                              static_cast<int64_t>(keyword.size())) == 0;
}

bool commit_recorded(Libgit2Binding& git, git_repository* repository, const char* reference, const git_oid* commit) {
  git_oid named{};
  auto written = GIT_HANDLE(git, git_commit_free);
  if (GIT_CALL_NEEDED(git, git_commit_lookup, written.out(), repository, commit) == 0 &&
      GIT_CALL_NEEDED(git, git_reference_name_to_id, &named, repository, reference) == 0 &&
      memcmp(named.id, commit->id, GIT_OID_RAWSZ) == 0) {
    return true;
  }
  HOST_ERROR("The commit was not recorded: %s does not name it.", reference);
  return false;
}
