// The settings file, tarvello.ini: where a user sets the update server's host without a
// compiler or the environment. It is plain text, UTF-8 or ASCII (a leading byte-order mark,
// as Notepad writes it, is skipped), with lines ending in LF or CRLF:
//
//   # the update server (host or host:port)
//   host = updates.example.net:8080
//
// Each line is blank, a comment (its first non-blank character is '#' or ';') or one
// setting, `key = value`, with blanks around the key and the value ignored. The one key is
// `host`; any other key, a line that is none of these, or `host` given twice makes the
// file malformed, so that a mistyped setting is never silently ignored.
#pragma once

#include <optional>
#include <string>

#include "platform/core/cstring.h"

// The file's name, the same beside the program and in the user's configuration folder.
inline constexpr const char16_t* kSettingsFileName = u"tarvello.ini";

enum class SettingsFileRead {
  Absent,  // nothing has that name: the file sets nothing
  Read,    // read whole; `host` holds its value when the file sets it
  Refused  // there, but not readable or malformed; the reason, naming the file, in `error`
};

// A value the file sets, with the number of its line (from 1), for messages.
struct SettingsValue {
  std::string text;
  int line = 0;
};

// Reads the settings file at `path`. `host` is set only when the result is Read and the
// file has a host line; its value is not checked here. `error` is written only for
// Refused, as "PATH: reason" or "PATH, line N: reason", PATH in UTF-8.
[[nodiscard]] SettingsFileRead ReadSettingsFile(const CString& path, std::optional<SettingsValue>* host,
                                                std::string* error);
