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

#include <cstddef>
#include <type_traits>

#include "interface/git2_entry_points.h"
#include "interface/records.h"

// The module of the binding in progress; every load attempt sets it, null
// included.
extern HostModule* current_libgit2_module;

// The three load attempts with their notes; null when none found "git2".
HostModule* load_libgit2_module();

// Writes libgit2's last error to the log and returns its class; -1 when
// libgit2 has none, 0 when it cannot tell. A password in a URL that the
// message quotes is shown as "***".
int report_last_git_error(HostModule* module);

// Entry-point names are copied into a look-up buffer of this many wide
// characters; a longer name is refused when the module is compiled.
inline constexpr size_t kLongestEntryName = 63;

// The entry point `name` (of `length` characters) of the module, or null
// when it does not offer it.
HostEntry resolve_git_entry(HostModule* module, const char* name, size_t length);

template <typename Function, size_t N>
Function git_entry(HostModule* module, const char (&name)[N]) {
  static_assert(N - 1 <= kLongestEntryName, "the entry-point name does not fit the look-up buffer");
  return reinterpret_cast<Function>(resolve_git_entry(module, name, N - 1));
}

// An entry point through a HostModule, typed after libgit2's declaration.
#define GIT_MODULE_ENTRY(module, name) git_entry<decltype(&::name)>((module), #name)

// What a needed step gives when the module does not offer its entry point:
// a failure that no libgit2 call returns.
inline constexpr int kEntryMissing = -0x7fff;

// Writes that the "git2" module does not offer the entry point `name`.
void report_missing_git_entry(const char* name);

class Libgit2Binding {
 public:
  enum class State { kNotLoaded, kNotInitialised, kReady };
  enum class UnableNote { kWrite, kOmit };

  Libgit2Binding() = default;
  Libgit2Binding(const Libgit2Binding&) = delete;
  Libgit2Binding& operator=(const Libgit2Binding&) = delete;
  ~Libgit2Binding();

  // Loads the module and initialises libgit2. kNotLoaded: no module at any
  // location (with "Unable to load libgit2 module." when asked for);
  // kNotInitialised: `git_libgit2_init` missing or not positive.
  State bind(UnableNote unable_note);

  HostModule* module() const { return module_; }

  template <typename Function, size_t N>
  Function entry(const char (&name)[N]) const {
    return git_entry<Function>(module_, name);
  }

  // A step the module may leave out: the entry point is called when the
  // module offers it; when it does not, the step counts as done (an int
  // result reads 0).
  template <typename Function, size_t N, typename... Args>
  auto call_or_skip(const char (&name)[N], Args... args) const {
    using Result = std::invoke_result_t<Function, Args...>;
    const Function function = entry<Function>(name);
    if constexpr (std::is_void_v<Result>) {
      if (function != nullptr) function(args...);
    } else {
      static_assert(std::is_integral_v<Result>, "only a step with a status result can be skipped");
      return function != nullptr ? function(args...) : Result{0};
    }
  }

  // A step the call cannot do without, such as one whose handle a later step
  // uses: when the module does not offer the entry point, the step fails
  // with kEntryMissing and says so in the log; the next report_error() then
  // adds nothing.
  template <typename Function, size_t N, typename... Args>
  int call_needed(const char (&name)[N], Args... args) {
    static_assert(std::is_same_v<std::invoke_result_t<Function, Args...>, int>);
    const Function function = entry<Function>(name);
    if (function != nullptr) return function(args...);
    report_missing_entry(name);
    return kEntryMissing;
  }

  // An entry point a step cannot do without, for a call whose result is not
  // a status (a text, an id): null, with the missing entry point said in
  // the log as for call_needed, when the module does not offer it.
  template <typename Function, size_t N>
  Function needed_entry(const char (&name)[N]) {
    const Function function = entry<Function>(name);
    if (function == nullptr) report_missing_entry(name);
    return function;
  }

  // libgit2's last error, as report_last_git_error writes it; after a
  // missing entry point nothing more is written and the class is -1.
  int report_error();

 private:
  void report_missing_entry(const char* name);

  HostModule* module_ = nullptr;
  bool missing_entry_reported_ = false;
};

// The code of a step that failed with its reason written, as the library's
// helpers give it back; they pass codes up as libgit2's own sources do, and
// only the callback writes its result.
inline constexpr int kStepFailed = -1;

// Writes libgit2's last error (Libgit2Binding::report_error); gives
// kStepFailed.
int report_failure(Libgit2Binding& git);

// An entry point of the bound library, typed after libgit2's declaration;
// null when the module does not offer it.
#define GIT_ENTRY(binding, name) (binding).entry<decltype(&::name)>(#name)
// Calls a step the module may leave out: skipped as if it had succeeded when
// the module does not offer it.
#define GIT_CALL_OR_SKIP(binding, name, ...) (binding).call_or_skip<decltype(&::name)>(#name __VA_OPT__(, ) __VA_ARGS__)
// Calls a step the call cannot do without: it fails (kEntryMissing,
// reported) when the module does not offer it.
#define GIT_CALL_NEEDED(binding, name, ...) (binding).call_needed<decltype(&::name)>(#name __VA_OPT__(, ) __VA_ARGS__)
// An entry point without which the call cannot go on; null (reported) when
// the module does not offer it.
#define GIT_NEEDED_ENTRY(binding, name) (binding).needed_entry<decltype(&::name)>(#name)

template <typename FreeFunction>
class GitHandle;

// A libgit2 object owned by the call: empty at first, freed with its own free
// function when the handle goes out of scope or is filled anew, and only when
// it was set. The free function is resolved through the binding when the
// object is freed, so a handle may be made before the binding is bound; the
// binding must outlive it.
template <typename Object>
class GitHandle<void (*)(Object*)> {
 public:
  template <size_t N>
  GitHandle(const Libgit2Binding& binding, const char (&free_name)[N])
      : binding_(binding), free_name_(free_name), free_name_length_(N - 1) {
    static_assert(N - 1 <= kLongestEntryName, "the entry-point name does not fit the look-up buffer");
  }
  GitHandle(const GitHandle&) = delete;
  GitHandle& operator=(const GitHandle&) = delete;
  ~GitHandle() { reset(); }

  // Where a libgit2 call stores a new object; the object held until then is
  // freed first.
  Object** out() {
    reset();
    return &object_;
  }
  Object* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    if (object_ == nullptr) return;
    using Free = void (*)(Object*);
    if (auto free_object =
            reinterpret_cast<Free>(resolve_git_entry(binding_.module(), free_name_, free_name_length_))) {
      free_object(object_);
    }
    object_ = nullptr;
  }

 private:
  const Libgit2Binding& binding_;
  const char* free_name_;
  size_t free_name_length_;
  Object* object_ = nullptr;
};

#define GIT_HANDLE(binding, free_function) GitHandle<decltype(&::free_function)>((binding), #free_function)
