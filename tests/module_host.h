// The stand-in host as the tests use it: built modules loaded and called by
// name, callbacks of the module code linked into a test program called
// directly, and the log read per call or since it was last taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/vyn_host.h"
#include "tests/support.h"

namespace test {

// The type word that a descriptor would give these values: a number is
// numeric, a text a character value, an output variable an output.
uint32_t argument_types(const std::vector<vyn::Value>& values);

class ModuleHost {
 public:
  // Loads the named built modules; throws when one does not load. By
  // default rvcfuncs, with the real "git2" where the loader looks first.
  explicit ModuleHost(vyn::HostSettings settings = settings_with_git2(),
                      const std::vector<std::string>& modules = {"rvcfuncs"});

  // Starts the module code linked into the test program (its pmx_main)
  // against this host, so that call_callback can reach its callbacks.
  void start(PmxMainExport linked_module_entry);

  // Calls a function a loaded module registers; throws when the host
  // refuses the call.
  vyn::CallOutcome call(std::string_view name, const std::vector<vyn::Value>& arguments = {});
  // Calls a callback of the linked module code; throws when the host
  // refuses the call.
  vyn::CallOutcome call_callback(HostCallback callback, const std::vector<vyn::Value>& arguments);

  // What the last call wrote to the log, as log_lines gives it.
  Lines log() const;
  // What the log holds since it was last taken; then it is cleared.
  Lines take_log();

  vyn::Host host;

 private:
  vyn::CallOutcome dispatched(vyn::CallOutcome outcome) const;

  size_t last_call_start_ = 0;  // where the last call's texts begin in the log
};

}  // namespace test
