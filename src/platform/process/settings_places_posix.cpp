/*
 * Finds on Linux the program's folder through /proc/self/exe and the user's configuration folder
 * through XDG_CONFIG_HOME or HOME, both as UTF-16.
 */
#include "platform/process/settings_places.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/core/text_convert.h"

namespace {

// The variable's value when it is an absolute path, else empty.
std::string AbsolutePathVariable(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent, so a relative XDG_CONFIG_HOME falls
  // through to HOME.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::u16string ProgramFolder() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // A link that fills the whole buffer may have been cut short, so its folder counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A program at the root keeps "/", so "/tarvello" gives "/" rather than an empty folder.
  path.resize(slash == 0 ? 1 : slash);
  return Utf8ToUtf16(path);
}

std::u16string UserConfigurationFolder() {
  std::string folder = AbsolutePathVariable("XDG_CONFIG_HOME");
  if (folder.empty()) {
    folder = AbsolutePathVariable("HOME");
    if (folder.empty()) return {};
    if (folder.back() != '/') folder += '/';
    folder += ".config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return Utf8ToUtf16(folder);
}

const char16_t kPathSeparator = u'/';
