// Passwords in the host's encoded form, decoded through the host's
// decoding service.
#pragma once

#include <cstdint>

inline constexpr int32_t kPasswordNotDecoded = static_cast<int32_t>(0x8017210a);

// Replaces the encoded password in `buffer` by its decoded text and updates
// `length`. The buffer holds 4 * length + 1 bytes; a decoded text that would
// not leave room for a terminator is refused. Writes no terminator. Returns
// 0, the host's code, or kPasswordNotDecoded.
int32_t decode_password(char* buffer, int32_t* length);
