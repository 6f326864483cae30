// Loading Vyn modules, the registration handshake and calls of their
// functions.
#include <algorithm>
#include <cstring>

#include "host/host_internal.h"
#include "host/platform.h"

namespace vyn {

namespace {

// The name field is fixed-size and may be full with no terminator; strnlen stops at the field's
// end, so such a name still comes out whole.
std::string descriptor_name(const FunctionDescriptor& descriptor) {
  return std::string(descriptor.name, strnlen(descriptor.name, sizeof descriptor.name));
}

// Checks the marker bytes, the magic number and a module list before handshake walks that list.
bool valid_image(const ImageInfo* image) {
  return image != nullptr && std::memcmp(image->marker, kImageMarker, sizeof kImageMarker) == 0 &&
         image->magic == kImageMagic && image->module_list_address != nullptr;
}

// The same bounded read as descriptor_name, applied to the module's name field.
std::string module_name(const ModuleDescriptor& descriptor) {
  return std::string(descriptor.name, strnlen(descriptor.name, sizeof descriptor.name));
}

// Asks the descriptor's handler for both records and lists its functions.
bool register_functions(LoadedModule& module, const ModuleDescriptor& descriptor, std::string* error) {
  if (descriptor.handler == nullptr) {
    *error = "module " + module_name(descriptor) + " has no registration handler";
    return false;
  }
  // The handler is asked once per table code. The i-th registration record is paired with the i-th
  // callback entry, so both tables must list functions in the same order, and the callback table
  // needs at least count entries.
  const auto* registration = static_cast<const RegistrationTable*>(descriptor.handler(kRegistrationTable));
  void* callbacks = descriptor.handler(kCallbackTable);
  if (registration == nullptr || callbacks == nullptr || registration->table == nullptr) {
    *error = "module " + module_name(descriptor) + " gave no registration records";
    return false;
  }
  for (uint32_t i = 0; i < registration->count; ++i) {
    const FunctionDescriptor& function = registration->table[i];
    HostCallback callback = callback_table_entries(callbacks)[i];
    if (callback == nullptr) {
      *error = "function " + descriptor_name(function) + " has no callback";
      return false;
    }
    // Each Function keeps pointers into the module's registration table and to the LoadedModule,
    // so both must outlive the module's function list.
    module.functions.push_back(Function{descriptor_name(function), &function, callback, &module});
  }
  return true;
}

// Looks up both exports, calls pmx_main with the host context to get the image, then registers the
// functions of each descriptor in the list. On any failure the reason goes to error; functions
// already added stay in module.functions, which load_module then throws away.
bool handshake(LoadedModule& module, HostContext* context, std::string* error) {
  auto pmx_main = reinterpret_cast<PmxMainExport>(platform::library_entry(module.handle, kPmxMainName));
  module.build_record =
      reinterpret_cast<BuildRecordExport>(platform::library_entry(module.handle, kBuildRecordExportName));
  if (pmx_main == nullptr || module.build_record == nullptr) {
    *error = "it does not export pmx_main and qxbldtg1";
    return false;
  }
  module.image = pmx_main(context, 0);
  if (!valid_image(module.image)) {
    *error = "pmx_main gave no valid image information";
    return false;
  }
  // The list ends at a null entry; descriptors are kept in list order.
  for (const ModuleDescriptor* const* entry = module.image->module_list_address; *entry != nullptr; ++entry) {
    module.descriptors.push_back(*entry);
    if (!register_functions(module, **entry, error)) return false;
  }
  // A module whose descriptors register zero functions in total is refused.
  if (module.functions.empty()) {
    *error = "it registers no function";
    return false;
  }
  return true;
}

// A block laid out as the host passes arguments, with the values it points at.
class ArgumentBlock {
 public:
  // block_ holds the list size in 8-byte words, rounded down, plus one word, which covers any
  // remainder: 20 bytes gives 3 words. It starts zero-filled, so unset slots stay null. The
  // vectors are sized once and never grow, so pointers into them stay valid while the block lives.
  explicit ArgumentBlock(size_t count)
      : block_(host_arg_list_size(count) / sizeof(uint64_t) + 1, 0), numbers_(count), texts_(count), data_(count) {
    list()->count = static_cast<int32_t>(count);
  }

  // The list sits in block_, whose uint64_t elements give it 8-byte alignment.
  HostArgList* list() { return reinterpret_cast<HostArgList*>(block_.data()); }

