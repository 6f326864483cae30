// The server a URL names, for telling whether a credential may go to it.
#pragma once

#include <string_view>

// Whether the URL libgit2 is talking to (`talked`, after any redirect)
// reaches the server of the URL the call named (`named`), so that the call's
// credential may go there: the same host (case ignored) and port, a port
// left out standing for its scheme's default; the same scheme, except that
// HTTP named may go on over HTTPS (http://host to https://host). Forms:
// "scheme://[user[:password]@]host[:port][/path]" (an IPv6 host in
// brackets) and the short form "[user@]host:path" of SSH. A URL that names
// no host reaches nothing.
bool reaches_named_server(std::string_view named, std::string_view talked);
