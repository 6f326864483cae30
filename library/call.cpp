#include "library/call.h"

CallPreamble::CallPreamble(const CallbackEntry& entry, double* result) : entry_(entry) {
  if (entry.result_on_entry) *result = *entry.result_on_entry;
  if (entry.pool_name != nullptr) pool_ = host_pool_create(entry.pool_name);
}

bool CallPreamble::bind_libgit2() {
  const auto unable_note = entry_.unable_note ? Libgit2Binding::UnableNote::kWrite : Libgit2Binding::UnableNote::kOmit;
  return git_.bind(unable_note) == Libgit2Binding::State::kReady;
}
