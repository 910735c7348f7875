#include "app/update_host.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/settings_file.h"
#include "platform/process/settings_places.h"

#ifndef TARVELLO_DEFAULT_UPDATE_HOST
#define TARVELLO_DEFAULT_UPDATE_HOST "update.tarvello.example"
#endif

namespace {

std::mutex g_hostMutex;
std::string g_host = TARVELLO_DEFAULT_UPDATE_HOST;

constexpr bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
constexpr bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsAlnum(c) && c != '-') return false;
    start = end + 1;
  }
  return true;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One 16-bit group: one to four hex digits.
constexpr bool IsHexGroup(std::string_view group) {
  if (group.empty() || group.size() > 4) return false;
  for (char c : group)
    if (!IsHex(c)) return false;
  return true;
}

// Four decimal numbers from 0 to 255 joined by dots. A number has no leading zero, so that
// no reader can take it for octal.
constexpr bool IsDottedQuad(std::string_view text) {
  int numbers = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view number = text.substr(start, end - start);
    if (number.empty() || number.size() > 3 || (number.size() > 1 && number.front() == '0')) return false;
    int value = 0;
    for (char c : number) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++numbers > 4) return false;
    if (end == text.size()) return numbers == 4;
    start = end + 1;
  }
}

// Whether a run of groups may end in a dotted IPv4 address: only the address's last
// 32 bits can be written that way.
enum class Ipv4Tail { kRefused, kAllowed };

// The 16-bit groups that a run of ':'-separated pieces stands for, or -1 when a piece is
// malformed (an empty run stands for none). A dotted IPv4 address stands for two groups.
constexpr int CountGroups(std::string_view run, Ipv4Tail ipv4Tail) {
  if (run.empty()) return 0;
  int groups = 0;
  size_t start = 0;
  while (true) {
    size_t end = run.find(':', start);
    if (end == std::string_view::npos) end = run.size();
    bool last = end == run.size();
    std::string_view piece = run.substr(start, end - start);
    if (last && ipv4Tail == Ipv4Tail::kAllowed && piece.find('.') != std::string_view::npos) {
      if (!IsDottedQuad(piece)) return -1;
      groups += 2;
    } else if (IsHexGroup(piece)) {
      groups += 1;
    } else {
      return -1;
    }
    if (groups > 8) return -1;
    if (last) return groups;
    start = end + 1;
  }
}

// The text forms of an IPv6 address, checked here rather than by the C library so that
// both systems accept exactly the same values: eight groups, or fewer with one "::" that
// stands for one or more zero groups; the last two groups may be written as a dotted IPv4
// address.
// No zone id: it has no plain place in a URL's host.
constexpr bool IsIpv6Address(std::string_view text) {
  size_t gap = text.find("::");
  if (gap == std::string_view::npos) return CountGroups(text, Ipv4Tail::kAllowed) == 8;
  // A second "::" (":::" included) would leave the address ambiguous.
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  int before = CountGroups(text.substr(0, gap), Ipv4Tail::kRefused);
  int after = CountGroups(text.substr(gap + 2), Ipv4Tail::kAllowed);
  return before >= 0 && after >= 0 && before + after <= 7;
}

constexpr bool IsBracketedIpv6(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  return IsIpv6Address(text.substr(1, text.size() - 2));
}

constexpr bool IsPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Why `value` is no plain host or host:port, or null when it is one.
constexpr const char* PlainHostRefusal(std::string_view value) {
  if (value.empty()) return "it is empty";
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return "it holds a space, a control or a non-ASCII character";
    if (c == '/' || c == '\\' || c == '?' || c == '#') return "it holds a path, query or fragment";
    if (c == '@') return "it holds a user name";
  }
  std::string_view host = value;
  std::string_view port;
  bool hasPort = false;
  if (value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return "its IPv6 address lacks the closing ']'";
    host = value.substr(0, close + 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') return "only a port may follow the IPv6 address";
      port = value.substr(close + 2);
      hasPort = true;
    }
    if (!IsBracketedIpv6(host)) return "its IPv6 address is malformed";
  } else {
    size_t colon = value.find(':');
    if (colon != std::string_view::npos) {
      host = value.substr(0, colon);
      port = value.substr(colon + 1);
      hasPort = true;
    }
    if (!IsHostName(host)) return "its host name is malformed";
  }
  if (hasPort && !IsPort(port)) return "its port is not a number from 1 to 65535";
  return nullptr;
}

