#include "library/url_server.h"

namespace {

constexpr size_t kNotFound = std::string_view::npos;
constexpr std::string_view kSchemeSeparator = "://";

struct Server {
  std::string_view scheme;  // "ssh" for the short form
  std::string_view host;
  std::string_view port;  // empty: the scheme's default
};

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The text from `start` to `end` (each at most its length); never throws,
// which the modules, built without the exception runtime, cannot afford.
std::string_view between(std::string_view text, size_t start, size_t end) {
  end = end < text.size() ? end : text.size();
  start = start < end ? start : end;
  return std::string_view(text.data() + start, end - start);
}

std::string_view default_port(std::string_view scheme) {
  if (equal_ignoring_case(scheme, "http")) return "80";
  if (equal_ignoring_case(scheme, "https")) return "443";
  if (equal_ignoring_case(scheme, "git")) return "9418";
  if (equal_ignoring_case(scheme, "ssh") || equal_ignoring_case(scheme, "ssh+git") ||
      equal_ignoring_case(scheme, "git+ssh")) {
    return "22";
  }
  return {};
}

// "host[:port]" or "[v6-address][:port]" into the server; false when it
// names no host or its port is not a number.
bool take_host_and_port(std::string_view host_and_port, Server& server) {
  size_t host_end = host_and_port.find(':');
  if (host_and_port.starts_with('[')) {
    host_end = host_and_port.find(']');
    if (host_end == kNotFound) return false;
    ++host_end;
    if (host_end < host_and_port.size() && host_and_port[host_end] != ':') return false;
  }
  server.host = between(host_and_port, 0, host_end);
  server.port = host_end < host_and_port.size() ? between(host_and_port, host_end + 1, kNotFound) : "";
  if (server.host.empty()) return false;
  for (char c : server.port) {
    if (c < '0' || c > '9') return false;
  }
  if (server.port == default_port(server.scheme)) server.port = {};
  return true;
}

// The authority of "scheme://" runs to the first '/', '?' or '#'; the host
// follows its last '@'.
bool parse_with_scheme(std::string_view url, size_t separator, Server& server) {
  server.scheme = between(url, 0, separator);
  const size_t start = separator + kSchemeSeparator.size();
  const std::string_view authority = between(url, start, url.find_first_of("/?#", start));
  const size_t at = authority.rfind('@');
  return take_host_and_port(at == kNotFound ? authority : between(authority, at + 1, kNotFound), server);
}

// "[user@]host:path": the host runs from after the last '@' before the ':'
// that ends it (a bracketed host may hold ':').
bool parse_short_form(std::string_view url, Server& server) {
  server.scheme = "ssh";
  size_t colon = url.find(':');
  const size_t bracket = url.find('[');
  if (bracket < colon) colon = url.find(':', url.find(']', bracket));
  if (colon == kNotFound) return false;
  const std::string_view user_and_host = between(url, 0, colon);
  const size_t at = user_and_host.rfind('@', bracket);
  const std::string_view host = at == kNotFound ? user_and_host : between(user_and_host, at + 1, kNotFound);
  if (host.find('/') != kNotFound) return false;  // a local path
  server.host = host;
  return !host.empty();
}

bool parse_server(std::string_view url, Server& server) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == kNotFound) return parse_short_form(url, server);
  for (size_t i = 0; i < separator; ++i) {
    if (!is_scheme_character(url[i])) return false;
  }
  return separator > 0 && parse_with_scheme(url, separator, server);
}

bool scheme_may_go_on_as(std::string_view named, std::string_view talked) {
  return equal_ignoring_case(named, talked) ||
         (equal_ignoring_case(named, "http") && equal_ignoring_case(talked, "https"));
}

}  // namespace

bool reaches_named_server(std::string_view named, std::string_view talked) {
  if (named == talked) return true;
  Server named_server;
  Server talked_server;
  if (!parse_server(named, named_server) || !parse_server(talked, talked_server)) return false;
  return scheme_may_go_on_as(named_server.scheme, talked_server.scheme) &&
         equal_ignoring_case(named_server.host, talked_server.host) && named_server.port == talked_server.port;
}
