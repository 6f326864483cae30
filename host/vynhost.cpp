// vynhost: loads the Vyn modules of a directory and runs calls of their
// functions read from a script, one per line. All calls run in one process
// with one Host, so whatever modules keep between calls lives on as it does
// in the real host.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform.h"
#include "host/script.h"
#include "host/vyn_host.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

constexpr int64_t kDefaultOutputCapacity = 256;
// The host gives every output variable its whole capacity up front; more than
// this is refused for the line rather than asked of the allocator.
constexpr int64_t kLargestOutputCapacity = 64 * 1024 * 1024;

constexpr char kUsage[] = R"(usage: vynhost [options] [SCRIPT]
       vynhost --encode-password   (the password line on standard input)

Loads the Vyn modules of a module directory, then runs the calls in SCRIPT
(without it, those on standard input), one a line: FUNCTION ARGUMENT...

Options:
  --modules DIR         the module directory (else $VYN_MODULE_PATH)
  --system-path DIR     where the module loader looks first (else
                        $VYN_SYSTEM_PATH)
  --extension-path DIR  where it looks next (else $VYN_EXTENSION_PATH)
  --install-path DIR    where it looks last (else $VYN_INSTALL_PATH)
                        A location given neither way holds nothing.
  --preset VALUE        what a function's result holds before it runs (0)
  --encode-password     read one line from standard input, print it in the
                        host's encoded password form and exit
  --help                print this and exit

Words split as in a shell: "..." (with \" and \\), '...', and \ before a
character. A numeric argument must be a number; an output variable is NAME
or NAME:CAPACITY (capacity 256 when not given, at most 67108864). Blank
lines and lines starting with # are skipped.

Exit status: 0 when every module loaded and every line ran, 1 otherwise,
2 for a wrong command line.
)";

// ---------------------------------------------------------------------------
// The command line.

struct Options {
  std::optional<std::string> modules;
  std::optional<std::string> system_path;
  std::optional<std::string> extension_path;
  std::optional<std::string> install_path;
  std::optional<std::string> preset;
  std::optional<std::string> script;
  bool encode_password = false;
  bool help = false;
};

struct ValueOption {
  std::string_view name;
  std::optional<std::string> Options::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--modules", &Options::modules},
    {"--system-path", &Options::system_path},
    {"--extension-path", &Options::extension_path},
    {"--install-path", &Options::install_path},
    {"--preset", &Options::preset},
};

const ValueOption* find_value_option(std::string_view name) {
  for (const ValueOption& option : kValueOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Takes the option at arguments[index] ("--name VALUE" or "--name=VALUE"),
// moving `index` past its value. Returns what is wrong with it, or nothing.
std::string take_option(const std::vector<std::string>& arguments, size_t& index, Options& options) {
  const std::string_view argument = arguments[index];
  if (argument == "--help") {
    options.help = true;
    return {};
  }
  if (argument == "--encode-password") {
    options.encode_password = true;
    return {};
  }
  const size_t equals = argument.find('=');
  const ValueOption* option = find_value_option(argument.substr(0, equals));
  if (option == nullptr) return "unknown option " + std::string(argument);
  if (equals != std::string_view::npos) {
    options.*(option->field) = std::string(argument.substr(equals + 1));
  } else if (index + 1 < arguments.size()) {
    options.*(option->field) = arguments[++index];
  } else {
    return std::string(argument) + " needs a value";
  }
  return {};
}

// Returns what is wrong with the command line, or nothing.
std::string parse_command_line(const std::vector<std::string>& arguments, Options& options) {
  bool options_ended = false;
  for (size_t index = 1; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      std::string problem = take_option(arguments, index, options);
      if (!problem.empty()) return problem;
    } else if (options.script) {
      return "more than one script given";
    } else {
      options.script = std::string(argument);
    }
  }
  return {};
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "vynhost: %s\nTry 'vynhost --help'.\n", problem.c_str());
  return kExitUsage;
}

// ---------------------------------------------------------------------------
// --encode-password

// The password comes from standard input only: on the command line every
// user of the machine could read it in the process list.
int encode_password_from_input() {
  std::string password;
  bool read = false;
  {
    const vyn::platform::TerminalEchoOff echo_off;
    if (echo_off.active()) std::fputs("Password: ", stderr);
    read = static_cast<bool>(std::getline(std::cin, password));
    if (echo_off.active()) std::fputs("\n", stderr);
  }
  if (!read) {
    std::fputs("vynhost: no password line on standard input\n", stderr);
    return kExitProblems;
  }
  std::printf("%s\n", vyn::encode_password(password).c_str());
  return kExitClean;
}

