// docs/functions.md against the function tables of the built modules: every
// registered function is documented once, under its own module, with its
// argument counts and the type of every argument; every documented function
// is registered; the lists of modules (there and in the README) name each
// module's functions in table order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support.h"

namespace {

// Checks docs/functions.md and the README's module list against the function tables of the loaded
// modules. read_document scans a Markdown file line by line and recognises each table by its
// header row. It fills a Document with the module lists, each function's module, argument-count
// text and section, any duplicated names, and, for every "### " section, its functions and
// argument rows. The fixture loads every built module into one Host. The tests compare the
// documented module and counts with each descriptor through counts_text, each argument's type
// through row_for and type_name, and each module list with the registration order.
std::vector<std::string> table_cells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream row(line.substr(1));
  for (std::string cell; std::getline(row, cell, '|');) {
    const size_t first = cell.find_first_not_of(' ');
    const size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

// Cells write names in backticks, while registration uses bare names, so the backticks are removed
// before comparing.
std::string without_backticks(std::string text) {
  std::erase(text, '`');
  return text;
}

// The names written in backticks in a cell, in order.
std::vector<std::string> quoted_names(const std::string& cell) {
  std::vector<std::string> names;
  // Each pass takes the text between one backtick and the next, then searches on from just after
  // the closing one. For example, "`A`, `B`" gives A and then B, and the ", " between them is
  // skipped.
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

struct DocumentedFunction {
  std::string module;
  // counts is the arguments cell exactly as written, for example "1 to 3", and it must equal
  // counts_text's wording.
  std::string counts;
  // section indexes Document::sections, namely the section that was open when the row was read.
  size_t section;
};

// An argument row: the positions it describes and their type.
struct ArgumentRow {
  // std::stoi reads only the leading digits, so "3 and on" gives 3.
  int first;
  bool and_on;  // "N and on": every position from N
  std::string type;
};

struct Section {
  std::string heading;
  std::vector<std::string> functions;
  std::vector<ArgumentRow> arguments;
  // This flag is set when the exact line "No arguments." appears after the section's heading.
  bool says_no_arguments = false;
};

struct Document {
  std::map<std::string, std::vector<std::string>> module_list;  // module -> names
  // A name that appears again overwrites its earlier entry; the repeat is also recorded in
  // duplicates, so no repeat goes unnoticed.
  std::map<std::string, DocumentedFunction> functions;
  std::vector<std::string> duplicates;
  std::vector<Section> sections;
};

ArgumentRow argument_row(const std::vector<std::string>& cells) {
  const std::string& position = cells.at(0);
  // The type comes from the third column, the header being "#", "argument", "type". For example,
  // the cells "2 and on", "rest", "character" give first 2, and_on true, type "character".
  return ArgumentRow{std::stoi(position), position.find("and on") != std::string::npos, cells.at(2)};
}

Document read_document(const std::string& path) {
  std::ifstream file(path);
  Document document;
  // The kind of table the current run of '|' lines belongs to. Any line that does not start with
  // '|' resets it, so each table's own header row decides its kind.
  enum class Table { kNone, kModules, kFunctions, kArguments } table = Table::kNone;
  for (std::string line; std::getline(file, line);) {
    // The loop does not continue after a heading: the heading line then fails the '|' test below,
    // which also ends any table.
    if (line.rfind("### ", 0) == 0) document.sections.push_back(Section{line.substr(4), {}, {}, false});
    if (line == "No arguments." && !document.sections.empty()) document.sections.back().says_no_arguments = true;
    if (line.empty() || line.front() != '|') {
      table = Table::kNone;
      continue;
    }
    const std::vector<std::string> cells = table_cells(line);
    // This skips the separator row of dashes under a header.
    if (cells.at(0).find("---") != std::string::npos) continue;
    // While no table is recognised, each row is tried as a header. Rows of a table with any other
    // header are therefore each ignored.
    if (table == Table::kNone) {
      if (cells == std::vector<std::string>{"module", "functions"}) table = Table::kModules;
      if (cells == std::vector<std::string>{"function", "module", "arguments"}) table = Table::kFunctions;
      if (cells == std::vector<std::string>{"#", "argument", "type"}) table = Table::kArguments;
      continue;
    }
    // Module tables are read even before any section opens, since the list of modules may stand
    // above the first heading.
    if (table == Table::kModules) document.module_list[without_backticks(cells.at(0))] = quoted_names(cells.at(1));
    if (document.sections.empty()) continue;  // function and argument tables stand in sections
    if (table == Table::kFunctions) {
      const std::string name = without_backticks(cells.at(0));
      if (document.functions.count(name) != 0) document.duplicates.push_back(name);
      // size() - 1 is the index of the section opened by the last heading, the one this row stands
      // in.
      document.functions[name] = {cells.at(1), cells.at(2), document.sections.size() - 1};
      document.sections.back().functions.push_back(name);
    }
    if (table == Table::kArguments) document.sections.back().arguments.push_back(argument_row(cells));
  }
  return document;
}

std::string counts_text(const FunctionDescriptor& descriptor) {
  // Examples: min 1 and max 1 give "1"; min 2 with kAnyArgumentCount gives "2 or more"; min 1 and
  // max 3 give "1 to 3".
  if (descriptor.min_args == descriptor.max_args) return std::to_string(descriptor.min_args);
  if (descriptor.max_args == kAnyArgumentCount) return std::to_string(descriptor.min_args) + " or more";
  return std::to_string(descriptor.min_args) + " to " + std::to_string(descriptor.max_args);
}

std::string type_name(uint32_t type) {
  switch (type) {
    case ARG_NUMERIC:
      return "numeric";
    case ARG_CHAR:
      return "character";
    case ARG_CHAR_OUT:
      return "output variable";
    default:
      // An unknown code gives "type N", which no documented type equals, so the failure message
      // shows the raw number.
      return "type " + std::to_string(type);
  }
}

// Returns the first row that covers the position. A row covers its own number, and an "and on" row
// also covers every later position: {3, and_on} covers 3, 4, 5 and on. The function returns
// nullptr when no row covers the position.
const ArgumentRow* row_for(const Section& section, int position) {
  for (const ArgumentRow& row : section.arguments) {
    if (row.first == position || (row.and_on && row.first < position)) return &row;
  }
  return nullptr;
}

class FunctionsDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    document_ = read_document(VYN_FUNCTIONS_DOCUMENT);
    ASSERT_FALSE(document_.functions.empty()) << "no function table read from " << VYN_FUNCTIONS_DOCUMENT;
    // All modules go into the one host_, so host_.find_function searches every built module at
    // once.
    for (const std::string& module : test::built_modules()) {
      std::string error;
      const vyn::LoadedModule* loaded = host_.load_module(test::module_path(module), &error);
      ASSERT_NE(loaded, nullptr) << error;
      modules_[module] = loaded;
    }
  }

  Document document_;
  vyn::Host host_;
  std::map<std::string, const vyn::LoadedModule*> modules_;
};

TEST_F(FunctionsDocument, DocumentsEveryRegisteredFunctionOnceUnderItsModule) {
  EXPECT_TRUE(document_.duplicates.empty()) << ::testing::PrintToString(document_.duplicates);
  for (const auto& [module, loaded] : modules_) {
    for (const vyn::Function& function : loaded->functions) {
      SCOPED_TRACE(function.name);
      const auto documented = document_.functions.find(function.name);
      ASSERT_NE(documented, document_.functions.end()) << "not documented";
      EXPECT_EQ(documented->second.module, module);
      EXPECT_EQ(documented->second.counts, counts_text(*function.descriptor));
    }
  }
}

TEST_F(FunctionsDocument, DocumentsNoFunctionThatIsNotRegistered) {
  for (const auto& [name, documented] : document_.functions) {
    // Functions documented under modules this build did not load are not looked up.
    if (modules_.count(documented.module) == 0) continue;  // a module this build leaves out
    EXPECT_NE(host_.find_function(name), nullptr) << name << " is documented but not registered";
  }
  // The total is checked only when all 10 modules are built. A smaller build documents functions
  // it does not load, so it has no fixed count.
  if (modules_.size() == 10) {
    EXPECT_EQ(document_.functions.size(), 58u);
  }
}

TEST_F(FunctionsDocument, ArgumentTablesGiveEveryArgumentItsType) {
  for (const Section& section : document_.sections) {
    if (section.functions.empty()) continue;
    SCOPED_TRACE(section.heading);
    int most_arguments = 0;
    for (const std::string& name : section.functions) {
      const vyn::Function* function = host_.find_function(name);
      // A documented name that is not registered is left to the registration test; here it adds
      // nothing to most_arguments.
      if (function == nullptr) continue;
      const FunctionDescriptor& descriptor = *function->descriptor;
      most_arguments = std::max<int>(most_arguments, descriptor.max_args);
      // Types are checked only for the first kArgTypesPerWord positions, since arg_types holds the
      // types of that many positions.
      const int described = std::min<int>(descriptor.max_args, kArgTypesPerWord);
      for (int position = 1; position <= described; ++position) {
        const ArgumentRow* row = row_for(section, position);
        ASSERT_NE(row, nullptr) << name << ": argument " << position << " is not documented";
        // argument_type counts positions from zero, while the document counts from one.
        EXPECT_EQ(row->type, type_name(argument_type(descriptor.arg_types, position - 1)))
            << name << ": argument " << position;
      }
    }
    for (const ArgumentRow& row : section.arguments) {
      // No row may describe a position beyond the largest max_args of the section's functions.
      EXPECT_LE(row.first, most_arguments) << "argument " << row.first << " is more than any function takes";
    }
    // The section must say "No arguments." exactly when none of its functions takes any.
    EXPECT_EQ(section.says_no_arguments, most_arguments == 0);
  }
}

// The list of modules here and in the README.
TEST_F(FunctionsDocument, ModuleListsNameEachModulesFunctionsInTableOrder) {
  // The README is read with the same parser, and only its table headed "module", "functions" is
  // used here.
  Document readme = read_document(VYN_README);
  for (const auto& [module, loaded] : modules_) {
    std::vector<std::string> registered;
    for (const vyn::Function& function : loaded->functions) registered.push_back(function.name);
    EXPECT_EQ(document_.module_list[module], registered) << module;
    EXPECT_EQ(readme.module_list[module], registered) << module << " in the README";
  }
}

}  // namespace
