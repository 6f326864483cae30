/*
 * Loads the "git2" module through the host and resolves its entry points by name as wide-character
 * strings. Libgit2Binding::bind loads and initialises libgit2, and its destructor shuts it down
 * and releases the module. report_missing_entry and report_error share a flag, so once a missing
 * entry point is logged, the next error report logs nothing more.
 */
#include "library/binding.h"

#include "frame/host_objects.h"
#include "frame/services.h"
#include "library/url_text.h"

// Written by each load attempt, so after a failed search it holds null rather than an earlier
// module.
HostModule* current_libgit2_module = nullptr;

namespace {

constexpr size_t kMaskedMessageSize = 1024;

constexpr char16_t kGit2Name[] = u"git2";
constexpr int64_t kGit2NameLength = 4;

HostModule* load_git2_from(int32_t location) {
  current_libgit2_module = host_module_load(kGit2Name, kGit2NameLength, location);
  return current_libgit2_module;
}

}  // namespace

HostModule* load_libgit2_module() {
  // The order of the three attempts is fixed: system location, then extension path, then install
  // path.
  if (HostModule* module = load_git2_from(kLocationSystem)) return module;
  HOST_NOTE("GIT2.DLL not found in the system location, trying the extension path.");
  if (HostModule* module = load_git2_from(kLocationExtension)) return module;
  HOST_NOTE("GIT2.DLL not found in the extension path, trying the install path.");
  if (HostModule* module = load_git2_from(kLocationInstall)) return module;
  HOST_ERROR("git2.dll not found.");
  return nullptr;
}

HostEntry resolve_git_entry(HostModule* module, const char* name, size_t length) {
  if (length > kLongestEntryName) return nullptr;
  char16_t wide_name[kLongestEntryName];
  // The cast to unsigned char keeps bytes above 0x7F from sign-extending, so byte 0xE9 becomes
  // U+00E9. The buffer gets no terminator; the length goes along with it.
  for (size_t i = 0; i < length; ++i) wide_name[i] = static_cast<unsigned char>(name[i]);
  return host_module_symbol(module, wide_name, static_cast<int64_t>(length));
}

int report_last_git_error(HostModule* module) {
  auto error_last = GIT_MODULE_ENTRY(module, git_error_last);
  if (error_last == nullptr) return 0;
  const git_error* error = error_last();
  if (error == nullptr) {
    HOST_ERROR("No detailed error info available.");
    return -1;
  }
  char masked[kMaskedMessageSize];
  HOST_ERROR("Return code from GIT is (%d). %s\n", error->klass,
             message_for_log(error->message, masked, sizeof masked));
  return error->klass;
}

Libgit2Binding::State Libgit2Binding::bind(UnableNote unable_note) {
  module_ = load_libgit2_module();
  if (module_ == nullptr) {
    if (unable_note == UnableNote::kWrite) HOST_ERROR("Unable to load libgit2 module.");
    return State::kNotLoaded;
  }
  auto init = GIT_ENTRY(*this, git_libgit2_init);
  // git_libgit2_init gives the new initialisation count, so a positive value means success.
  if (init == nullptr || init() <= 0) return State::kNotInitialised;
  return State::kReady;
}

int Libgit2Binding::report_error() {
  if (missing_entry_reported_) {
    // Clearing the flag limits the suppression to one report; a later failure reports libgit2's
    // error again.
    missing_entry_reported_ = false;
    return -1;
  }
  return report_last_git_error(module_);
}

int report_failure(Libgit2Binding& git) {
  git.report_error();
  return kStepFailed;
}

void report_missing_git_entry(const char* name) { HOST_ERROR("The git2 module does not offer %s.", name); }

void Libgit2Binding::report_missing_entry(const char* name) {
  report_missing_git_entry(name);
  missing_entry_reported_ = true;
}

Libgit2Binding::~Libgit2Binding() {
  if (module_ == nullptr) return;
  // Also after a failed or missing initialisation.
  if (auto shutdown = GIT_ENTRY(*this, git_libgit2_shutdown)) shutdown();
  // Released only after the shutdown call, which is itself resolved from this module.
  host_module_release(module_);
}
