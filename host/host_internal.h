// What the host's service entries and objects share inside the host.
#pragma once

#include <string>
#include <vector>

#include "host/vyn_host.h"

namespace vyn {

// The Host that numbered services reach on this thread; aborts with a clear
// message when module code calls a service outside any call.
Host& active_host();

struct HostInternals {
  static void install_services(Host& host);
  static void set_up_services_object(Host& host);

  static HostPool* create_pool(Host& host, const char* name);
  static void destroy_all_pools(Host& host);
  static bool forget_pool(Host& host, HostPool* pool);
  static void add_pool_misuse(Host& host, std::string what) { host.pool_misuse_.push_back(std::move(what)); }

  static HostModule* load_git_module(Host& host, const char16_t* name, int64_t length, int32_t location);
  static void git_module_released(Host& host) { --host.live_git_modules_; }

  static void* task_files_handle(Host& host) { return &host.file_services_handle_; }
  static FileServiceCodes& file_codes(Host& host) { return host.file_codes_; }
  static bool use_file_table(const Host& host) { return host.use_file_table_; }
  static std::string assign_reference(Host& host, std::string path);
  static const std::string* referenced_path(const Host& host, const char* reference);
  static void record_file_call(Host& host, const char* what) { host.file_calls_.emplace_back(what); }
  static void record_reported_code(Host& host, int32_t code) { host.reported_codes_.push_back(code); }
  static std::optional<int> decode_code(const Host& host) { return host.decode_code_; }
  static const std::optional<std::string>& decoded_text(const Host& host) { return host.decoded_text_; }
  static std::optional<int64_t> decoded_length(const Host& host) { return host.decoded_length_; }
};

// Entries of the numbered services.
void service_message(const char* format, ...);
int service_format_buffer(char* buffer, int64_t capacity, const char* format, ...);
int service_file_assign(char* reference, void* task_files, const char* name, const char* path, int32_t path_length,
                        int64_t reserved);
void service_report_rc(void* reserved, int32_t code);
int service_file_open(HostFile** file, const char* reference, void* task_files, const FileOpenRequest* request);
int service_file_close(HostFile* file);
void service_raise_error(int32_t error, int32_t reserved);
void service_load_service_table(uint32_t table_request, const char* library, int32_t mode);
int service_decode(HostPool* pool, const char* encoded, int64_t length, void** decoded, int64_t* decoded_length);

void close_module(LoadedModule& module);

// Modules are opened by absolute path only: relative directories are taken
// from the current directory once, when they are set. Paths are UTF-8 texts
// in the platform's own form.
std::string absolute_directory(const std::string& directory);
bool is_absolute_path(const std::string& path);
std::string join_path(const std::string& directory, const std::string& name);
// The names of the entries of a directory; false when it cannot be read.
bool list_directory(const std::string& directory, std::vector<std::string>* names);

std::string narrow_name(const char16_t* name, int64_t length);

}  // namespace vyn
