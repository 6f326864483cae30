// The decoding service and the stand-in's encoded password form: a marker
// followed by base64.
#include <cstring>

#include "host/host_internal.h"

namespace vyn {

namespace {

// The standard base64 alphabet; a character's index in it is its six-bit value.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// strchr also matches the terminating null, so '\0' is excluded explicitly; '=' and any other
// character outside the alphabet give -1.
int base64_value(char c) {
  const char* found = std::strchr(kBase64Alphabet, c);
  return (c != '\0' && found != nullptr) ? static_cast<int>(found - kBase64Alphabet) : -1;
}

}  // namespace

// Output is kPasswordMarker followed by base64 with '=' padding: each full three bytes give four
// digits, and one or two trailing bytes give four digits padded with two or one '='. For example
// "A" (65) gives 65<<16, whose top six-bit groups are 16 and 16, so "QQ==".
std::string encode_password(std::string_view password) {
  std::string encoded(kPasswordMarker);
  size_t i = 0;
  for (; i + 2 < password.size(); i += 3) {
    const uint32_t bits = (uint32_t{static_cast<uint8_t>(password[i])} << 16) |
                          (uint32_t{static_cast<uint8_t>(password[i + 1])} << 8) |
                          static_cast<uint8_t>(password[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) encoded.push_back(kBase64Alphabet[(bits >> shift) & 63]);
  }
  const size_t rest = password.size() - i;
  if (rest != 0) {
    uint32_t bits = uint32_t{static_cast<uint8_t>(password[i])} << 16;
    if (rest == 2) bits |= uint32_t{static_cast<uint8_t>(password[i + 1])} << 8;
    encoded.push_back(kBase64Alphabet[(bits >> 18) & 63]);
    encoded.push_back(kBase64Alphabet[(bits >> 12) & 63]);
    encoded.push_back(rest == 2 ? kBase64Alphabet[(bits >> 6) & 63] : '=');
    encoded.push_back('=');
  }
  return encoded;
}

// Accepts only the marker followed by a nonempty multiple of four digits. '=' counts as padding
// only at the end of the last group, so "QQ==" has padding 2 and decodes to the single byte 65,
// while '=' anywhere else fails through base64_value.
std::optional<std::string> decode_password_text(std::string_view encoded) {
  if (encoded.substr(0, kPasswordMarker.size()) != kPasswordMarker) return std::nullopt;
  const std::string_view digits = encoded.substr(kPasswordMarker.size());
  if (digits.empty() || digits.size() % 4 != 0) return std::nullopt;

  std::string decoded;
  for (size_t i = 0; i < digits.size(); i += 4) {
    const bool last_group = i + 4 == digits.size();
    const int padding = last_group ? (digits[i + 3] == '=') + (digits[i + 2] == '=' && digits[i + 3] == '=') : 0;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const int value = k >= 4 - padding ? 0 : base64_value(digits[i + k]);
      if (value < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<uint32_t>(value);
    }
    decoded.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) decoded.push_back(static_cast<char>((bits >> 8) & 0xff));
    if (padding < 1) decoded.push_back(static_cast<char>(bits & 0xff));
  }
  return decoded;
}

// An injected code from the host wins before any check, and an injected decoded text replaces
// decoding the input. The result is copied into a block from the pool's own allocator and the
// temporary text is zeroed. An injected length, if set, is reported instead of the real size.
int service_decode(HostPool* pool, const char* encoded, int64_t length, void** decoded, int64_t* decoded_length) {
  Host& host = active_host();
  if (const std::optional<int> injected = HostInternals::decode_code(host)) return *injected;
  if (length < 0) return -1;
  std::optional<std::string> text = HostInternals::decoded_text(host);
  if (!text) text = decode_password_text(std::string_view(encoded, static_cast<size_t>(length)));
  if (!text) return -1;

  void* block = pool->pool_alloc(pool, text->size(), 0);
  if (block == nullptr) return -1;
  std::memcpy(block, text->data(), text->size());
  std::memset(text->data(), 0, text->size());
  *decoded = block;
  *decoded_length = HostInternals::decoded_length(host).value_or(static_cast<int64_t>(text->size()));
  return 0;
}

}  // namespace vyn
