// File services: assign a reference to a path, open it for writing, write
// records, close it. Real files; return codes a test can inject.
#include <cstdio>
#include <cstring>

#include "host/host_internal.h"
#include "host/platform.h"

namespace vyn {

namespace {

// A file opened for the module. The module writes through `file_ops` when
// the host gives it one, otherwise through the inner writer.
struct StandInFile : HostFile {
  int fd = -1;
  std::string path;
};

int write_all(int fd, const char* text, int32_t length) {
  if (length < 0) return kRcBadRequest;
  return platform::write_file(fd, text, static_cast<size_t>(length)) ? 0 : kRcWriteFailed;
}

// A step's code: an injected negative code fails it before it is done.
bool injected_failure(int32_t injected) { return injected < 0; }
int32_t step_code(int32_t injected, int32_t own) { return own != 0 ? own : injected; }

int file_write(HostFile* file, const char* text, int32_t length, int64_t /*reserved*/) {
  Host& host = active_host();
  HostInternals::record_file_call(host, "write");
  const int32_t injected = HostInternals::file_codes(host).write;
  if (injected_failure(injected)) return injected;
  return step_code(injected, write_all(static_cast<StandInFile*>(file)->fd, text, length));
}

int writer_write(void* writer, const char* text, int32_t length, int64_t reserved) {
  return file_write(static_cast<StandInFile*>(writer), text, length, reserved);
}

// Slot 6 of the file's table and slot 2 of the writer's table.
const HostEntry kFileOps[kFileWriteSlot + 1] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<HostEntry>(&file_write)};
const HostEntry kWriterOps[kWriterWriteSlot + 1] = {nullptr, nullptr, reinterpret_cast<HostEntry>(&writer_write)};

bool own_task_files(Host& host, void* task_files) { return task_files == HostInternals::task_files_handle(host); }

}  // namespace

std::string HostInternals::assign_reference(Host& host, std::string path) {
  char reference[9];
  std::snprintf(reference, sizeof reference, "F%07u", host.next_reference_++ % 10000000u);
  host.file_references_[reference] = std::move(path);
  return reference;
}

const std::string* HostInternals::referenced_path(const Host& host, const char* reference) {
  auto found = host.file_references_.find(std::string(reference, 8));
  return found == host.file_references_.end() ? nullptr : &found->second;
}

int service_file_assign(char* reference, void* task_files, const char* /*name*/, const char* path, int32_t path_length,
                        int64_t /*reserved*/) {
  Host& host = active_host();
  HostInternals::record_file_call(host, "assign");
  const int32_t injected = HostInternals::file_codes(host).assign;
  if (injected_failure(injected)) return injected;
  if (!own_task_files(host, task_files)) return kRcWrongTask;
  if (path_length < 0) return kRcBadRequest;
  const std::string assigned = HostInternals::assign_reference(host, std::string(path, path_length));
  std::memcpy(reference, assigned.data(), 8);
  return injected;
}

int service_file_open(HostFile** file, const char* reference, void* task_files, const FileOpenRequest* request) {
  Host& host = active_host();
  HostInternals::record_file_call(host, "open");
  const int32_t injected = HostInternals::file_codes(host).open;
  if (injected_failure(injected)) return injected;
  if (!own_task_files(host, task_files)) return kRcWrongTask;
  if (request->kind != 2 || request->mode != 2 || request->record_length < 0) return kRcBadRequest;
  const std::string* path = HostInternals::referenced_path(host, reference);
  if (path == nullptr) return kRcUnknownReference;

  const int fd = platform::create_file(*path);
  if (fd < 0) return kRcOpenFailed;
  auto* opened = new StandInFile;
  opened->fd = fd;
  opened->path = *path;
  opened->writer = opened;
  opened->writer_ops = kWriterOps;
  opened->file_ops = HostInternals::use_file_table(host) ? kFileOps : nullptr;
  *file = opened;
  return injected;
}

int service_file_close(HostFile* file) {
  Host& host = active_host();
  HostInternals::record_file_call(host, "close");
  // The file goes whatever the code: nothing can be done with it afterwards.
  auto* opened = static_cast<StandInFile*>(file);
  const bool closed = platform::close_file(opened->fd);
  delete opened;
  const int32_t injected = HostInternals::file_codes(host).close;
  if (injected_failure(injected)) return injected;
  return step_code(injected, closed ? 0 : kRcCloseFailed);
}

}  // namespace vyn
