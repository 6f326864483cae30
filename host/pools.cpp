// Named memory pools, and the HostServices object that makes them.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host/host_internal.h"
#include "host/platform.h"

namespace vyn {

namespace {

struct StandInPool : HostPool {
  Host* host = nullptr;
  std::string name;
  std::unordered_map<void*, uint64_t> blocks;
};

StandInPool& pool_of(HostPool* pool) { return *static_cast<StandInPool*>(pool); }

void misuse(StandInPool& pool, const char* what) {
  HostInternals::add_pool_misuse(*pool.host, std::string(what) + " in pool \"" + pool.name + "\"");
}

// Blocks of this size and more get pages of their own: a large object list
// asks for its memory in blocks this large, and filling them then costs few
// page faults.
constexpr uint64_t kLargeBlock = 2 * 1024 * 1024;

void* new_block(uint64_t size) {
  if (size >= kLargeBlock) return platform::map_large_block(size);
  return std::malloc(size != 0 ? size : 1);
}

void delete_block(void* block, uint64_t size) {
  if (size >= kLargeBlock) {
    platform::unmap_large_block(block, size);
  } else {
    std::free(block);
  }
}

void* pool_alloc(HostPool* handle, uint64_t size, uint64_t /*reserved*/) {
  StandInPool& pool = pool_of(handle);
  void* block = new_block(size);
  if (block != nullptr) pool.blocks.emplace(block, size);
  return block;
}

void pool_free(HostPool* handle, void* block) {
  StandInPool& pool = pool_of(handle);
  auto found = pool.blocks.find(block);
  if (found == pool.blocks.end()) {
    misuse(pool, "free of a block that is not in the pool");
    return;
  }
  delete_block(block, found->second);
  pool.blocks.erase(found);
}

// A block that moves between small and large, or between two large sizes,
// is copied into a new one.
void* resized_block(void* block, uint64_t old_size, uint64_t size) {
  if (old_size < kLargeBlock && size < kLargeBlock) return std::realloc(block, size != 0 ? size : 1);
  void* resized = new_block(size);
  if (resized == nullptr) return nullptr;
  std::memcpy(resized, block, old_size < size ? old_size : size);
  delete_block(block, old_size);
  return resized;
}

void* pool_realloc(HostPool* handle, void* block, uint64_t size, uint64_t /*reserved*/) {
  StandInPool& pool = pool_of(handle);
  if (block == nullptr) return pool_alloc(handle, size, 0);
  auto found = pool.blocks.find(block);
  if (found == pool.blocks.end()) {
    misuse(pool, "resize of a block that is not in the pool");
    return nullptr;
  }
  void* resized = resized_block(block, found->second, size);
  if (resized == nullptr) return nullptr;
  pool.blocks.erase(found);
  pool.blocks.emplace(resized, size);
  return resized;
}

void free_pool(StandInPool* pool) {
  for (auto& [block, size] : pool->blocks) delete_block(block, size);
  delete pool;
}

int pool_delete(HostPool* handle) {
  // Checked before the pool is touched: a pool that is gone has no memory.
  if (!HostInternals::forget_pool(active_host(), handle)) {
    HostInternals::add_pool_misuse(active_host(), "delete of a pool that is gone");
    return -1;
  }
  free_pool(&pool_of(handle));
  return 0;
}

HostPool* services_pool_create(HostServices* services, const void* /*options*/, int64_t /*reserved*/,
                               const char* name) {
  return HostInternals::create_pool(*static_cast<HostServicesObject*>(services)->host, name);
}

HostModule* services_module_load(HostServices* services, const char16_t* name, int64_t length, int32_t location,
                                 int64_t /*reserved*/) {
  return HostInternals::load_git_module(*static_cast<HostServicesObject*>(services)->host, name, length, location);
}

}  // namespace

void HostInternals::set_up_services_object(Host& host) {
  host.services_.pool_create = services_pool_create;
  host.services_.module_load = services_module_load;
  host.services_.host = &host;
}

// Every request makes a new pool, even for a name already in use.
HostPool* HostInternals::create_pool(Host& host, const char* name) {
  auto* pool = new StandInPool;
  pool->pool_delete = pool_delete;
  pool->pool_alloc = pool_alloc;
  pool->pool_free = pool_free;
  pool->pool_realloc = pool_realloc;
  pool->host = &host;
  pool->name = name != nullptr ? name : "";
  host.pools_.insert(pool);
  host.pools_created_.push_back(pool->name);
  return pool;
}

bool HostInternals::forget_pool(Host& host, HostPool* pool) { return host.pools_.erase(pool) == 1; }

void HostInternals::destroy_all_pools(Host& host) {
  for (HostPool* pool : host.pools_) free_pool(&pool_of(pool));
  host.pools_.clear();
}

PoolCounts Host::pool_counts() const {
  PoolCounts counts;
  counts.pools = pools_.size();
  for (HostPool* handle : pools_) {
    for (auto& [block, size] : pool_of(handle).blocks) {
      ++counts.blocks;
      counts.bytes += size;
    }
  }
  return counts;
}

}  // namespace vyn
