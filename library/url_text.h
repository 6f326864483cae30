// URLs as the log may show them.
#pragma once

#include "frame/host.h"

// Where a URL keeps a password: the user information before the host,
// "scheme://user:password@host/..." (or "user:password@host:path").
struct UrlPassword {
  size_t start = 0;
  size_t length = 0;
  bool present = false;
};
UrlPassword find_url_password(const char* url);

// A copy of the URL for the log, in a block of the pool: a password it holds
// is replaced by "***", so it never reaches the log in the clear.
PoolBlock url_for_log(HostPool* pool, const char* url);
