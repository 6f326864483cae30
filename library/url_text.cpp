#include "library/url_text.h"

#include <cstring>

namespace {

constexpr char kMask[] = "***";
constexpr size_t kMaskLength = sizeof kMask - 1;
constexpr std::string_view kSchemeSeparator = "://";
// A user name ends at the first of these; only a ':' starts a password.
constexpr char kUserNameEnd[] = ":/?#@";

// The password of the user information that starts at `user`: from after
// "user:" to the last '@' of the text.
UrlPassword password_after(std::string_view text, size_t user) {
  const size_t colon = text.find_first_of(kUserNameEnd, user);
  if (colon == std::string_view::npos || text[colon] != ':') return {};
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < colon) return {};
  return UrlPassword{colon + 1, at - colon - 1, true};
}

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the user information of "scheme://..." starts; npos when the text
// does not start with a scheme.
size_t user_after_scheme(std::string_view url) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == 0 || separator == std::string_view::npos) return std::string_view::npos;
  for (size_t i = 0; i < separator; ++i) {
    if (!is_scheme_character(url[i])) return std::string_view::npos;
  }
  return separator + kSchemeSeparator.size();
}

// The short form "user:password@host:path" needs a ':' after the '@' and
// before any '/', so that a local path holding '@' and ':' (a drive letter)
// is not taken for a URL.
bool is_short_form_host(std::string_view host) {
  const size_t colon = host.find(':');
  return colon != std::string_view::npos && colon < host.find('/');
}

// The part of the text from `start` (at most its length) on, as far as
// `length` goes; unlike substr() it never throws, which the modules, built
// without the exception runtime, cannot afford.
std::string_view part(std::string_view text, size_t start, size_t length = std::string_view::npos) {
  start = start < text.size() ? start : text.size();
  const size_t rest = text.size() - start;
  return std::string_view(text.data() + start, length < rest ? length : rest);
}

// Appends to a buffer of a fixed size, cutting what does not fit.
class BoundedText {
 public:
  BoundedText(char* buffer, size_t size) : buffer_(buffer), capacity_(size - 1) {}
  void append(std::string_view text) {
    const size_t length = text.size() < capacity_ - used_ ? text.size() : capacity_ - used_;
    memcpy(buffer_ + used_, text.data(), length);
    used_ += length;
  }
  const char* finish() {
    buffer_[used_] = '\0';
    return buffer_;
  }

 private:
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace

UrlPassword find_url_password(std::string_view url) {
  const size_t user = user_after_scheme(url);
  if (user != std::string_view::npos) return password_after(url, user);
  const UrlPassword password = password_after(url, 0);
  if (!password.present || !is_short_form_host(part(url, password.start + password.length + 1))) return {};
  return password;
}

PoolBlock url_for_log(HostPool* pool, const char* url) {
  const size_t length = strlen(url);
  const UrlPassword password = find_url_password(url);
  PoolBlock block;
  if (!password.present) {
    memcpy(block.allocate(pool, length + 1), url, length + 1);
    return block;
  }
  const size_t rest = length - password.start - password.length;
  char* shown = block.allocate(pool, password.start + kMaskLength + rest + 1);
  memcpy(shown, url, password.start);
  memcpy(shown + password.start, kMask, kMaskLength);
  memcpy(shown + password.start + kMaskLength, url + password.start + password.length, rest + 1);
  return block;
}

const char* message_for_log(const char* message, char* masked, size_t size) {
  const std::string_view text = message;
  if (text.find(kSchemeSeparator) == std::string_view::npos) return message;
  BoundedText shown(masked, size);
  // Where the message is not yet copied; a URL's user information starts
  // after "://". Where the quoted URL ends cannot be told (its password may
  // hold a blank or a quote), so its password runs to the last '@'.
  size_t copied = 0;
  for (size_t separator = text.find(kSchemeSeparator); separator != std::string_view::npos;
       separator = text.find(kSchemeSeparator, separator + kSchemeSeparator.size())) {
    if (separator < copied) continue;
    const UrlPassword password = password_after(text, separator + kSchemeSeparator.size());
    if (!password.present) continue;
    shown.append(part(text, copied, password.start - copied));
    shown.append(kMask);
    copied = password.start + password.length;
  }
  shown.append(part(text, copied));
  return shown.finish();
}
