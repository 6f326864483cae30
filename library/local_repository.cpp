#include "library/local_repository.h"

#include <cstring>

#include "frame/platform.h"
#include "frame/text.h"

bool open_local_repository(const Libgit2Binding& git, const char* directory, RepositoryHandle& repository,
                           double* result) {
  auto open = GIT_ENTRY(git, git_repository_open);
  if (open != nullptr && open(repository.out(), directory) == 0) return true;
  HOST_ERROR("Unable to open local repository '%s'.", directory);
  *result = kCallFailed;
  return false;
}

bool open_call_repository(CallPreamble& call, CharArgument directory, double* result, RepositoryHandle& repository) {
  const PoolBlock directory_copy = copy_path(call.pool(), directory);
  if (path_refused(directory_copy, result)) return false;
  return open_local_repository(call.git(), directory_copy.data(), repository, result);
}

bool path_refused(const PoolBlock& path_copy, double* result) {
  if (path_copy) return false;
  *result = kCallFailed;
  return true;
}

PoolBlock copy_libgit2_path(HostPool* pool, CharArgument path) {
  PoolBlock copy = copy_path(pool, path);
  if (copy) to_libgit2_path(copy.data());
  return copy;
}

double report_failure(Libgit2Binding& git) {
  git.report_error();
  return kCallFailed;
}

bool open_work_tree_repository(CallPreamble& call, CharArgument directory, double* result,
                               RepositoryHandle& repository) {
  if (!open_call_repository(call, directory, result, repository)) return false;
  if (GIT_CALL_OR_SKIP(call.git(), git_repository_is_bare, repository.get()) == 0) return true;
  const PoolBlock directory_copy = copy_text(call.pool(), directory);
  HOST_ERROR("Unable to use '%s': it is a bare repository, without a work tree.", directory_copy.data());
  *result = kCallFailed;
  return false;
}

PoolBlock join_reference_name(HostPool* pool, std::string_view prefix, const PoolBlock& short_name) {
  const int32_t prefix_length = static_cast<int32_t>(prefix.size());
  const int32_t size = prefix_length + short_name.length() + 1;
  PoolBlock name;
  char* field = name.allocate(pool, static_cast<uint64_t>(size));
  join_into_field(field, -size, -1, {{prefix.data(), prefix_length}, {short_name.data(), short_name.length()}});
  return name;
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