// ---------------------------------------------------------------------------
// Printing calls.

void write_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

const char* message_label(int message_class) {
  switch (message_class) {
    case vyn::kError:
      return "error: ";
    case vyn::kNote:
      return "note: ";
    default:
      return "log: ";
  }
}

// Writes each call's record to standard output. A call's echo waits for its
// first message or its result, so a call the Host refuses leaves nothing
// there; its problem goes to standard error.
class CallPrinter {
 public:
  void begin(std::string_view line) { pending_echo_ = "> " + std::string(line); }

  void message(const vyn::LogEntry& entry) {
    print_pending_echo();
    std::string_view text = entry.text;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    write_line(message_label(entry.message_class) + std::string(text));
  }

  void result(const vyn::CallOutcome& outcome, const std::vector<std::string>& output_names) {
    print_pending_echo();
    write_line("= " + vyn::format_number(outcome.result));
    for (size_t i = 0; i < output_names.size() && i < outcome.outputs.size(); ++i) {
      write_line("  " + output_names[i] + " = \"" + vyn::escape_data(outcome.outputs[i]) + "\"");
    }
  }

  // A driver reading line by line sees each call's record as soon as it ends.
  void end() {
    pending_echo_.reset();
    std::fflush(stdout);
  }

 private:
  void print_pending_echo() {
    if (pending_echo_) write_line(*pending_echo_);
    pending_echo_.reset();
  }

  std::optional<std::string> pending_echo_;
};

// ---------------------------------------------------------------------------
// Running the script.

struct PreparedCall {
  std::vector<vyn::Value> values;
  std::vector<std::string> output_names;  // one per output variable, in order
};

// NAME or NAME:CAPACITY. Returns what is wrong with the word (to follow
// "argument N of FUNCTION"), or nothing.
std::string parse_output_variable(std::string_view word, std::string& name, vyn::OutputVariable& variable) {
  const std::string form = "must be an output variable NAME or NAME:CAPACITY, not \"" + vyn::escape_data(word) + "\"";
  const size_t colon = word.find(':');
  name = std::string(word.substr(0, colon));
  variable = vyn::OutputVariable{kDefaultOutputCapacity, '\0'};
  if (name.empty()) return form;
  if (colon == std::string_view::npos) return {};
  const std::string_view capacity = word.substr(colon + 1);
  if (capacity.empty() || capacity.find_first_not_of("0123456789") != std::string_view::npos) return form;
  const char* end = capacity.data() + capacity.size();
  const auto [stop, error] = std::from_chars(capacity.data(), end, variable.capacity);
  if (error == std::errc::result_out_of_range || (error == std::errc() && variable.capacity > kLargestOutputCapacity)) {
    return "asks for a capacity above the largest, " + std::to_string(kLargestOutputCapacity);
  }
  if (error != std::errc() || stop != end) return form;
  return {};
}

// Types the word by the argument type the function gives its position.
// Returns what is wrong with the word, or nothing. A position the function
// gives no type passes as text, for the Host to refuse.
std::string prepare_argument(uint32_t type, const std::string& word, size_t position, const std::string& function,
                             PreparedCall& call) {
  const std::string which = "argument " + std::to_string(position) + " of " + function;
  if (type == ARG_NUMERIC) {
    const std::optional<double> number = vyn::parse_number(word);
    if (!number) return which + " must be a number, not \"" + vyn::escape_data(word) + "\"";
    call.values.emplace_back(*number);
  } else if (type == ARG_CHAR_OUT) {
    std::string name;
    vyn::OutputVariable variable;
    const std::string problem = parse_output_variable(word, name, variable);
    if (!problem.empty()) return which + " " + problem;
    call.values.emplace_back(variable);
    call.output_names.push_back(std::move(name));
  } else {
    call.values.emplace_back(word);
  }
  return {};
}

// `words` holds the function name first, then its arguments.
std::string prepare_arguments(const vyn::Function& function, const std::vector<std::string>& words,
                              PreparedCall& call) {
  for (size_t i = 1; i < words.size(); ++i) {
    const uint32_t type = argument_type(function.descriptor->arg_types, static_cast<uint32_t>(i - 1));
    std::string problem = prepare_argument(type, words[i], i, function.name, call);
    if (!problem.empty()) return problem;
  }
  return {};
}

