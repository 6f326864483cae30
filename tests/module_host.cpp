/*
 * Wraps vyn::Host for the tests. The constructor loads the named modules and throws on the first
 * that fails to load. Before dispatching, call and call_callback record how long the log is, so
 * log() returns only what that call wrote. take_log returns the whole log and clears it.
 * argument_types builds the type word a callback receives, from the kinds of its values.
 */
#include "tests/module_host.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace test {

// The first argument takes the lowest kArgTypeBits bits; arguments beyond kArgTypesPerWord are not
// encoded. Any value that is neither a double nor an OutputVariable counts as a character value.
uint32_t argument_types(const std::vector<vyn::Value>& values) {
  uint32_t word = 0;
  for (size_t i = 0; i < values.size() && i < kArgTypesPerWord; ++i) {
    const uint32_t type = std::holds_alternative<double>(values[i])                ? ARG_NUMERIC
                          : std::holds_alternative<vyn::OutputVariable>(values[i]) ? ARG_CHAR_OUT
                                                                                   : ARG_CHAR;
    word |= type << (kArgTypeBits * i);
  }
  return word;
}

ModuleHost::ModuleHost(vyn::HostSettings settings, const std::vector<std::string>& modules)
    : host(std::move(settings)) {
  for (const std::string& module : modules) {
    std::string error;
    if (host.load_module(module_path(module), &error) == nullptr) throw std::runtime_error(error);
  }
}

// The entry is called while the value returned by activate is still held.
void ModuleHost::start(PmxMainExport linked_module_entry) {
  auto active = host.activate();
  linked_module_entry(host.context(), 0);
}

vyn::CallOutcome ModuleHost::call(std::string_view name, const std::vector<vyn::Value>& arguments) {
  last_call_start_ = host.log().size();
  return dispatched(host.call(name, arguments));
}

vyn::CallOutcome ModuleHost::call_callback(HostCallback callback, const std::vector<vyn::Value>& arguments) {
  last_call_start_ = host.log().size();
  return dispatched(host.call_callback(callback, argument_types(arguments), arguments));
}

vyn::CallOutcome ModuleHost::dispatched(vyn::CallOutcome outcome) const {
  if (!outcome.dispatched) throw std::runtime_error(outcome.error);
  return outcome;
}

Lines ModuleHost::log() const {
  Lines lines = log_lines(host);
  // If the log has become shorter than the recorded start, the min makes the result empty instead
  // of erasing past the end.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(last_call_start_, lines.size())));
  return lines;
}

Lines ModuleHost::take_log() {
  Lines lines = log_lines(host);
  host.clear_log();
  // Resetting the start to 0 lets log() count from the cleared log.
  last_call_start_ = 0;
  return lines;
}

}  // namespace test