// A build for a server given wrongly (scripts/package -DTARVELLO_UPDATE_HOST=...) stops
// here, instead of making programs that refuse to run wherever they are installed.
static_assert(PlainHostRefusal(TARVELLO_DEFAULT_UPDATE_HOST) == nullptr,
              "the built-in update host (CMake's TARVELLO_UPDATE_HOST) is not a plain host or host:port");

}  // namespace

bool IsPlainHost(std::string_view value, std::string* error) {
  const char* why = PlainHostRefusal(value);
  if (why == nullptr) return true;
  if (error != nullptr) {
    // Appended piece by piece into one string: GCC 12 at -O3 sees an overlapping copy
    // (-Wrestrict) in the inlined `"..." + std::string` that is not there.
    std::string message = "\"";
    message.append(value).append("\" is not a plain host or host:port: ").append(why);
    *error = std::move(message);
  }
  return false;
}

bool SetUpdateHost(std::string_view host, std::string* error) {
  if (!IsPlainHost(host, error)) return false;
  std::lock_guard<std::mutex> lock(g_hostMutex);
  g_host = std::string(host);
  return true;
}

bool ResolveUpdateHost(const HostSources& sources, std::string* host, std::string* error) {
  auto check = [&](const std::string& value, const std::string& source) {
    std::string why;
    if (!IsPlainHost(value, &why)) {
      if (error != nullptr) *error = source + ": " + why;
      return false;
    }
    if (host != nullptr) *host = value;
    return true;
  };
  if (sources.argument.has_value()) return check(*sources.argument, "--host");
  if (sources.environment.has_value()) return check(*sources.environment, "TARVELLO_UPDATE_HOST");
  for (const CString& path : sources.settingsFiles) {
    std::optional<SettingsValue> fromFile;
    switch (ReadSettingsFile(path, &fromFile, error)) {
      case SettingsFileRead::Refused:
        return false;
      case SettingsFileRead::Absent:
        continue;
      case SettingsFileRead::Read:
        if (fromFile.has_value())
          return check(fromFile->text, ToUtf8(path.str()) + ", line " + std::to_string(fromFile->line));
        continue;
    }
  }
  return check(sources.builtIn, "the built-in update host");
}

HostSources ProcessHostSources(std::optional<std::string_view> argument) {
  HostSources sources;
  if (argument.has_value()) sources.argument = std::string(*argument);
  if (const char* value = std::getenv("TARVELLO_UPDATE_HOST")) sources.environment = std::string(value);
  // Paths in the system's own form: they appear in messages.
  const std::u16string separator(1, kPathSeparator);
  const std::u16string programFolder = ProgramFolder();
  if (!programFolder.empty()) sources.settingsFiles.push_back(CString(programFolder + separator + kSettingsFileName));
  const std::u16string userFolder = UserConfigurationFolder();
  if (!userFolder.empty())
    sources.settingsFiles.push_back(CString(userFolder + separator + u"tarvello" + separator + kSettingsFileName));
  sources.builtIn = TARVELLO_DEFAULT_UPDATE_HOST;
  return sources;
}

std::string BuiltInUpdateHost() { return TARVELLO_DEFAULT_UPDATE_HOST; }

bool ConfigureUpdateHost(std::optional<std::string_view> argument, std::string* error) {
  std::string host;
  if (!ResolveUpdateHost(ProcessHostSources(argument), &host, error)) return false;
  return SetUpdateHost(host, error);
}

bool ConfigureUpdateHost(std::string* error) { return ConfigureUpdateHost(std::nullopt, error); }

CString ServerBaseUrl() {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  return CString(u"http://") + FromUtf8(g_host) + u"/upload/";
}
