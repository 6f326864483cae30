// The operations of the host's objects, each a call through the object's
// own slot: the allocator of the registration records, the named pools and
// the module loader with the modules it loads.
#pragma once

#include <cstdint>

#include "frame/services.h"
#include "interface/records.h"

inline void* host_allocate(uint64_t size, uint32_t flags) {
  HostAllocator* allocator = host_context->allocator;
  return allocator->allocate(allocator, size, flags);
}

// A new pool for every call, even for a name already in use.
inline HostPool* host_pool_create(const HostPoolOptions* options, int64_t reserved, const char* name) {
  return host_services->pool_create(host_services, options, reserved, name);
}
// The usual form: all-zero options.
inline constexpr HostPoolOptions kNoPoolOptions{};
inline HostPool* host_pool_create(const char* name) { return host_pool_create(&kNoPoolOptions, 0, name); }

inline int host_pool_delete(HostPool* pool) { return pool->pool_delete(pool); }
inline void* host_pool_alloc(HostPool* pool, uint64_t size) { return pool->pool_alloc(pool, size, 0); }
inline void host_pool_free(HostPool* pool, void* block) { pool->pool_free(pool, block); }
inline void* host_pool_realloc(HostPool* pool, void* block, uint64_t size) {
  return pool->pool_realloc(pool, block, size, 0);
}

inline HostModule* host_module_load(const char16_t* name, int64_t length, int32_t location) {
  return host_services->module_load(host_services, name, length, location, 0);
}
inline void host_module_release(HostModule* module) { module->release(module); }
inline HostEntry host_module_symbol(HostModule* module, const char16_t* name, int64_t length) {
  return module->symbol(module, name, length, 0);
}
