// URLs as the log may show them.
#pragma once

#include <cstddef>
#include <string_view>

#include "frame/pool_block.h"

// Where a URL keeps a password: the user information before the host,
// "scheme://user:password@host/..." (or "user:password@host:path"). The user
// name ends at the first ':' and may hold '@' (an e-mail address); the
// password runs from there to the last '@' before the host: it may hold '/',
// '?', '#', '@', blanks and quotes, which a URL parser would take for the end
// of the user information. A URL is looked for wherever one may start in a
// text: after "://", and for the short form at the start of the text or of a
// word (after a blank, a quote, '(' or '<').
struct UrlPassword {
  size_t start = 0;
  size_t length = 0;
  bool present = false;
};
// The first password of the text that starts at `from` or later.
UrlPassword find_url_password(std::string_view text, size_t from = 0);

// A copy of the URL for the log, in a block of the pool: a password it holds
// is replaced by "***", so it never reaches the log in the clear.
PoolBlock url_for_log(HostPool* pool, const char* url);

// A message that may quote URLs (libgit2's errors), with the password of each
// shown as "***", in `masked` (cut to `size` bytes, terminator included);
// the message itself when it quotes no URL.
const char* message_for_log(const char* message, char* masked, size_t size);
