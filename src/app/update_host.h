// The update server's host: the one setting of the tool. It comes from the environment
// variable TARVELLO_UPDATE_HOST when that is set, else from the default fixed at build
// time. Either way it must be a plain host or host:port, so that it can never change what
// the server's URL means (no path, no user name, no query).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/cstring.h"

// True when `value` is a host name, an IPv4 address or a bracketed IPv6 address, with an
// optional port from 1 to 65535. Otherwise false, with the reason in `error`.
[[nodiscard]] bool IsPlainHost(std::string_view value, std::string* error);

// Reads the setting and makes it the host that ServerBaseUrl uses. False, with a message
// for the user in `error`, when the value is refused; the host is then left as it was.
[[nodiscard]] bool ConfigureUpdateHost(std::string* error);

// Makes `host` the host that ServerBaseUrl uses; false, with the reason, when it is not
// plain. For tests and tools that pick their own server.
[[nodiscard]] bool SetUpdateHost(std::string_view host, std::string* error);

// "http://", the host, "/upload/".
CString ServerBaseUrl();
