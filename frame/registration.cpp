// The records a registration handler hands to the host.
#include <cstring>

#include "frame/deliverable.h"
#include "frame/host_objects.h"
#include "frame/services.h"

namespace {

// Raised through host_raise_error when the host returns no memory; callers still check for null
// and return null themselves.
constexpr int32_t kOutOfMemoryError = 1016;

void* allocate_registration_record(uint64_t size) {
  void* record = host_allocate(size, kRegistrationAllocFlags);
  if (record == nullptr) host_raise_error(kOutOfMemoryError, 0);
  return record;
}

}  // namespace

// For a registration table the record keeps only the pointer to `table`, which therefore must
// outlive it; for a callback table the `count` callbacks are copied into the record, whose size
// callback_table_size derives from `count`. Any other type gives null.
void* build_registration_record(int32_t type, uint32_t count, const FunctionDescriptor* table,
                                const HostCallback* callbacks) {
  if (type == kRegistrationTable) {
    auto* record = static_cast<RegistrationTable*>(allocate_registration_record(sizeof(RegistrationTable)));
    if (record == nullptr) return nullptr;
    record->count = count;
    record->table = table;
    return record;
  }
  if (type == kCallbackTable) {
    void* record = allocate_registration_record(callback_table_size(count));
    if (record == nullptr) return nullptr;
    // The guard lets `callbacks` be null when `count` is 0.
    if (count != 0) memcpy(callback_table_entries(record), callbacks, sizeof(HostCallback) * count);
    return record;
  }
  return nullptr;
}

void* handle_registration(int32_t type) {
  const ModuleTable table = deliverable_table();
  if (type == kRegistrationTable) return build_registration_record(type, table.count, table.descriptors, nullptr);
  if (type == kCallbackTable) return build_registration_record(type, table.count, nullptr, table.callbacks);
  return nullptr;
}
