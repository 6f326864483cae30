// The host's return-code rule and the file output sequence.
#pragma once

#include <cstdint>

// 0 is success; any other code is reported to the host unless it masks to
// 0x801; a negative code is a failure. Returns true unless it failed.
bool host_rc_succeeded(int32_t code);

// Writes the text as one record to the file at `path` through the current
// task's file services. Returns true on success.
bool write_text_to_file(const char* path, int32_t path_length, const char* text, int32_t length);
