// The module loader behind HostServices: finds "name.so" in the directory of
// the asked location and opens it by its absolute path only.
#include <dlfcn.h>

#include "host/host_internal.h"

namespace vyn {

namespace {

struct StandInModule : HostModule {
  Host* host = nullptr;
  void* handle = nullptr;
};

void module_release(HostModule* module) {
  auto* loaded = static_cast<StandInModule*>(module);
  dlclose(loaded->handle);
  HostInternals::git_module_released(*loaded->host);
  delete loaded;
}

HostEntry module_symbol(HostModule* module, const char16_t* name, int64_t length, int64_t /*reserved*/) {
  auto* loaded = static_cast<StandInModule*>(module);
  const std::string narrow = narrow_name(name, length);
  if (narrow.empty() || loaded->host->settings().hidden_entry_points.count(narrow) != 0) return nullptr;
  return reinterpret_cast<HostEntry>(dlsym(loaded->handle, narrow.c_str()));
}

const std::string* location_directory(const HostSettings& settings, int32_t location) {
  switch (location) {
    case kLocationSystem:
      return &settings.system_dir;
    case kLocationExtension:
      return &settings.extension_dir;
    case kLocationInstall:
      return &settings.install_dir;
    default:
      return nullptr;
  }
}

// Module names are plain file names: nothing that could leave the directory.
bool plain_module_name(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

HostModule* HostInternals::load_git_module(Host& host, const char16_t* name, int64_t length, int32_t location) {
  const std::string narrow = narrow_name(name, length);
  const std::string* directory = location_directory(host.settings(), location);
  if (directory == nullptr || directory->empty() || directory->front() != '/' || !plain_module_name(narrow)) {
    return nullptr;
  }
  const std::string path = *directory + "/" + narrow + ".so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  if (host.settings().keep_modules_loaded && host.kept_open_.count(path) == 0) {
    host.kept_open_[path] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }

  auto* module = new StandInModule;
  module->release = module_release;
  module->symbol = module_symbol;
  module->host = &host;
  module->handle = handle;
  ++host.live_git_modules_;
  return module;
}

}  // namespace vyn
