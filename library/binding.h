// The per-call binding of libgit2.
//
// No module links libgit2. A callback that needs it creates a Libgit2Binding,
// which asks the host for the module "git2" (system location, then extension
// path, then install path) and initialises the library; entry points are
// resolved by name, with the type of libgit2's own declaration, just before
// they are called; when the binding goes out of scope the library is shut
// down and the module released. Handles are GitHandles, freed with their own
// free function, only when set, before the binding's teardown.
#pragma once

#include <git2.h>

#include "frame/host.h"
#include "git2/delete_repo.h"

// The module of the binding in progress; every load attempt sets it, null
// included.
extern HostModule* current_libgit2_module;

// The three load attempts with their notes; null when none found "git2".
HostModule* load_libgit2_module();

// Writes libgit2's last error to the log and returns its class; -1 when
// libgit2 has none, 0 when it cannot tell.
int report_last_git_error(HostModule* module);

// The entry point `name` of the module, or null when it does not offer it.
HostEntry resolve_git_entry(HostModule* module, const char* name);

template <typename Function>
Function git_entry(HostModule* module, const char* name) {
  return reinterpret_cast<Function>(resolve_git_entry(module, name));
}

// An entry point through a HostModule, typed after libgit2's declaration.
#define GIT_MODULE_ENTRY(module, name) git_entry<decltype(&::name)>((module), #name)

class Libgit2Binding {
 public:
  enum class State { NotLoaded, NotInitialised, Ready };
  enum class UnableNote { Write, Omit };

  Libgit2Binding() = default;
  Libgit2Binding(const Libgit2Binding&) = delete;
  Libgit2Binding& operator=(const Libgit2Binding&) = delete;
  ~Libgit2Binding();

  // Loads the module and initialises libgit2. NotLoaded: no module at any
  // location (with "Unable to load libgit2 module." when asked for);
  // NotInitialised: `git_libgit2_init` missing or not positive.
  State bind(UnableNote unable_note);

  HostModule* module() const { return module_; }

  template <typename Function>
  Function entry(const char* name) const {
    return git_entry<Function>(module_, name);
  }

  int report_error() const { return report_last_git_error(module_); }

 private:
  HostModule* module_ = nullptr;
};

// An entry point of the bound library, typed after libgit2's declaration.
#define GIT_ENTRY(binding, name) (binding).entry<decltype(&::name)>(#name)

template <typename FreeFunction>
class GitHandle;

// A libgit2 object owned by the call: empty at first, freed with its own free
// function when the handle goes out of scope, and only when it was set.
template <typename Object>
class GitHandle<void (*)(Object*)> {
 public:
  GitHandle(const Libgit2Binding& binding, const char* free_name) : binding_(binding), free_name_(free_name) {}
  GitHandle(const GitHandle&) = delete;
  GitHandle& operator=(const GitHandle&) = delete;
  ~GitHandle() {
    if (object_ == nullptr) return;
    if (auto free_object = binding_.entry<void (*)(Object*)>(free_name_)) free_object(object_);
  }

  Object** out() { return &object_; }
  Object* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  const Libgit2Binding& binding_;
  const char* free_name_;
  Object* object_ = nullptr;
};

#define GIT_HANDLE(binding, free_function) GitHandle<decltype(&::free_function)>((binding), #free_function)
