// The Host: its context, activation, log, allocator and service tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/host_internal.h"
#include "host/platform.h"

namespace vyn {

namespace {

// Each thread sees its own active host; it is null outside an Activation, which active_host treats
// as fatal.
thread_local Host* active_host_on_thread = nullptr;

// One table pointer for each index up to the decode table's; indexes without a table stay null.
constexpr size_t kServiceTableCount = kDecodeServiceTable + 1;
// Slot counts of the three owned tables; install_services uses at(), so an entry placed beyond
// these sizes throws std::out_of_range.
constexpr size_t kTable0Slots = 85;
constexpr size_t kTable39Slots = 211;
constexpr size_t kTable516Slots = 35;

// Identity map over all 256 bytes with only a–z replaced by A–Z; every other byte, including those
// above 127, maps to itself.
std::array<uint8_t, 256> ascii_upcase_table() {
  std::array<uint8_t, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  return table;
}

template <typename Entry>
HostEntry as_entry(Entry entry) {
  return reinterpret_cast<HostEntry>(entry);
}

// A pending injected failure is consumed before allocating, so a count of two makes exactly the
// next two requests return null.
void* allocator_allocate(HostAllocator* allocator, uint64_t size, uint32_t /*flags*/) {
  Host& host = *static_cast<HostAllocatorObject*>(allocator)->host;
  if (host.take_allocation_failure()) return nullptr;
  return host.allocate(size);
}

// Paths are UTF-8 texts, whatever the platform's own encoding.
std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Empty input stays empty, and a filesystem error returns the input unchanged. Otherwise
// "a/b/../c/" resolved against /w normalises to "/w/a/c/" and then loses its trailing separator,
// giving "/w/a/c".
std::string absolute_directory(const std::string& directory) {
  if (directory.empty()) return directory;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(utf8_path(directory), error).lexically_normal();
  if (error) return directory;
  // "dir/" becomes "dir"; a root keeps its separator.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return path_text(absolute);
}

bool is_absolute_path(const std::string& path) { return !path.empty() && utf8_path(path).is_absolute(); }

std::string join_path(const std::string& directory, const std::string& name) {
  return path_text(utf8_path(directory) / utf8_path(name));
}

// Appends entry names to *names without clearing it, in the iterator's order; on an open error it
// returns false and leaves *names as it was.
bool list_directory(const std::string& directory, std::vector<std::string>* names) {
  std::error_code error;
  std::filesystem::directory_iterator entries(utf8_path(directory), error);
  if (error) return false;
  for (const std::filesystem::directory_entry& entry : entries) names->push_back(path_text(entry.path().filename()));
  return true;
}

// Services reach their host only through this; calling one with no Activation in place on the
// thread prints a message and aborts.
Host& active_host() {
  if (active_host_on_thread == nullptr) {
    std::fputs("vynhost: a host service was called outside any call into a module\n", stderr);
    std::abort();
  }
  return *active_host_on_thread;
}

// Activations nest: each saves the host active before it and restores that host when destroyed, so
// an inner call leaves the outer host active.
Host::Activation::Activation(Host* host) : previous_(active_host_on_thread) { active_host_on_thread = host; }
Host::Activation::~Activation() { active_host_on_thread = previous_; }
Host* Host::active() { return active_host_on_thread; }

HostSettings settings_from_environment() {
  HostSettings settings;
  auto read = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  settings.system_dir = read("VYN_SYSTEM_PATH");
  settings.extension_dir = read("VYN_EXTENSION_PATH");
  settings.install_dir = read("VYN_INSTALL_PATH");
  return settings;
}

// Table 516's entries are filled here but only made reachable by load_decode_table. The context
// holds pointers into these vectors' storage, so none of them may be resized after construction.
Host::Host(HostSettings settings)
    : settings_(std::move(settings)),
      upcase_table_(ascii_upcase_table()),
      service_tables_(kServiceTableCount, nullptr),
      table_use_flags_(kServiceTableCount, 0),
      table0_(kTable0Slots, nullptr),
      table39_(kTable39Slots, nullptr),
      table516_(kTable516Slots, nullptr) {
  settings_.system_dir = absolute_directory(settings_.system_dir);
  settings_.extension_dir = absolute_directory(settings_.extension_dir);
  settings_.install_dir = absolute_directory(settings_.install_dir);

  HostInternals::install_services(*this);
  service_tables_[0] = table0_.data();
  service_tables_[39] = table39_.data();

  allocator_.allocate = allocator_allocate;
  allocator_.host = this;
  HostInternals::set_up_services_object(*this);

  context_.service_tables = service_tables_.data();
  context_.table_use_flags = table_use_flags_.data();
  context_.current_task = &task_;
  task_.file_services = HostInternals::task_files_handle(*this);
  context_.upcase_table = upcase_table_.data();
  context_.allocator = &allocator_;
  context_.services = &services_;
  context_.no_task = 0;
}

// Pools are destroyed before the raw allocations are freed; modules are closed next, and kept-open
// libraries last.
Host::~Host() {
  HostInternals::destroy_all_pools(*this);
  for (auto& [block, size] : allocations_) std::free(block);
  for (auto& module : modules_) close_module(*module);
  for (auto& [path, handle] : kept_open_) platform::close_library(handle);
}

// The listener, if set, sees each entry right after it is appended.
void Host::add_log(int message_class, std::string text) {
  log_.push_back(LogEntry{message_class, std::move(text)});
  if (log_listener_) log_listener_(log_.back());
}

void Host::clear_table_use_flags() { std::fill(table_use_flags_.begin(), table_use_flags_.end(), 0); }

// Makes the decode table reachable through the context; until this is called, its table pointer
// stays null.
void Host::load_decode_table() { service_tables_[kDecodeServiceTable] = table516_.data(); }

bool Host::take_allocation_failure() {
  if (failing_allocations_ <= 0) return false;
  --failing_allocations_;
  return true;
}

void* Host::allocate(uint64_t size) {
  // A zero-size request still gets a one-byte block so that a non-null pointer comes back, but the
  // fill and the recorded size use the requested size.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) return nullptr;
  std::memset(block, kAllocationFill, size);
  allocations_.emplace_back(block, size);
  return block;
}

// The service tables hold the entries at their slots; every other slot is
// empty, so a call to a slot the host does not offer fails loudly.
void HostInternals::install_services(Host& host) {
  auto put = [&host](HostServiceId id, HostEntry entry) {
    // Table indexes 0 and 39 select their own tables, and any other index falls to the decode
    // table.
    std::vector<HostEntry>& table = id.table == 0 ? host.table0_ : id.table == 39 ? host.table39_ : host.table516_;
    table.at(id.slot) = entry;
  };
  put(kHostMessage, as_entry<HostMessageEntry>(service_message));
  put(kHostFormatBuffer, as_entry<HostFormatBufferEntry>(service_format_buffer));
  put(kHostFileAssign, as_entry<HostFileAssignEntry>(service_file_assign));
  put(kHostReportRc, as_entry<HostReportRcEntry>(service_report_rc));
  put(kHostFileOpen, as_entry<HostFileOpenEntry>(service_file_open));
  put(kHostFileClose, as_entry<HostFileCloseEntry>(service_file_close));
  put(kHostRaiseError, as_entry<HostRaiseErrorEntry>(service_raise_error));
  put(kHostLoadServiceTable, as_entry<HostLoadServiceTableEntry>(service_load_service_table));
  put(kHostDecode, as_entry<HostDecodeEntry>(service_decode));
}

}  // namespace vyn