  void set_number(size_t i, double value) {
    numbers_[i] = value;
    host_arg_slots(list())[i].value = &numbers_[i];
  }

  // The text is copied into a buffer of its own; length and capacity are both its size, and no
  // terminator is added.
  void set_text(size_t i, const std::string& text) {
    data_[i].assign(text.begin(), text.end());
    texts_[i] = HostCharValue{static_cast<int64_t>(text.size()), static_cast<int64_t>(text.size()), data_[i].data()};
    host_arg_slots(list())[i].value = &texts_[i];
  }

  void set_output(size_t i, const OutputVariable& variable) {
    // The buffer holds capacity bytes of fill. A negative capacity gives an empty buffer, but the
    // capacity field keeps the given value. Length starts at 0, so the callback sets how much it
    // wrote.
    data_[i].assign(static_cast<size_t>(std::max<int64_t>(variable.capacity, 0)), variable.fill);
    texts_[i] = HostCharValue{variable.capacity, 0, data_[i].data()};
    host_arg_slots(list())[i].value = &texts_[i];
  }

  std::string output(size_t i) const {
    // The callback's length is clamped to the buffer: 50 on a 32-byte buffer yields 32 bytes, and
    // a negative length yields empty text. output_length returns the raw, unclamped value.
    const int64_t length = std::clamp<int64_t>(texts_[i].length, 0, static_cast<int64_t>(data_[i].size()));
    return std::string(data_[i].data(), static_cast<size_t>(length));
  }
  int64_t output_length(size_t i) const { return texts_[i].length; }

 private:
  std::vector<uint64_t> block_;  // 8-byte aligned
  std::vector<double> numbers_;
  std::vector<HostCharValue> texts_;
  std::vector<std::vector<char>> data_;
};

const char* type_name(uint32_t type) {
  switch (type) {
    case ARG_NUMERIC:
      return "numeric";
    case ARG_CHAR:
      return "character";
    case ARG_CHAR_OUT:
      return "an output variable";
    default:
      return "of an unknown type";
  }
}

// A type other than the three known ones never fits, so dispatch refuses it with "of an unknown
// type".
bool value_fits(uint32_t type, const Value& value) {
  switch (type) {
    case ARG_NUMERIC:
      return std::holds_alternative<double>(value);
    case ARG_CHAR:
      return std::holds_alternative<std::string>(value);
    case ARG_CHAR_OUT:
      return std::holds_alternative<OutputVariable>(value);
    default:
      return false;
  }
}

}  // namespace

// Nulling the handle makes a second call do nothing.
void close_module(LoadedModule& module) {
  if (module.handle != nullptr) platform::close_library(module.handle);
  module.handle = nullptr;
}

LoadedModule* Host::load_module(const std::string& path, std::string* error) {
  if (!is_absolute_path(path)) {
    *error = path + ": modules are loaded by absolute path only";
    return nullptr;
  }
  auto module = std::make_unique<LoadedModule>();
  module->path = path;
  std::string reason;
  module->handle = platform::open_library(path, &reason);
  if (module->handle == nullptr) {
    *error = path + ": " + reason;
    return nullptr;
  }
  bool registered = false;
  {
    // The host is active only during the handshake, so services called from pmx_main or the
    // handlers reach this host. The scope ends before the duplicate check.
    Activation active(this);
    registered = handshake(*module, context(), &reason);
  }
  for (const Function& function : module->functions) {
    if (!registered) break;
    // A name already indexed from an earlier module fails the whole module. Duplicates within one
    // module are not checked here, and emplace keeps the first of them.
    if (function_index_.count(function.name) != 0) {
      reason = "function " + function.name + " is already registered by another module";
      registered = false;
    }
  }
  if (!registered) {
    *error = path + ": handshake failed: " + reason;
    // The library is closed and the LoadedModule is dropped on return, so none of its functions
    // enter the index.
    close_module(*module);
    return nullptr;
  }
  // The index points into module->functions. The LoadedModule is held by unique_ptr, so moving it
  // into modules_ does not move the functions.
  for (Function& function : module->functions) function_index_.emplace(function.name, &function);
  modules_.push_back(std::move(module));
  return modules_.back().get();
}

size_t Host::load_module_directory(const std::string& given_directory, std::vector<std::string>* errors) {
  const std::string directory = absolute_directory(given_directory);
  std::vector<std::string> names;
  if (!list_directory(directory, &names)) {
    errors->push_back(directory + ": cannot read the module directory");
    return 0;
  }
  const std::string suffix = platform::kLibrarySuffix;
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    // Only names longer than the suffix that end with it are taken: ".so" alone is skipped, and so
    // is "libx.so.1".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.push_back(join_path(directory, name));
    }
  }
  // Sorting fixes the load order by path. When two modules register the same function name, the
  // earlier path wins and the later one is reported as an error.
  std::sort(paths.begin(), paths.end());
  size_t loaded = 0;
  for (const std::string& path : paths) {
    // Libraries that are not Vyn modules (such as "git2") may sit there.
    std::string ignored;
    // The probe opens each library and checks for pmx_main, so libraries without it are skipped
    // silently rather than reported. load_module then opens the library again.
    platform::Library probe = platform::open_library(path, &ignored);
    const bool is_vyn_module = probe != nullptr && platform::library_entry(probe, kPmxMainName) != nullptr;
    if (probe != nullptr) platform::close_library(probe);
    if (!is_vyn_module) continue;
    std::string error;
    if (load_module(path, &error) != nullptr) {
      ++loaded;
    } else {
      errors->push_back(error);
    }
  }
  return loaded;
}

