// The module loader behind HostServices: finds "name.so" ("name.dll" on
// Windows) in the directory of the asked location and opens it by its
// absolute path only.
#include "host/host_internal.h"
#include "host/platform.h"

namespace vyn {

namespace {

// The module object handed to callers. The base's release and symbol slots point at the two
// functions below, which cast back to this type to reach the owning host and the library handle.
struct StandInModule : HostModule {
  Host* host = nullptr;
  platform::Library handle = nullptr;
};

// Closes the library, lowers the host's count of live modules that load_git_module raised, then
// frees the object; the module is gone after this call.
void module_release(HostModule* module) {
  auto* loaded = static_cast<StandInModule*>(module);
  platform::close_library(loaded->handle);
  HostInternals::git_module_released(*loaded->host);
  delete loaded;
}

// A name that narrows to empty, or that the host settings list as hidden, gives null without any
// lookup in the library.
HostEntry module_symbol(HostModule* module, const char16_t* name, int64_t length, int64_t /*reserved*/) {
  auto* loaded = static_cast<StandInModule*>(module);
  const std::string narrow = narrow_name(name, length);
  if (narrow.empty() || loaded->host->settings().hidden_entry_points.count(narrow) != 0) return nullptr;
  return platform::library_entry(loaded->handle, narrow.c_str());
}

// Maps a location code to one of three configured directories; any other code gives null, and the
// load then fails.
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
  // A leading dot is refused, so "." and ".." never reach join_path. For example "git2" passes,
  // "../x" fails on its dot and "a/b" on its slash.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

HostModule* HostInternals::load_git_module(Host& host, const char16_t* name, int64_t length, int32_t location) {
  const std::string narrow = narrow_name(name, length);
  const std::string* directory = location_directory(host.settings(), location);
  // The directory must also be absolute, so a relative setting cannot make the search depend on
  // the current directory.
  if (directory == nullptr || !is_absolute_path(*directory) || !plain_module_name(narrow)) return nullptr;
  const std::string path = join_path(*directory, narrow + platform::kLibrarySuffix);
  std::string ignored;
  platform::Library handle = platform::open_library(path, &ignored);
  if (handle == nullptr) return nullptr;
  // With keep_modules_loaded, one extra handle per path is opened and kept in kept_open_, so
  // releasing the module does not unload the library; later loads of the same path open no further
  // handle.
  if (host.settings().keep_modules_loaded && host.kept_open_.count(path) == 0) {
    host.kept_open_[path] = platform::open_library(path, &ignored);
  }

  auto* module = new StandInModule;
  module->release = module_release;
  module->symbol = module_symbol;
  module->host = &host;
  module->handle = handle;
  // Matched by the decrement in module_release.
  ++host.live_git_modules_;
  return module;
}

}  // namespace vyn
