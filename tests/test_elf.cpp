// What the built module files show of themselves: their exports, their
// dependencies, no static initialiser of their own, and module-wide state
// that belongs to each loaded module.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/process.h"
#include "tests/support.h"

namespace {

const std::vector<std::string> kModules = test::built_modules();

std::vector<std::vector<std::string>> lines_of_fields(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream input(text);
  std::string line;
  while (std::getline(input, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    lines.push_back(words);
  }
  return lines;
}

// The names of the symbols the file defines for others (dynamic table).
std::set<std::string> exported_symbols(const std::string& path) {
  std::set<std::string> names;
  for (const auto& fields : lines_of_fields(test::run({"readelf", "--dyn-syms", "-W", path}).output)) {
    // Num: Value Size Type Bind Vis Ndx Name
    if (fields.size() < 8 || fields[6] == "UND" || fields[6] == "Ndx") continue;
    if (fields[4] == "GLOBAL" || fields[4] == "WEAK") names.insert(fields[7]);
  }
  return names;
}

std::string dynamic_section(const std::string& path) { return test::run({"readelf", "-d", "-W", path}).output; }

TEST(ModuleFiles, ExportOnlyTheTwoEntryPoints) {
  for (const std::string& module : kModules) {
    EXPECT_EQ(exported_symbols(test::module_path(module)), (std::set<std::string>{"pmx_main", "qxbldtg1"})) << module;
  }
}

TEST(ModuleFiles, NameThemselvesAndNeverLinkLibgit2) {
  for (const std::string& module : kModules) {
    const std::string dynamic = dynamic_section(test::module_path(module));
    EXPECT_NE(dynamic.find("Library soname: [" + module + "]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libgit2"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("git2.so"), std::string::npos) << dynamic;
  }
}

TEST(ModuleFiles, RunNoStaticInitialiserOfTheirOwn) {
#ifdef VYN_SANITIZE
  GTEST_SKIP() << "the sanitizers add initialisers of their own to every object";
#endif
  for (const std::string& module : kModules) {
    const std::string path = test::module_path(module);
    const std::string symbols = test::run({"nm", path}).output;
    EXPECT_EQ(symbols.find("_GLOBAL__sub_I_"), std::string::npos) << module;
    // The only .init_array entry is the C runtime's own frame_dummy.
    const std::string sections = test::run({"readelf", "-S", "-W", path}).output;
    for (const auto& fields : lines_of_fields(sections)) {
      auto name = std::find(fields.begin(), fields.end(), ".init_array");
      if (name == fields.end() || fields.end() - name < 5) continue;
      EXPECT_EQ(std::stoul(name[4], nullptr, 16), 8u) << module << ": .init_array holds more than one entry";
    }
    EXPECT_NE(symbols.find("__frame_dummy_init_array_entry"), std::string::npos) << module;
  }
}

// Two copies of a module loaded into one process, each started by its own
// host, keep their own HostContext: each reaches only its own host.
TEST(ModuleFiles, TwoLoadedModulesKeepTheirOwnState) {
  test::ScratchDir scratch;
  const std::string first = scratch / "first.so";
  const std::string second = scratch / "second.so";
  std::filesystem::copy_file(test::module_path("rvcfuncs"), first);
  std::filesystem::copy_file(test::module_path("rvcfuncs"), second);

  vyn::Host host_one(test::settings_with_git2_at_install_path());
  vyn::Host host_two(test::settings_with_git2_at_install_path());
  std::string error;
  ASSERT_NE(host_one.load_module(first, &error), nullptr) << error;
  ASSERT_NE(host_two.load_module(second, &error), nullptr) << error;
  host_one.clear_table_use_flags();
  host_two.clear_table_use_flags();

  const vyn::CallOutcome outcome = host_one.call("GITFN_VERSION", {});
  ASSERT_TRUE(outcome.dispatched) << outcome.error;
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(host_one.table_use_flag(39), 1) << "the first module reached its own host";
  EXPECT_EQ(host_two.table_use_flag(39), 0) << "the second module's start did not take over the first";
}

}  // namespace
