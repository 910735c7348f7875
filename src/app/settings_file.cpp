#include "app/settings_file.h"

#include <string_view>

#include "platform/core/win_types.h"
#include "platform/files/file_system.h"
#include "platform/files/stdio_file.h"

namespace {

// No setting needs a longer line; a longer one is a file that is not ours.
constexpr std::size_t kMaxLineLength = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The line reader gives every byte as the character of the same code; the bytes are what
// the file holds.
std::string Bytes(const CString& line) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(line.GetLength()));
  for (char16_t c : line.str()) bytes += static_cast<char>(c);
  return bytes;
}

}  // namespace

SettingsFileRead ReadSettingsFile(const CString& path, std::optional<SettingsValue>* host, std::string* error) {
  const std::string name = ToUtf8(path.str());
  auto refuse = [&](std::string reason) {
    if (error != nullptr) *error = name + ": " + reason;
    return SettingsFileRead::Refused;
  };
  if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return SettingsFileRead::Absent;
  CStdioFile file;
  if (!file.Open(path.GetString(), CStdioFile::modeRead | CStdioFile::typeText))
    return refuse("cannot be read (it is not a file, or it may not be read)");

  std::optional<SettingsValue> found;
  CString line;
  for (int number = 1; file.ReadString(line, kMaxLineLength); ++number) {
    auto refuseLine = [&](const std::string& reason) {
      if (error != nullptr) *error = name + ", line " + std::to_string(number) + ": " + reason;
      return SettingsFileRead::Refused;
    };
    if (line.GetLength() > static_cast<int>(kMaxLineLength)) return refuseLine("the line is too long");
    std::string bytes = Bytes(line);
    std::string_view text = bytes;
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A CR left by an editor that wrote CR CR LF, or a last line ending in CR alone.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    text = Trimmed(text);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return refuseLine("not a setting (expected `host = HOST[:PORT]`)");
    std::string_view key = Trimmed(text.substr(0, equals));
    std::string_view value = Trimmed(text.substr(equals + 1));
    if (key != "host") return refuseLine("unknown setting '" + std::string(key) + "' (the one setting is host)");
    if (found.has_value()) return refuseLine("host is set twice (also on line " + std::to_string(found->line) + ")");
    found = SettingsValue{std::string(value), number};
  }
  if (found.has_value() && host != nullptr) *host = std::move(found);
  return SettingsFileRead::Read;
}
