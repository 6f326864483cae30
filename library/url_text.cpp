#include "library/url_text.h"

#include <cstring>

namespace {

constexpr char kMask[] = "***";
constexpr size_t kMaskLength = sizeof kMask - 1;

// The authority of a URL runs from after "://" to the first '/', '?' or '#'.
// A URL without a scheme is read as the short form "user@host:path" up to the
// first '/'; only a ':' after its '@' makes it one, so that a local path
// holding '@' and ':' (a drive letter) is not taken for a URL.
const char* scheme_end(const char* url) { return strstr(url, "://"); }

size_t authority_start(const char* url) {
  const char* end_of_scheme = scheme_end(url);
  return end_of_scheme == nullptr ? 0 : static_cast<size_t>(end_of_scheme - url) + 3;
}

size_t authority_end(const char* url, size_t start) { return start + strcspn(url + start, "/?#"); }

}  // namespace

UrlPassword find_url_password(const char* url) {
  const size_t start = authority_start(url);
  const size_t end = authority_end(url, start);
  // The user information ends at the last '@' of the authority: a password
  // may hold an '@' of its own.
  size_t at = end;
  while (at > start && url[at - 1] != '@') --at;
  if (at == start) return {};
  if (scheme_end(url) == nullptr && memchr(url + at, ':', end - at) == nullptr) return {};
  const size_t user_end = at - 1;
  const void* colon = memchr(url + start, ':', user_end - start);
  if (colon == nullptr) return {};
  const size_t password_start = static_cast<size_t>(static_cast<const char*>(colon) - url) + 1;
  return UrlPassword{password_start, user_end - password_start, true};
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
