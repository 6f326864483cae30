// The host's log, formatter, error and service-table services.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host_internal.h"

namespace vyn {

namespace {

// printf into a string, whatever the length. The format is the calling
// module's: formatting it is the service the host offers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string format_text(const char* format, va_list values) {
  va_list copy;
  va_copy(copy, values);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, values);
  text.resize(static_cast<size_t>(needed));
  return text;
}
#pragma GCC diagnostic pop

// A message format starts with its class: "%1z" an error, "%3z" a note.
int message_class_of(const char*& format) {
  if (format[0] == '%' && format[1] >= '0' && format[1] <= '9' && format[2] == 'z') {
    const int message_class = format[1] - '0';
    format += 3;
    return message_class;
  }
  return kUnclassed;
}

}  // namespace

void service_message(const char* format, ...) {
  const int message_class = message_class_of(format);
  va_list values;
  va_start(values, format);
  std::string text = format_text(format, values);
  va_end(values);
  active_host().add_log(message_class, std::move(text));
}

// Exact printf; writes at most `capacity` characters, and a terminator after
// them only when the Host is set to and there is room.
int service_format_buffer(char* buffer, int64_t capacity, const char* format, ...) {
  va_list values;
  va_start(values, format);
  const std::string text = format_text(format, values);
  va_end(values);
  if (capacity <= 0) return 0;
  const size_t count = std::min(text.size(), static_cast<size_t>(capacity));
  std::memcpy(buffer, text.data(), count);
  if (active_host().settings().format_writes_terminator && count < static_cast<size_t>(capacity)) buffer[count] = '\0';
  return static_cast<int>(count);
}

void service_raise_error(int32_t error, int32_t /*reserved*/) {
  Host& host = active_host();
  host.record_raised_error(error);
  host.add_log(kError, "Host error " + std::to_string(error) + " raised.");
}

void service_load_service_table(uint32_t table_request, const char* library, int32_t mode) {
  Host& host = active_host();
  if (table_request == kDecodeTableRequest && std::memcmp(library, kDecodeLibraryName, 8) == 0 &&
      mode == kDecodeLoadMode) {
    host.load_decode_table();
    return;
  }
  host.add_log(kError, "The host has no service table for request " + std::to_string(table_request) + ".");
}

void service_report_rc(void* /*reserved*/, int32_t code) {
  Host& host = active_host();
  HostInternals::record_reported_code(host, code);
  char text[64];
  std::snprintf(text, sizeof text, "Host return code %d (0x%08x).", code, static_cast<uint32_t>(code));
  host.add_log(kError, text);
}

std::string narrow_name(const char16_t* name, int64_t length) {
  std::string narrow;
  for (int64_t i = 0; i < length; ++i) {
    // Names are ASCII; anything else cannot name a file or a symbol here.
    if (name[i] == 0 || name[i] > 0x7e) return {};
    narrow.push_back(static_cast<char>(name[i]));
  }
  return narrow;
}

}  // namespace vyn