bool report_line_problem(size_t line_number, const std::string& problem) {
  std::fprintf(stderr, "vynhost: %zu: %s\n", line_number, problem.c_str());
  return false;
}

// Returns whether the line's call was dispatched.
bool run_line(vyn::Host& host, CallPrinter& printer, std::string_view line, size_t line_number) {
  const vyn::SplitLine split = vyn::split_script_line(line);
  if (!split.error.empty()) return report_line_problem(line_number, split.error);
  if (split.words.empty()) return true;
  const std::string& name = split.words.front();
  const vyn::Function* function = host.find_function(name);
  if (function == nullptr)
    return report_line_problem(line_number, "unknown function \"" + vyn::escape_data(name) + "\"");

  PreparedCall call;
  const std::string problem = prepare_arguments(*function, split.words, call);
  if (!problem.empty()) return report_line_problem(line_number, problem);

  printer.begin(line);
  const vyn::CallOutcome outcome = host.call(name, call.values);
  if (outcome.dispatched) printer.result(outcome, call.output_names);
  printer.end();
  // Every message has been printed; the log would only grow.
  host.clear_log();
  if (!outcome.dispatched) return report_line_problem(line_number, outcome.error);
  return true;
}

// Returns whether every line that holds a call was dispatched.
bool run_lines(vyn::Host& host, CallPrinter& printer, std::istream& input) {
  bool all_dispatched = true;
  std::string line;
  for (size_t line_number = 1; std::getline(input, line); ++line_number) {
    if (vyn::is_blank_or_comment(line)) continue;
    all_dispatched = run_line(host, printer, line, line_number) && all_dispatched;
  }
  return all_dispatched;
}

// Returns whether every module in the directory loaded.
bool load_modules(vyn::Host& host, const std::string& directory) {
  std::vector<std::string> errors;
  host.load_module_directory(directory, &errors);
  for (const std::string& error : errors) std::fprintf(stderr, "vynhost: %s\n", error.c_str());
  std::fflush(stdout);  // messages modules wrote while they registered
  return errors.empty();
}

std::optional<std::string> non_empty_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

vyn::HostSettings host_settings(const Options& options, double preset) {
  vyn::HostSettings settings = vyn::settings_from_environment();
  if (options.system_path) settings.system_dir = *options.system_path;
  if (options.extension_path) settings.extension_dir = *options.extension_path;
  if (options.install_path) settings.install_dir = *options.install_path;
  settings.result_preset = preset;
  return settings;
}

int run_script(const Options& options) {
  const std::optional<std::string> modules =
      options.modules ? options.modules : non_empty_environment("VYN_MODULE_PATH");
  if (!modules) return usage_error("no module directory: give --modules DIR or set VYN_MODULE_PATH");
  const std::optional<double> preset = options.preset ? vyn::parse_number(*options.preset) : 0.0;
  if (!preset) return usage_error("--preset needs a number, not \"" + *options.preset + "\"");

  std::ifstream script_file;
  if (options.script) {
    // UTF-8, whatever the system's code page.
    script_file.open(std::filesystem::path(std::u8string(options.script->begin(), options.script->end())));
    if (!script_file) {
      std::fprintf(stderr, "vynhost: %s: cannot open the script\n", options.script->c_str());
      return kExitProblems;
    }
  }
  std::istream& input = options.script ? script_file : std::cin;

  CallPrinter printer;  // outlives the Host, which holds it in its listener
  vyn::Host host(host_settings(options, *preset));
  host.set_log_listener([&printer](const vyn::LogEntry& entry) { printer.message(entry); });
  const bool modules_loaded = load_modules(host, *modules);
  const bool lines_dispatched = run_lines(host, printer, input);
  return modules_loaded && lines_dispatched ? kExitClean : kExitProblems;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string problem = parse_command_line(vyn::platform::command_line_arguments(argc, argv), options);
  if (!problem.empty()) return usage_error(problem);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitClean;
  }
  if (options.encode_password && options.script) {
    return usage_error("--encode-password reads the password from standard input only");
  }
  if (options.encode_password) return encode_password_from_input();
  return run_script(options);
}
