// The host's numbered services as the module calls them: the context kept
// by `pmx_main`, through which every service is reached, a stub per service,
// the log writer and formatter with HOST_ERROR and HOST_NOTE, and the file
// write that goes through the HostFile's own tables.
#pragma once

#include <cstdint>

#include "interface/records.h"

// Module-wide addresses kept by `pmx_main` for as long as the module stays
// loaded.
extern HostContext* host_context;
extern HostServices* host_services;

// Every stub sets the table's use flag, then calls the entry with exactly the
// caller's arguments.

template <typename Entry>
inline Entry host_service_entry(HostServiceId id) {
  host_context->table_use_flags[id.table] = 1;
  return reinterpret_cast<Entry>(host_context->service_tables[id.table][id.slot]);
}

// Printf-like: the texts start with the class "%1z" (error) or "%3z" (note).
// Write messages through HOST_ERROR and HOST_NOTE, which check the format.
template <typename... Values>
inline void host_message(const char* format, Values... values) {
  host_service_entry<HostMessageEntry>(kHostMessage)(format, values...);
}

// Formats into `buffer`, writing no more than `capacity` characters; returns
// the count written.
template <typename... Values>
inline int host_format_buffer(char* buffer, int64_t capacity, const char* format, Values... values) {
  return host_service_entry<HostFormatBufferEntry>(kHostFormatBuffer)(buffer, capacity, format, values...);
}

int host_file_assign(char* reference, void* task_files, const char* name, const char* path, int32_t path_length,
                     int64_t reserved);
void host_report_rc(void* reserved, int32_t code);
int host_file_open(HostFile** file, const char* reference, void* task_files, const FileOpenRequest* request);
int host_file_close(HostFile* file);
void host_raise_error(int32_t error, int32_t reserved);
void host_load_service_table(uint32_t table_request, const char* library, int32_t mode);
int host_decode(HostPool* pool, const char* encoded, int64_t length, void** decoded, int64_t* decoded_length);

// Not a numbered service: writes through the file's own table when it has
// one, otherwise through its inner writer.
int host_file_write(HostFile* file, const char* text, int32_t length);

[[gnu::format(printf, 1, 2)]] inline void host_message_format_check(const char*, ...) {}

#define HOST_MESSAGE_WITH_CLASS(message_class, format, ...)                  \
  do {                                                                       \
    if (false) host_message_format_check(format __VA_OPT__(, ) __VA_ARGS__); \
    host_message(message_class format __VA_OPT__(, ) __VA_ARGS__);           \
  } while (false)

#define HOST_ERROR(format, ...) HOST_MESSAGE_WITH_CLASS("%1z", format __VA_OPT__(, ) __VA_ARGS__)
#define HOST_NOTE(format, ...) HOST_MESSAGE_WITH_CLASS("%3z", format __VA_OPT__(, ) __VA_ARGS__)
