#include "library/url_text.h"

#include <cstring>

namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kSchemeSeparator = "://";
constexpr size_t kNotFound = std::string_view::npos;

// The part of the text from `start` (at most its length) on, as far as
// `length` goes; unlike substr() it never throws, which the modules, built
// without the exception runtime, cannot afford.
std::string_view part(std::string_view text, size_t start, size_t length = kNotFound) {
  start = start < text.size() ? start : text.size();
  const size_t rest = text.size() - start;
  return std::string_view(text.data() + start, length < rest ? length : rest);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }
// What may stand right before a URL that a text quotes or lists.
bool opens_word(char c) { return is_blank(c) || is_quote(c) || c == '(' || c == '<'; }

// The password of "scheme://user:password@host/...", whose user information
// starts at `user`: from after the first ':' to the last '@' of the text.
// The authority may end before any ':' ('/', '?', '#'): then there is none.
// Where a quoted URL ends cannot be told (its password may hold a blank or a
// quote), hence the last '@' of the whole text.
UrlPassword password_after_scheme(std::string_view text, size_t user) {
  const size_t colon = text.find_first_of(":/?#", user);
  if (colon == kNotFound || text[colon] != ':') return {};
  const size_t at = text.rfind('@');
  if (at == kNotFound || at < colon) return {};
  return UrlPassword{colon + 1, at - colon - 1, true};
}

// Whether a host and its ':' start the text at `start`, as after the '@' of
// "user:password@host:path".
bool host_and_colon_at(std::string_view text, size_t start) {
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i > start;
    if (c == '/' || c == '@' || is_blank(c) || is_quote(c)) return false;
  }
  return false;
}

// The password of the short form "user:password@host:path" starting at
// `user`: from after the first ':' to the last '@' that a host and ':'
// follow, so that a path holding '@' ("host:team/a@b.git") is not taken for
// part of the password. A ':' that starts "://" is a scheme's.
UrlPassword short_form_password(std::string_view text, size_t user) {
  size_t colon = user;
  for (; colon < text.size() && text[colon] != ':'; ++colon) {
    if (text[colon] == '/' || is_blank(text[colon]) || is_quote(text[colon])) return {};
  }
  if (colon == user || colon == text.size() || part(text, colon).starts_with(kSchemeSeparator)) return {};
  for (size_t at = text.rfind('@'); at != kNotFound && at > colon; at = text.rfind('@', at - 1)) {
    if (host_and_colon_at(text, at + 1)) return UrlPassword{colon + 1, at - colon - 1, true};
  }
  return {};
}

bool starts_word(std::string_view text, size_t at) {
  return !opens_word(text[at]) && (at == 0 || opens_word(text[at - 1]));
}

// Hands the text to `append` piece by piece, each password as the mask.
template <typename Append>
void append_masked(std::string_view text, Append append) {
  size_t copied = 0;
  for (UrlPassword password = find_url_password(text); password.present;
       password = find_url_password(text, password.start + password.length + 1)) {
    append(part(text, copied, password.start - copied));
    append(kMask);
    copied = password.start + password.length;
  }
  append(part(text, copied));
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

UrlPassword find_url_password(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    UrlPassword password;
    if (part(text, i).starts_with(kSchemeSeparator)) {
      password = password_after_scheme(text, i + kSchemeSeparator.size());
    } else if (starts_word(text, i)) {
      password = short_form_password(text, i);
    }
    if (password.present) return password;
  }
  return {};
}

PoolBlock url_for_log(HostPool* pool, const char* url) {
  size_t length = 0;
  append_masked(url, [&length](std::string_view piece) { length += piece.size(); });
  PoolBlock block;
  BoundedText shown(block.allocate(pool, length + 1), length + 1);
  append_masked(url, [&shown](std::string_view piece) { shown.append(piece); });
  shown.finish();
  return block;
}

const char* message_for_log(const char* message, char* masked, size_t size) {
  if (!find_url_password(message).present) return message;
  BoundedText shown(masked, size);
  append_masked(message, [&shown](std::string_view piece) { shown.append(piece); });
  return shown.finish();
}
