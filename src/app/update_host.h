// The update server's host: the one setting of the tool. It comes from the first of these
// that is set: the program's `--host` argument, the environment variable
// TARVELLO_UPDATE_HOST, the settings file tarvello.ini beside the program, the settings
// file in the user's configuration folder (on Linux: $XDG_CONFIG_HOME/tarvello/tarvello.ini,
// else ~/.config/tarvello/tarvello.ini), and last the default fixed at build time. Whichever
// gives it, it must be a plain host or host:port, so that it can never change what the
// server's URL means (no path, no user name, no query); a refused value stops the program
// with a message that names its source, and never falls through to the next source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cstring.h"

// True when `value` is a host name, an IPv4 address or a bracketed IPv6 address, with an
// optional port from 1 to 65535. Otherwise false, with the reason in `error`.
[[nodiscard]] bool IsPlainHost(std::string_view value, std::string* error);

// The places the host may come from, in the order that decides.
struct HostSources {
  std::optional<std::string> argument;     // --host
  std::optional<std::string> environment;  // TARVELLO_UPDATE_HOST
  std::vector<CString> settingsFiles;      // read in turn; an absent one sets nothing
  std::string builtIn;
};

// The host that `sources` give: the first source that is set. False, with a message for
// the user in `error` that begins with the source ("--host: ", "TARVELLO_UPDATE_HOST: ",
// the settings file's path and line, "the built-in update host: "), when that value is not
// plain or a settings file met on the way cannot be read or is malformed; `host` is then
// untouched.
[[nodiscard]] bool ResolveUpdateHost(const HostSources& sources, std::string* host, std::string* error);

// This process's sources: `argument` as given, the environment variable, the settings files
// beside the program and in the user's configuration folder, the built-in host.
HostSources ProcessHostSources(std::optional<std::string_view> argument);

// The host fixed at build time.
std::string BuiltInUpdateHost();

// Resolves this process's sources (see ProcessHostSources) and makes the result the host
// that ServerBaseUrl uses. False, with the message of ResolveUpdateHost, when it is
// refused; the host is then left as it was.
[[nodiscard]] bool ConfigureUpdateHost(std::optional<std::string_view> argument, std::string* error);
// The same without an argument.
[[nodiscard]] bool ConfigureUpdateHost(std::string* error);

// Makes `host` the host that ServerBaseUrl uses; false, with the reason, when it is not
// plain. For tests and tools that pick their own server.
[[nodiscard]] bool SetUpdateHost(std::string_view host, std::string* error);

// "http://", the host, "/upload/".
CString ServerBaseUrl();
