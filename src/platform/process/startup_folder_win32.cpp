#include "platform/process/startup_folder.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/files/native_file_win32.h"

namespace {

// Whether the current directory is a folder on a disk. A device name such as NUL or COM1,
// or a path of the device namespace, can be made the current directory too, and then names
// no folder at all: every file of the run would fail there and be blamed on the server.
bool InAFolderOnADisk() {
  tarvello_win32::EntryInfo info;
  return tarvello_win32::QueryEntry(u".", tarvello_win32::LinkPolicy::Follow, &info) && info.directory;
}

// The argument `index` of the wide command line; empty when there is none.
std::u16string WideArgument(int argc, int index) {
  if (index <= 0 || index >= argc) return {};
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::u16string argument;
  if (index < count) argument = reinterpret_cast<const char16_t*>(arguments[index]);
  LocalFree(arguments);
  return argument;
}

bool EnterWideFolder(const std::u16string& folder) {
  if (folder.empty() || folder.find(u'\0') != std::u16string::npos) return false;
  std::u16string previous;
  if (!tarvello_win32::CurrentDirectory(&previous)) return false;
  if (SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str())) == 0) return false;
  if (InAFolderOnADisk()) return true;
  // Back to where the program started, so that a refusal changes nothing.
  (void)SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(previous.c_str()));
  return false;
}

}  // namespace

bool EnterFolderArgument(int argc, char** /*argv*/, int index) { return EnterWideFolder(WideArgument(argc, index)); }

std::optional<std::string> FolderArgumentText(int argc, char** /*argv*/, int index) {
  if (index <= 0 || index >= argc) return std::nullopt;
  const std::u16string argument = WideArgument(argc, index);
  if (argument.empty()) return std::string();
  // Strict: a lone surrogate fails the call instead of turning into U+FFFD, text that
  // would name another folder.
  const auto* wide = reinterpret_cast<const wchar_t*>(argument.data());
  const int wideLength = static_cast<int>(argument.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wideLength, text.data(), length, nullptr, nullptr) !=
      length)
    return std::nullopt;
  return text;
}

bool EnterFolderPath(const std::string& path) {
  if (path.empty()) return false;
  // Strict as well: bytes that are no UTF-8 are refused, never read as another name.
  const int length = static_cast<int>(path.size());
  const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wideLength <= 0) return false;
  std::u16string folder(static_cast<size_t>(wideLength), u'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, reinterpret_cast<wchar_t*>(folder.data()),
                          wideLength) != wideLength)
    return false;
  return EnterWideFolder(folder);
}
