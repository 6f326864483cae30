// The stand-in Vyn host: loads Vyn modules, does the registration handshake
// and calls their functions with the host's records and services.
//
// A Host owns one HostContext with its service tables, objects, log, pools
// and file services. Numbered services carry no host address, so they reach
// the Host that is active on the calling thread: every call into a module
// activates its Host, and code that calls module code directly (tests)
// activates one with activate().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "interface/records.h"

namespace vyn {

struct HostSettings {
  // The directories of the module loader's locations. An empty directory
  // holds nothing; relative directories are made absolute when the Host is
  // made. A module "name" is the file "name.so" there ("name.dll" on
  // Windows).
  std::string system_dir;     // location 1
  std::string extension_dir;  // location 0
  std::string install_dir;    // location 3
  // Entry points that loaded modules pretend not to offer.
  std::set<std::string, std::less<>> hidden_entry_points;
  // Keep each loaded file open until the Host goes, so that a module's
  // release does not unload it (and the next load need not load it again).
  bool keep_modules_loaded = false;
  // The value the result holds before a callback runs.
  double result_preset = 0.0;
  // The formatter puts a NUL after the text when there is room, as some
  // hosts do; modules may rely only on the count it returns.
  bool format_writes_terminator = false;
};

// Reads the location directories from the environment: VYN_SYSTEM_PATH,
// VYN_EXTENSION_PATH and VYN_INSTALL_PATH.
HostSettings settings_from_environment();

enum MessageClass : int {
  kUnclassed = 0,
  kError = 1,
  kNote = 3,
};

struct LogEntry {
  int message_class;
  std::string text;
};

struct PoolCounts {
  size_t pools = 0;
  size_t blocks = 0;
  size_t bytes = 0;
};

// Return codes a test makes the file services give. 0: behave normally. A
// negative code fails the step without doing it; a positive one is returned
// after the step is done.
struct FileServiceCodes {
  int32_t assign = 0;
  int32_t open = 0;
  int32_t write = 0;
  int32_t close = 0;
};

inline constexpr uint8_t kAllocationFill = 0xA5;

// Codes the file services give on their own.
inline constexpr int32_t kRcWrongTask = -20;
inline constexpr int32_t kRcUnknownReference = -21;
inline constexpr int32_t kRcOpenFailed = -22;
inline constexpr int32_t kRcWriteFailed = -23;
inline constexpr int32_t kRcCloseFailed = -24;
inline constexpr int32_t kRcBadRequest = -25;

// An output variable passed to a call: its capacity and what its data hold
// before the call.
struct OutputVariable {
  int64_t capacity = 0;
  char fill = '\0';
};

using Value = std::variant<double, std::string, OutputVariable>;

struct CallOutcome {
  bool dispatched = false;  // false: the call was refused, see `error`
  std::string error;
  int return_code = 0;  // what the callback returned
  double result = 0.0;
  // One per output variable, in argument order: the data up to the length
  // the module set (never past the capacity), and that length.
  std::vector<std::string> outputs;
  std::vector<int64_t> output_lengths;
};

class Host;
struct LoadedModule;

// The host objects the modules see: their operation table, then their Host.
struct HostAllocatorObject : HostAllocator {
  Host* host = nullptr;
};
struct HostServicesObject : HostServices {
  Host* host = nullptr;
};

struct Function {
  std::string name;
  const FunctionDescriptor* descriptor = nullptr;
  HostCallback callback = nullptr;
  LoadedModule* module = nullptr;
};

struct LoadedModule {
  std::string path;
  void* handle = nullptr;
  const ImageInfo* image = nullptr;
  BuildRecordExport build_record = nullptr;
  std::vector<const ModuleDescriptor*> descriptors;
  std::vector<Function> functions;
  std::mutex calls;  // calls into one module never overlap
};

class Host {
 public:
  explicit Host(HostSettings settings = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostContext* context() { return &context_; }
  const HostSettings& settings() const { return settings_; }

  // Makes this Host the one the numbered services reach on this thread, for
  // as long as the Activation lives.
  class Activation {
   public:
    explicit Activation(Host* host);
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

   private:
    Host* previous_;
  };
  [[nodiscard]] Activation activate() { return Activation(this); }
  static Host* active();

  // --- Vyn modules ---------------------------------------------------------
  // Loads the module at an absolute path and registers its functions.
  // Returns null and sets `error` when it cannot be loaded or fails the
  // handshake.
  LoadedModule* load_module(const std::string& path, std::string* error);
  // Loads every module in a directory, relative ones taken from the current
  // directory (files ending in ".so" that export
  // pmx_main); the errors of those that fail are appended to `errors`.
  size_t load_module_directory(const std::string& directory, std::vector<std::string>* errors);
  const Function* find_function(std::string_view name) const;

  // Calls a registered function. Each value must match the argument type the
  // descriptor gives its position.
  CallOutcome call(std::string_view name, const std::vector<Value>& arguments);
  // Calls a callback that no loaded module registers (module code linked
  // into the caller), typing the values by `arg_types` as a descriptor's
  // type word does. The caller has started the module code against this
  // Host.
  CallOutcome call_callback(HostCallback callback, uint32_t arg_types, const std::vector<Value>& arguments);

  // --- Log ----------------------------------------------------------------
  const std::vector<LogEntry>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // Called for every message as it is written.
  void set_log_listener(std::function<void(const LogEntry&)> listener) { log_listener_ = std::move(listener); }
  void add_log(int message_class, std::string text);

  // --- Service tables ------------------------------------------------------
  uint8_t table_use_flag(uint32_t table) const { return table_use_flags_.at(table); }
  void clear_table_use_flags();
  bool decode_table_loaded() const { return service_tables_[kDecodeServiceTable] != nullptr; }
  void load_decode_table();

  // --- Allocator and errors ------------------------------------------------
  void fail_allocations(int count) { failing_allocations_ = count; }
  bool take_allocation_failure();
  // New blocks are filled with kAllocationFill, so bytes a module leaves
  // unwritten can be told apart.
  void* allocate(uint64_t size);
  size_t allocations() const { return allocations_.size(); }
  uint64_t allocation_size(size_t index) const { return allocations_.at(index).second; }
  const std::vector<int32_t>& raised_errors() const { return raised_errors_; }
  void record_raised_error(int32_t error) { raised_errors_.push_back(error); }

  // --- Pools -----------------------------------------------------------------
  PoolCounts pool_counts() const;
  const std::vector<std::string>& pools_created() const { return pools_created_; }
  // Misuse seen by the pools (a block freed twice or into the wrong pool).
  const std::vector<std::string>& pool_misuse() const { return pool_misuse_; }

  // --- Git2 module loader ----------------------------------------------------
  size_t live_git_modules() const { return live_git_modules_; }

  // --- Task and file services -----------------------------------------------
  void set_no_task(bool no_task) { context_.no_task = no_task ? 1 : 0; }
  void set_task_record(bool present) { context_.current_task = present ? &task_ : nullptr; }
  void inject_file_codes(FileServiceCodes codes) { file_codes_ = codes; }
  // Writes go through the file's own table when true, else its inner writer.
  void use_file_table(bool use) { use_file_table_ = use; }
  const std::vector<int32_t>& reported_codes() const { return reported_codes_; }
  // The file services called, in order ("assign", "open", "write", "close").
  const std::vector<std::string>& file_calls() const { return file_calls_; }

  // --- Decoding --------------------------------------------------------------
  void inject_decode_code(std::optional<int> code) { decode_code_ = code; }
  // Decoding succeeds with this text, whatever the encoded text is.
  void inject_decoded_text(std::optional<std::string> text) { decoded_text_ = std::move(text); }
  // Decoding reports this length, whatever the block it gives holds.
  void inject_decoded_length(std::optional<int64_t> length) { decoded_length_ = length; }

 private:
  friend struct HostInternals;

  // Calls a callback, serialised with the module's other calls.
  int run_callback(const Function& function, HostArgList* arguments, double* result);
  CallOutcome dispatch(HostCallback callback, const Function* function, uint32_t arg_types,
                       const std::vector<Value>& arguments);

  HostSettings settings_;
  HostContext context_{};
  HostTaskRecord task_{};
  std::array<uint8_t, 256> upcase_table_{};

  std::vector<HostEntry*> service_tables_;
  std::vector<uint8_t> table_use_flags_;
  std::vector<HostEntry> table0_;
  std::vector<HostEntry> table39_;
  std::vector<HostEntry> table516_;

  HostAllocatorObject allocator_{};
  HostServicesObject services_{};
  std::vector<std::pair<void*, uint64_t>> allocations_;
  int failing_allocations_ = 0;
  std::vector<int32_t> raised_errors_;

  std::vector<LogEntry> log_;
  std::function<void(const LogEntry&)> log_listener_;

  std::set<HostPool*> pools_;
  std::vector<std::string> pools_created_;
  std::vector<std::string> pool_misuse_;
  size_t live_git_modules_ = 0;
  std::map<std::string, void*> kept_open_;  // path -> handle, with keep_modules_loaded

  int file_services_handle_ = 0;  // its address is the task's file-services handle
  FileServiceCodes file_codes_;
  bool use_file_table_ = true;
  std::map<std::string, std::string> file_references_;
  uint32_t next_reference_ = 1;
  std::vector<int32_t> reported_codes_;
  std::vector<std::string> file_calls_;

  std::optional<int> decode_code_;
  std::optional<std::string> decoded_text_;
  std::optional<int64_t> decoded_length_;

  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::map<std::string, Function*, std::less<>> function_index_;
};

// The stand-in's encoded password form: the marker "VYNPW:" followed by the
// password in base64. It hides a password from a casual look; it is an
// encoding, not encryption.
inline constexpr std::string_view kPasswordMarker = "VYNPW:";
std::string encode_password(std::string_view password);
// Decodes the encoded form; nullopt when the text is not in that form.
std::optional<std::string> decode_password_text(std::string_view encoded);

}  // namespace vyn
