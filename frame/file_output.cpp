// The host's return-code rule and the file output sequence.
#include "frame/file_output.h"

#include "frame/services.h"

namespace {

// Codes of this family are the host's quiet ones: they are not reported.
constexpr uint32_t kQuietCodeMask = 0x803FFFFF;
constexpr uint32_t kQuietCode = 0x801;

constexpr char kBlankName[] = "        ";  // 8 blanks

// The task's file-services handle, or null when the host has no current task.
void* current_task_files() {
  if (host_context->no_task != 0 || host_context->current_task == nullptr) return nullptr;
  return host_context->current_task->file_services;
}

}  // namespace

bool host_rc_succeeded(int32_t code) {
  if (code == 0) return true;
  if ((static_cast<uint32_t>(code) & kQuietCodeMask) != kQuietCode) host_report_rc(nullptr, code);
  return code >= 0;
}

bool write_text_to_file(const char* path, int32_t path_length, const char* text, int32_t length) {
  void* task_files = current_task_files();
  if (task_files == nullptr) return false;

  char reference[8];
  for (char& c : reference) c = ' ';
  if (!host_rc_succeeded(host_file_assign(reference, task_files, kBlankName, path, path_length, 0))) return false;

  HostFile* file = nullptr;
  const FileOpenRequest request{.kind = 2, .mode = 2, .record_length = length, .reserved = {}};
  if (!host_rc_succeeded(host_file_open(&file, reference, task_files, &request))) return false;

  // The file is closed whether or not the write went through.
  const bool written = host_rc_succeeded(host_file_write(file, text, length));
  const bool closed = host_rc_succeeded(host_file_close(file));
  return written && closed;
}
