/*
 * Sets up module hosts that call rvcfuncs with the real git2 in the system location, and turns a
 * call that was never dispatched into an exception. Each call clears the host's log first, so the
 * log afterwards holds only that call's lines. only_a_git_error then checks that log.
 */
#include "tests/rvcfuncs_calls.h"

#include <stdexcept>

namespace test {

vyn::HostSettings settings_with_git2_in_system_location() {
  vyn::HostSettings settings;
  settings.system_dir = real_git2_dir();
  settings.result_preset = kSentinel;
  return settings;
}

namespace {

vyn::HostSettings settings_hiding(std::set<std::string, std::less<>> hidden) {
  vyn::HostSettings settings = settings_with_git2_in_system_location();
  // The hidden entry points are the only difference from the plain system-location settings.
  settings.hidden_entry_points = std::move(hidden);
  return settings;
}

}  // namespace

RvcfuncsCalls::RvcfuncsCalls(std::set<std::string, std::less<>> hidden) : host_(settings_hiding(std::move(hidden))) {
  std::string error;
  // A module that does not load ends the construction with the loader's error text.
  if (host_.load_module(module_path("rvcfuncs"), &error) == nullptr) throw std::runtime_error(error);
}

vyn::CallOutcome RvcfuncsCalls::call(std::string_view name, const std::vector<vyn::Value>& arguments) {
  // Cleared before the call so the log afterwards belongs to this call alone.
  host_.clear_log();
  vyn::CallOutcome outcome = host_.call(name, arguments);
  if (!outcome.dispatched) throw std::runtime_error(outcome.error);
  return outcome;
}

vyn::CallOutcome RvcfuncsCalls::call_callback(HostCallback callback, const std::vector<vyn::Value>& arguments) {
  uint32_t type_word = 0;
  // Packs one type per argument, kArgTypeBits wide, argument i at shift kArgTypeBits*i. Example:
  // {"dir", "user", 1.0} gives ARG_CHAR, ARG_CHAR<<kArgTypeBits and ARG_NUMERIC<<2*kArgTypeBits.
  // Arguments past kArgTypesPerWord are passed but get no type bits.
  for (size_t i = 0; i < arguments.size() && i < kArgTypesPerWord; ++i) {
    const uint32_t type = std::holds_alternative<double>(arguments[i]) ? ARG_NUMERIC : ARG_CHAR;
    type_word |= type << (kArgTypeBits * i);
  }
  host_.clear_log();
  vyn::CallOutcome outcome = host_.call_callback(callback, type_word, arguments);
  if (!outcome.dispatched) throw std::runtime_error(outcome.error);
  return outcome;
}

bool is_git_error(const std::string& line) { return line.starts_with("E:Return code from GIT is ("); }

::testing::AssertionResult only_a_git_error(const std::vector<std::string>& log) {
  // Success needs exactly one line and that line starting with the git error prefix.
  if (log.size() == 1 && is_git_error(log[0])) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure() << "the log holds";
  for (const std::string& line : log) failure << "\n  " << line;
  // An empty log would otherwise leave the message ending in "the log holds".
  if (log.empty()) failure << " nothing";
  return failure;
}

}  // namespace test