const Function* Host::find_function(std::string_view name) const {
  auto found = function_index_.find(name);
  return found == function_index_.end() ? nullptr : found->second;
}

int Host::run_callback(const Function& function, HostArgList* arguments, double* result) {
  // The module's mutex lets only one callback of that module run at a time. The host is made
  // active inside the lock.
  std::lock_guard<std::mutex> serialised(function.module->calls);
  Activation active(this);
  return function.callback(arguments, result);
}

CallOutcome Host::call(std::string_view name, const std::vector<Value>& arguments) {
  CallOutcome outcome;
  const Function* function = find_function(name);
  if (function == nullptr) {
    outcome.error = "unknown function " + std::string(name);
    return outcome;
  }
  const FunctionDescriptor& descriptor = *function->descriptor;
  // For example, with min 1 and max 3, four arguments give "f takes 1 to 3 arguments, 4 given";
  // when min equals max, the "to" part is left out.
  if (arguments.size() < descriptor.min_args || arguments.size() > descriptor.max_args) {
    outcome.error = function->name + " takes " + std::to_string(descriptor.min_args) +
                    (descriptor.min_args == descriptor.max_args ? "" : " to " + std::to_string(descriptor.max_args)) +
                    " arguments, " + std::to_string(arguments.size()) + " given";
    return outcome;
  }
  return dispatch(function->callback, function, descriptor.arg_types, arguments);
}

CallOutcome Host::call_callback(HostCallback callback, uint32_t arg_types, const std::vector<Value>& arguments) {
  // A bare callback has no Function, so no argument-count check is made and no module lock is
  // taken.
  return dispatch(callback, nullptr, arg_types, arguments);
}

CallOutcome Host::dispatch(HostCallback callback, const Function* function, uint32_t arg_types,
                           const std::vector<Value>& arguments) {
  CallOutcome outcome;
  const std::string what = function != nullptr ? function->name : "the callback";
  ArgumentBlock block(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Each argument's type is read from arg_types by position. The first mismatch returns before
    // any callback runs, leaving dispatched false.
    const uint32_t type = argument_type(arg_types, static_cast<uint32_t>(i));
    if (!value_fits(type, arguments[i])) {
      outcome.error = "argument " + std::to_string(i + 1) + " of " + what + " must be " + type_name(type);
      return outcome;
    }
    if (type == ARG_NUMERIC) block.set_number(i, std::get<double>(arguments[i]));
    if (type == ARG_CHAR) block.set_text(i, std::get<std::string>(arguments[i]));
    if (type == ARG_CHAR_OUT) block.set_output(i, std::get<OutputVariable>(arguments[i]));
  }
  // The result starts at the configured preset, so a callback that never writes the result returns
  // that preset.
  outcome.result = settings_.result_preset;
  if (function != nullptr) {
    outcome.return_code = run_callback(*function, block.list(), &outcome.result);
  } else {
    Activation active(this);
    outcome.return_code = callback(block.list(), &outcome.result);
  }
  outcome.dispatched = true;
  // Outputs are gathered in argument order, and only at output positions: for types numeric,
  // output, char, output, the two outputs come from arguments 2 and 4.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (argument_type(arg_types, static_cast<uint32_t>(i)) != ARG_CHAR_OUT) continue;
    outcome.outputs.push_back(block.output(i));
    outcome.output_lengths.push_back(block.output_length(i));
  }
  return outcome;
}

}  // namespace vyn
