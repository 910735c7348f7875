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

}  // namespace

bool EnterFolderArgument(int argc, char** /*argv*/, int index) {
  if (index <= 0 || index >= argc) return false;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  const std::wstring folder = index < count ? arguments[index] : L"";
  LocalFree(arguments);
  if (folder.empty()) return false;
  std::u16string previous;
  if (!tarvello_win32::CurrentDirectory(&previous)) return false;
  if (SetCurrentDirectoryW(folder.c_str()) == 0) return false;
  if (InAFolderOnADisk()) return true;
  // Back to where the program started, so that a refusal changes nothing.
  (void)SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(previous.c_str()));
  return false;
}
